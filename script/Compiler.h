#pragma once

#include "script/Bytecode.h"
#include "script/Lexer.h"
#include "script/Scripter.h"

#include <QHash>

#include <memory>
#include <vector>

namespace scr {

class Vm;

struct CompileFail {
  QString message;
  int row, col;
};

// Compiler from source to register bytecode, in two passes. The first reads every
// declaration (types, constants, variables, routine headings) so routines may call each
// other in any order; the second compiles the bodies. Throws CompileFail.
class Compiler {
public:
  Compiler(Scripter &s, Vm &vm);
  std::shared_ptr<Program> compile(const QString &source);
  struct Desc;

private:
  struct X {
    int reg = -1;
    const Type *t = nullptr;
    bool fresh = false;   // a string temporary nobody shares: appending to it is safe
  };
  struct Sym {
    enum K { Var, Const, TypeName, Func, Global } k = Var;
    int reg = -1;        // Var: register
    bool isRef = false;  // Var: the register holds a reference (var parameter)
    int index = -1;      // Func: function index; Global: global slot
    const Type *type = nullptr;
    Value cval;
  };
  struct Loop {
    std::vector<int> breaks, continues;
    int tryDepth;
  };
  struct TryCtx {
    TryKind kind;   // Except, Finally: a try body; Guard: an except block's handler
    int excReg;     // the try's exception register: Guard: the handled exception
    std::vector<int> toFinally;   // jumps to the finally block to patch
  };
  struct WithScope {
    int reg;
    bool isRef;
    const Type *type;
  };

  // tokens
  const Token &cur() const { return toks_[p_]; }
  const Token &peekTok(int k = 1) const { return toks_[qMin(p_ + k, int(toks_.size()) - 1)]; }
  bool is(const char *s) const { return cur().is(s); }
  bool accept(const char *s);
  void expect(const char *s);
  QString ident();
  [[noreturn]] void fail(const QString &msg) const;
  [[noreturn]] void failAt(const QString &msg, const Token &t) const;
  QString tokDesc(const Token &t) const;

  // declarations
  void topLevel();
  void usesClause();
  void constSection(bool global);
  void typeSection(bool global);
  void varSection(bool global);
  void routineDecl(bool interfacePart, bool nested = false);
  void compileNested(Function &f, int bodyStart);
  void skipBody();
  void compileBody(Function &f, int bodyStart);
  const Type *parseType();
  const Type *subrangeType();
  qint64 constOrdinal(const Value &v, const Token &at);
  const Type *recordType(const QString &name);
  Value constExpr(const Type **type, const Type *expected = nullptr);
  void declare(const QString &name, const Sym &s, const Token &at, bool global);
  void addToFrame(const Type *t);   // a variable of type t in the frame (Function::frameCost)

  // symbols and types
  const Type *resolveTypeName(const QString &lower) const;
  const Type *typeOfValue(const Value &v) const;
  const Type *fieldType(const RecordType *rec, int i);
  int classIndex(const ClassType *cls);
  int constIndex(const Value &v);

  // emission
  int gen(Op op, int a = 0, int b = 0, int c = 0);
  int genAt(const Token &t, Op op, int a = 0, int b = 0, int c = 0);
  int here() const { return int(fn_->code.size()); }
  // The next instruction's index, as the target of a jump: instructions emitted before it
  // are no longer rewritten (a jump that lands here must find them as they are).
  int label()
  {
    lastDest_ = -1;
    return here();
  }
  void patch(int at, int target) { fn_->code[at].a = target; }
  // The instruction just emitted when it is the only one that wrote reg, a temporary of the
  // expression being compiled; nullptr otherwise. Only such an instruction may be fused
  // with the next or retargeted.
  Instr *producerOf(int reg);
  int temp();
  void setPos(const Token &t) { posRow_ = t.row; posCol_ = t.col; }

  // expressions
  X expr(int target = -1, const Type *expected = nullptr);
  X relation();
  X simple();
  X term();
  X factor();
  X binop(const Token &opTok, X l, X r);
  X negate(const Token &minus, X x);
  // Boolean l, then the right operand only when l does not decide (jump: JmpT for or, JmpF for and).
  X shortCircuit(const Token &opTok, X l, Op jump, X (Compiler::*operand)());
  X compare(const Token &opTok, X l, X r);
  const Type *setOperands(X &l, X &r);
  X inExpr(X l);
  X bracket(const Type *expected);
  X coerce(X x, const Type *to, int target = -1);
  X toBool(X x);
  X intoReg(X x, int target);
  void condJumpFalse(std::vector<int> &jumps);
  bool takeImmediate(const X &x, qint32 &imm);
  bool appendStatement(const Token &t, const std::shared_ptr<Desc> &d);

  // designators
  std::shared_ptr<Desc> designator();
  std::shared_ptr<Desc> identDesc(const Token &t);
  std::shared_ptr<Desc> selectors(std::shared_ptr<Desc> d);
  std::shared_ptr<Desc> member(std::shared_ptr<Desc> d, const Token &nameTok);
  std::shared_ptr<Desc> classMember(const ClassType *cls, int selfReg, const Token &nameTok, bool classRef);
  std::shared_ptr<Desc> withMember(const Token &t);
  std::shared_ptr<Desc> callScript(Function &f, const Token &nameTok);
  std::shared_ptr<Desc> callHost(const HostMethod &m, int selfReg, const ClassType *cls, const Token &nameTok);
  std::shared_ptr<Desc> typeCast(const Type *t, const Token &nameTok);
  X load(const std::shared_ptr<Desc> &d, int target = -1);
  int addr(const std::shared_ptr<Desc> &d, int target = -1);
  void store(const std::shared_ptr<Desc> &d, X v);
  bool isLValue(const Desc &d) const;
  // A record the host defined: routines hand it out where scripts expect an object.
  bool isHostRecord(const Type *t) const;
  std::shared_ptr<Desc> tryVarArg();

  // intrinsics: routines expanded in place, found by lower-case name (nullptr: none)
  using Intrinsic = std::shared_ptr<Desc> (Compiler::*)(const Token &name);
  std::shared_ptr<Desc> intrinsic(const Token &t);
  std::shared_ptr<Desc> intrinsicLength(const Token &t);
  std::shared_ptr<Desc> intrinsicBound(const Token &t);
  std::shared_ptr<Desc> intrinsicSetLength(const Token &t);
  std::shared_ptr<Desc> intrinsicIncDec(const Token &t);
  std::shared_ptr<Desc> intrinsicIncludeExclude(const Token &t);
  std::shared_ptr<Desc> intrinsicOrd(const Token &t);
  std::shared_ptr<Desc> intrinsicChr(const Token &t);
  std::shared_ptr<Desc> intrinsicCopy(const Token &t);
  std::shared_ptr<Desc> intrinsicAssigned(const Token &t);
  std::shared_ptr<Desc> intrinsicFreeAndNil(const Token &t);

  // statements
  void block();
  void statement();
  void statementList(const char *end1, const char *end2 = nullptr);
  void ifStmt();
  void whileStmt();
  void repeatStmt();
  void forStmt();
  void forIn(const std::shared_ptr<Desc> &v, const Token &varTok);
  void caseStmt();
  void tryStmt();
  void raiseStmt();
  void withStmt();
  void exitStmt();
  void jumpOut(int tryDepth, std::vector<int> &finalJumps);
  static QString leaveFinallyError();

  Scripter &s_;
  Scripter::Env &env_;
  Vm &vm_;
  std::shared_ptr<Program> prog_;
  QVector<Token> toks_;
  int p_ = 0;
  QHash<QString, Sym> globals_;
  QHash<QString, Sym> locals_;
  bool inFunc_ = false;
  bool inConst_ = false;
  Function *fn_ = nullptr;
  int freeReg_ = 0;
  int firstTemp_ = 0;
  int posRow_ = 1, posCol_ = 1;
  int lastDest_ = -1;   // instruction whose only effect is writing R[a]
  int nesting_ = 0;     // expression and statement nesting (bounded: the parser recurses)
  int bracketHintAt_ = -1;              // token of a constructor starting an expression...
  const Type *bracketHint_ = nullptr;   // ...and the type that expression should have
  std::vector<Loop> loops_;
  std::vector<TryCtx> tries_;
  std::vector<int> exceptRegs_;
  int finallyLoops_ = -1;   // in a finally block: the loops around it (they cannot be left)
  std::vector<WithScope> withs_;
  std::vector<int> exitJumps_;
  std::vector<std::pair<Function *, int>> bodies_;
  std::vector<QHash<QString, int>> nestedFuncs_;   // routines declared inside routines, by level
  struct OuterScope {
    QHash<QString, Sym> locals;
    Function *fn;
  };
  std::vector<OuterScope> outer_;   // the routines around a nested one, innermost last
  int frameOf(int hops);            // register referring to the frame hops levels out
  std::vector<std::pair<int, int>> globalInit_;   // global slot, value from const
  QHash<const ClassType *, int> classIdx_;
};

} // namespace scr
