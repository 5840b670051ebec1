// The compiler is one class in several files: declarations and types (CompilerDecls),
// statements (CompilerStmt), designators, calls, loads and stores (CompilerDesignators),
// expressions (CompilerExpr), intrinsics (CompilerIntrinsics); here tokens, emission and
// the entry point.
//
// Registers of a routine's frame, in order: its parameters (a var parameter's register
// holds a reference; a nested routine's last parameter is the link to its parent's
// frame), Result, the locals of its var sections, then temporaries from firstTemp_ up.
// temp() hands out the next register; a statement gives its temporaries back at its end.
// A call places its arguments in consecutive registers, which become the callee's
// parameters, and a function result lands in the first of them; a host call block holds
// self (when there is one), the arguments, then a setter's value.
//
// A designator is kept as a Desc until it is known whether it is read, written or passed
// by reference:
//   Reg      a local in register reg          RefReg  a var parameter: reg holds a reference
//   Global   global slot reg                  Const   the constant cval
//   Field    field index of the record base   Elem    element of array base at register index
//   StrChar  character of string base at register index
//   Prop     host property: getter/setter, call block at reg, nargs index arguments,
//            hasSelf and cls for a method property
//   Temp     a value already in register reg  TypeRef a type name (cast or class reference)
//   Late     member name of the Variant base, bound at run time
//   None     no value (a procedure call)

#include "script/CompilerInternal.h"

namespace scr {

Compiler::Compiler(Scripter &s, Vm &vm) : s_(s), env_(s.env()), vm_(vm) {}

// ---------------------------------------------------------------------------------
// tokens and errors

QString Compiler::tokDesc(const Token &t) const
{
  switch (t.type) {
  case Token::Eof: return QStringLiteral("end of file");
  case Token::Ident: return QStringLiteral("identifier '%1'").arg(t.text);
  case Token::Str: return QStringLiteral("string constant");
  case Token::Int:
  case Token::Real: return QStringLiteral("number");
  default: return QStringLiteral("'%1'").arg(t.text);
  }
}

void Compiler::fail(const QString &msg) const { failAt(msg, cur()); }

void Compiler::failAt(const QString &msg, const Token &t) const { throw CompileFail{msg, t.row, t.col}; }

bool Compiler::accept(const char *s)
{
  if (cur().is(s)) {
    ++p_;
    return true;
  }
  return false;
}

void Compiler::expect(const char *s)
{
  if (!accept(s))
    fail(QStringLiteral("'%1' expected but %2 found").arg(QString::fromLatin1(s).toUpper(), tokDesc(cur())));
}

QString Compiler::ident()
{
  if (cur().type != Token::Ident)
    fail(QStringLiteral("Identifier expected but %1 found").arg(tokDesc(cur())));
  return toks_[p_++].text;
}

// ---------------------------------------------------------------------------------
// emission

int Compiler::gen(Op op, int a, int b, int c)
{
  fn_->code.push_back(Instr{op, a, b, c});
  fn_->pos.push_back({posRow_, posCol_});
  lastDest_ = -1;
  return int(fn_->code.size()) - 1;
}

int Compiler::genAt(const Token &t, Op op, int a, int b, int c)
{
  setPos(t);
  return gen(op, a, b, c);
}

Instr *Compiler::producerOf(int reg)
{
  if (lastDest_ < 0 || lastDest_ != here() - 1 || reg < firstTemp_ || fn_->code[lastDest_].a != reg)
    return nullptr;
  return &fn_->code[lastDest_];
}

int Compiler::temp()
{
  int r = freeReg_++;
  if (freeReg_ > fn_->regCount)
    fn_->regCount = freeReg_;
  return r;
}

int Compiler::constIndex(const Value &v)
{
  fn_->consts.push_back(v);
  return int(fn_->consts.size()) - 1;
}

int Compiler::classIndex(const ClassType *cls)
{
  auto it = classIdx_.constFind(cls);
  if (it != classIdx_.constEnd())
    return *it;
  prog_->classes.push_back(cls);
  int i = int(prog_->classes.size()) - 1;
  classIdx_.insert(cls, i);
  return i;
}

std::shared_ptr<Program> Compiler::compile(const QString &source)
{
  try {
    toks_ = tokenize(source);
  } catch (LexError &e) {
    throw CompileFail{e.message, e.row, e.col};
  }
  prog_ = std::make_shared<Program>();
  Function top;   // holds local inits of declarations evaluated at top level (none)
  fn_ = &top;
  p_ = 0;
  try {
    topLevel();
    for (auto &f : prog_->funcs)
      if (!f->defined)
        throw CompileFail{QStringLiteral("Unsatisfied forward or external declaration: '%1'").arg(f->name),
                          f->declRow, f->declCol};
    for (auto &[f, start] : bodies_)
      compileBody(*f, start);
  } catch (const std::exception &e) {
    // an engine check that a declaration tripped: still an error at the place read last
    failAt(QString::fromUtf8(e.what()), cur());
  }
  prog_->globals = prog_->globalsInit;
  return prog_;
}

} // namespace scr
