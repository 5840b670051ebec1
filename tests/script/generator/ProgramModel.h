#pragma once

// The programs the generator makes (ProgramGenerator.h), as a small typed tree: what the
// reference evaluator (ReferenceEvaluator.h) runs and what printSource() turns into script
// text. Every expression carries the static type the compiler gives it.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace gen {

// Int: Integer. I64: Int64. Str: string. Dbl: Double. VarI / VarS: a Variant that holds an
// integer / a text all its life. Arr: TArr = array[1..4] of Integer. Dyn: TDyn = array of
// string. Rec: TRec = record N: Integer; S: string; end. Set: TSet = set of 0..31.
enum class Ty { Int, I64, Bool, Str, Char, Dbl, VarI, VarS, Arr, Dyn, Rec, Set, Void };

inline QString typeName(Ty T)
{
  switch (T) {
  case Ty::Int: return QStringLiteral("Integer");
  case Ty::I64: return QStringLiteral("Int64");
  case Ty::Bool: return QStringLiteral("Boolean");
  case Ty::Str: return QStringLiteral("string");
  case Ty::Char: return QStringLiteral("Char");
  case Ty::Dbl: return QStringLiteral("Double");
  case Ty::VarI:
  case Ty::VarS: return QStringLiteral("Variant");
  case Ty::Arr: return QStringLiteral("TArr");
  case Ty::Dyn: return QStringLiteral("TDyn");
  case Ty::Rec: return QStringLiteral("TRec");
  case Ty::Set: return QStringLiteral("TSet");
  case Ty::Void: break;
  }
  return QString();
}

inline bool isInteger(Ty T) { return T == Ty::Int || T == Ty::I64; }

// The bounds of TArr.
constexpr int ArrLow = 1, ArrHigh = 4;

struct Expr;
using ExprP = std::shared_ptr<Expr>;

enum class EK {
  Int,       // ival, typed Int or I64 by its size; text holds how it is written (Low(Integer) ...)
  Bool,      // bval
  Str,       // sval ('' or 2+ characters: a string; see Char)
  Char,      // sval of one character
  Dbl,       // dval, written as text
  Var,       // variable var
  Index,     // kids[0][kids[1]]: a character of a string, an element of TArr or TDyn
  Field,     // kids[0].name: a field of TRec, or Message / ClassName of an exception (an OnVar)
  Unary,     // op ("-", "not") kids[0]
  Binary,    // kids[0] op kids[1]
  Call,      // routine(kids...)
  Builtin,   // name(kids...): Length, Copy, Pos, Ord, Chr, IntToStr, Trunc, Round, High, Low
  SetOf,     // [kids...]: elements; a range is a Binary ".." child
  Paren,     // (kids[0]): grouping only
};

struct Expr {
  EK k = EK::Int;
  Ty t = Ty::Int;
  qint64 ival = 0;
  bool bval = false;
  double dval = 0;
  QString sval;
  QString text;   // EK::Int, EK::Dbl: source text; EK::Builtin, EK::Field: name; Unary/Binary: operator
  int var = -1;        // EK::Var with text: the function's name standing for its Result
  int routine = -1;
  bool bare = false;   // EK::Field inside "with": the field's name alone; EK::Binary: no parentheses
  std::vector<ExprP> kids;
};

struct Stmt;
using StmtP = std::shared_ptr<Stmt>;
using Block = std::vector<StmtP>;

enum class SK {
  Assign,     // target := value (target: Var, Index or Field)
  Call,       // a routine called as a statement (value: the Call)
  Print,      // Print(value)
  If,         // if value then body else other (other empty: no else)
  While,      // counter := n; while (counter > 0) [and value] do begin Dec(counter); body end, or
              // with a Boolean var: while var [and value] do begin var := False; body end
  Repeat,     // counter := n; repeat Dec(counter); body until (counter <= 0) [or value]
  For,        // for var := value to/downto limit do body (one statement, or begin ... end)
  Case,       // case value of arms else other end
  TryExcept,  // try body except handlers [else other] end; no handlers: a bare except (other)
  TryFinally, // try body finally other end
  Raise,      // raise <cls>.Create(value)
  Reraise,    // raise;
  Exit,       // Exit or Exit(value)
  Break,
  Continue,
  Begin,      // begin body end
  IncDec,     // Inc/Dec(target[, value])
  With,       // with target do body (a TRec variable)
  SetLength,  // SetLength(target, value) of a TDyn
  Include,    // Include/Exclude(target, value) of a TSet
};

struct CaseArm {
  std::vector<std::pair<ExprP, ExprP>> labels;   // value, or lo..hi
  Block body;                                     // one statement
};

struct Handler {
  QString cls;     // exception class; its variable is named by var
  int var = -1;    // the on-variable (a Var entry of kind OnVar)
  Block body;
};

struct Stmt {
  SK k = SK::Print;
  ExprP target, value, limit;
  int var = -1;         // counter of While/Repeat/For
  qint64 count = 0;     // While/Repeat: the counter's start
  bool down = false;    // For: downto; IncDec: Dec; Include: Exclude
  QString cls;          // Raise
  Block body, other;
  std::vector<CaseArm> arms;
  std::vector<Handler> handlers;
};

enum class VK { Global, Local, Param, Result, OnVar };
enum class PM { Value, Var, Const };

struct Var {
  QString name;
  Ty t = Ty::Int;
  VK kind = VK::Global;
  PM mode = PM::Value;
  int routine = -1;          // owner (-1: global or main block)
  bool reserved = false;     // a loop counter: written only by its loop
  ExprP init;                // Variant globals: their initial value
  ExprP def;                 // a parameter's default value
};

enum class ResultStyle { Result, Name, Exit };

struct Routine {
  QString name;
  Ty result = Ty::Void;      // Void: a procedure
  std::vector<int> params;   // Var indexes
  std::vector<int> locals;
  int resultVar = -1;
  int parent = -1;           // the routine this one is declared in (-1: top level)
  std::vector<int> nested;
  bool recursive = false;    // its first parameter is the depth left; it calls itself with less
  Block body;
};

struct Program {
  std::vector<Var> vars;
  std::vector<int> globals;
  std::vector<Routine> routines;   // top-level routines and nested ones
  Block main;
};

// --- printing ----------------------------------------------------------------------------

inline QString quoted(const QString &S)
{
  // '...' with '' for a quote; characters below 32 and above 126 as #n
  QString Out;
  bool Open = false;
  for (const QChar C : S) {
    const ushort U = C.unicode();
    if (U < 32 || U > 126) {
      if (Open)
        Out += QLatin1Char('\'');
      Open = false;
      Out += QLatin1Char('#') + QString::number(U);
    } else {
      if (!Open)
        Out += QLatin1Char('\'');
      Open = true;
      Out += U == '\'' ? QStringLiteral("''") : QString(C);
    }
  }
  if (Open)
    Out += QLatin1Char('\'');
  return Out.isEmpty() ? QStringLiteral("''") : Out;
}

class Printer
{
public:
  explicit Printer(const Program &P) : P(P) {}

  QString expr(const ExprP &E) const
  {
    switch (E->k) {
    case EK::Int:
    case EK::Dbl: return E->text;
    case EK::Bool: return E->bval ? QStringLiteral("True") : QStringLiteral("False");
    case EK::Str:
    case EK::Char: return quoted(E->sval);
    case EK::Var: return E->text.isEmpty() ? P.vars[E->var].name : E->text;
    case EK::Index: return expr(E->kids[0]) + QLatin1Char('[') + expr(E->kids[1]) + QLatin1Char(']');
    case EK::Field: return E->bare ? E->text : expr(E->kids[0]) + QLatin1Char('.') + E->text;
    case EK::Unary: return QLatin1Char('(') + E->text + (E->text == QLatin1String("not") ? " " : "") + expr(E->kids[0]) + QLatin1Char(')');
    case EK::Binary: {
      const QString Inner = expr(E->kids[0]) + QLatin1Char(' ') + E->text + QLatin1Char(' ') + expr(E->kids[1]);
      return E->bare ? Inner : QLatin1Char('(') + Inner + QLatin1Char(')');
    }
    case EK::Paren: return QLatin1Char('(') + expr(E->kids[0]) + QLatin1Char(')');
    case EK::Call:
    case EK::Builtin: {
      QString Name = E->k == EK::Call ? P.routines[E->routine].name : E->text;
      if (E->kids.empty())
        return Name;
      QStringList Args;
      for (const ExprP &K : E->kids)
        Args << expr(K);
      return Name + QLatin1Char('(') + Args.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case EK::SetOf: {
      QStringList Items;
      for (const ExprP &K : E->kids)
        Items << (K->k == EK::Binary && K->text == QLatin1String("..") ? expr(K->kids[0]) + ".." + expr(K->kids[1])
                                                                        : expr(K));
      return QLatin1Char('[') + Items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    }
    return QString();
  }

  void block(QString &Out, const Block &B, int Indent) const
  {
    for (const StmtP &S : B) {
      stmt(Out, S, Indent);
      Out += QStringLiteral(";\n");
    }
  }

  // One statement, or several in begin ... end, without the final ";".
  void single(QString &Out, const Block &B, int Indent) const
  {
    if (B.size() == 1 && B[0]->k != SK::While && B[0]->k != SK::Repeat) {
      stmt(Out, B[0], Indent);
      return;
    }
    Out += pad(Indent) + QStringLiteral("begin\n");
    block(Out, B, Indent + 2);
    Out += pad(Indent) + QStringLiteral("end");
  }

  void stmt(QString &Out, const StmtP &S, int Indent) const
  {
    const QString In = pad(Indent);
    switch (S->k) {
    case SK::Assign: Out += In + expr(S->target) + QStringLiteral(" := ") + expr(S->value); break;
    case SK::Call: Out += In + expr(S->value); break;
    case SK::Print: Out += In + QStringLiteral("Print(") + expr(S->value) + QLatin1Char(')'); break;
    case SK::If:
      Out += In + QStringLiteral("if ") + expr(S->value) + QStringLiteral(" then\n");
      // an if without else at the end of the then-branch (also inside a for or with) would
      // take this else
      if (!S->other.empty() && S->body.size() == 1 &&
          (S->body[0]->k == SK::If || S->body[0]->k == SK::For || S->body[0]->k == SK::With)) {
        Out += In + QStringLiteral("begin\n");
        block(Out, S->body, Indent + 2);
        Out += In + QStringLiteral("end");
      } else {
        single(Out, S->body, Indent + 2);
      }
      if (!S->other.empty()) {
        Out += QLatin1Char('\n') + In + QStringLiteral("else\n");
        single(Out, S->other, Indent + 2);
      }
      break;
    case SK::While: {
      const QString C = P.vars[S->var].name;
      if (P.vars[S->var].t == Ty::Bool) {
        // a flag the loop clears at once: it runs at most once per time it is set
        Out += In + QStringLiteral("while ") + C + (S->value ? QStringLiteral(" and ") + expr(S->value) : QString()) +
               QStringLiteral(" do\n") + In + QStringLiteral("begin\n") + In + QStringLiteral("  ") + C +
               QStringLiteral(" := False;\n");
        block(Out, S->body, Indent + 2);
        Out += In + QStringLiteral("end");
        break;
      }
      Out += In + QStringLiteral("begin\n") + In + QStringLiteral("  ") + C + QStringLiteral(" := ") +
             QString::number(S->count) + QStringLiteral(";\n") + In + QStringLiteral("  while (") + C +
             QStringLiteral(" > 0)") + (S->value ? QStringLiteral(" and ") + expr(S->value) : QString()) +
             QStringLiteral(" do\n") + In + QStringLiteral("  begin\n") + In + QStringLiteral("    Dec(") + C +
             QStringLiteral(");\n");
      block(Out, S->body, Indent + 4);
      Out += In + QStringLiteral("  end;\n") + In + QStringLiteral("end");
      break;
    }
    case SK::Repeat: {
      const QString C = P.vars[S->var].name;
      Out += In + QStringLiteral("begin\n") + In + QStringLiteral("  ") + C + QStringLiteral(" := ") +
             QString::number(S->count) + QStringLiteral(";\n") + In + QStringLiteral("  repeat\n") + In +
             QStringLiteral("    Dec(") + C + QStringLiteral(");\n");
      block(Out, S->body, Indent + 4);
      Out += In + QStringLiteral("  until (") + C + QStringLiteral(" <= 0)") +
             (S->value ? QStringLiteral(" or ") + expr(S->value) : QString()) + QStringLiteral(";\n") + In +
             QStringLiteral("end");
      break;
    }
    case SK::For:
      Out += In + QStringLiteral("for ") + P.vars[S->var].name + QStringLiteral(" := ") + expr(S->value) +
             (S->down ? QStringLiteral(" downto ") : QStringLiteral(" to ")) + expr(S->limit) + QStringLiteral(" do\n");
      single(Out, S->body, Indent + 2);
      break;
    case SK::Case:
      Out += In + QStringLiteral("case ") + expr(S->value) + QStringLiteral(" of\n");
      for (const CaseArm &A : S->arms) {
        QStringList Labels;
        for (const auto &[Lo, Hi] : A.labels)
          Labels << (Hi ? expr(Lo) + QStringLiteral("..") + expr(Hi) : expr(Lo));
        Out += In + QStringLiteral("  ") + Labels.join(QStringLiteral(", ")) + QStringLiteral(":\n");
        single(Out, A.body, Indent + 4);
        Out += QStringLiteral(";\n");
      }
      if (!S->other.empty()) {
        Out += In + QStringLiteral("else\n");
        block(Out, S->other, Indent + 2);
      }
      Out += In + QStringLiteral("end");
      break;
    case SK::TryExcept:
      Out += In + QStringLiteral("try\n");
      block(Out, S->body, Indent + 2);
      Out += In + QStringLiteral("except\n");
      if (S->handlers.empty()) {
        block(Out, S->other, Indent + 2);
      } else {
        for (const Handler &H : S->handlers) {
          Out += In + QStringLiteral("  on ") + P.vars[H.var].name + QStringLiteral(": ") + H.cls + QStringLiteral(" do\n");
          single(Out, H.body, Indent + 4);
          Out += QStringLiteral(";\n");
        }
        if (!S->other.empty()) {
          Out += In + QStringLiteral("  else\n");
          block(Out, S->other, Indent + 4);
        }
      }
      Out += In + QStringLiteral("end");
      break;
    case SK::TryFinally:
      Out += In + QStringLiteral("try\n");
      block(Out, S->body, Indent + 2);
      Out += In + QStringLiteral("finally\n");
      block(Out, S->other, Indent + 2);
      Out += In + QStringLiteral("end");
      break;
    case SK::Raise: Out += In + QStringLiteral("raise ") + S->cls + QStringLiteral(".Create(") + expr(S->value) + QLatin1Char(')'); break;
    case SK::Reraise: Out += In + QStringLiteral("raise"); break;
    case SK::Exit: Out += In + (S->value ? QStringLiteral("Exit(") + expr(S->value) + QLatin1Char(')') : QStringLiteral("Exit")); break;
    case SK::Break: Out += In + QStringLiteral("Break"); break;
    case SK::Continue: Out += In + QStringLiteral("Continue"); break;
    case SK::Begin:
      Out += In + QStringLiteral("begin\n");
      block(Out, S->body, Indent + 2);
      Out += In + QStringLiteral("end");
      break;
    case SK::IncDec:
      Out += In + (S->down ? QStringLiteral("Dec(") : QStringLiteral("Inc(")) + expr(S->target) +
             (S->value ? QStringLiteral(", ") + expr(S->value) : QString()) + QLatin1Char(')');
      break;
    case SK::With:
      Out += In + QStringLiteral("with ") + expr(S->target) + QStringLiteral(" do\n");
      single(Out, S->body, Indent + 2);
      break;
    case SK::SetLength: Out += In + QStringLiteral("SetLength(") + expr(S->target) + QStringLiteral(", ") + expr(S->value) + QLatin1Char(')'); break;
    case SK::Include:
      Out += In + (S->down ? QStringLiteral("Exclude(") : QStringLiteral("Include(")) + expr(S->target) +
             QStringLiteral(", ") + expr(S->value) + QLatin1Char(')');
      break;
    }
  }

  QString varDecl(int V) const
  {
    const Var &D = P.vars[V];
    QString S = D.name + QStringLiteral(": ") + typeName(D.t);
    if (D.init)
      S += QStringLiteral(" = ") + expr(D.init);
    return S;
  }

  void routine(QString &Out, int R, int Indent) const
  {
    const Routine &F = P.routines[R];
    const QString In = pad(Indent);
    QStringList Params;
    for (int V : F.params) {
      const Var &D = P.vars[V];
      QString S = D.mode == PM::Var ? QStringLiteral("var ") : D.mode == PM::Const ? QStringLiteral("const ") : QString();
      S += D.name + QStringLiteral(": ") + typeName(D.t);
      if (D.def)
        S += QStringLiteral(" = ") + expr(D.def);
      Params << S;
    }
    Out += In + (F.result == Ty::Void ? QStringLiteral("procedure ") : QStringLiteral("function ")) + F.name;
    if (!Params.empty())
      Out += QLatin1Char('(') + Params.join(QStringLiteral("; ")) + QLatin1Char(')');
    if (F.result != Ty::Void)
      Out += QStringLiteral(": ") + typeName(F.result);
    Out += QStringLiteral(";\n");
    if (!F.locals.empty()) {
      Out += In + QStringLiteral("var\n");
      for (int V : F.locals)
        Out += In + QStringLiteral("  ") + varDecl(V) + QStringLiteral(";\n");
    }
    for (int N : F.nested)
      routine(Out, N, Indent + 2);
    Out += In + QStringLiteral("begin\n");
    block(Out, F.body, Indent + 2);
    Out += In + QStringLiteral("end;\n");
  }

  QString program() const
  {
    QString Out = QStringLiteral("type\n  TArr = array[1..4] of Integer;\n  TDyn = array of string;\n"
                                 "  TRec = record N: Integer; S: string; end;\n  TSet = set of 0..31;\n");
    if (!P.globals.empty()) {
      Out += QStringLiteral("var\n");
      for (int V : P.globals)
        Out += QStringLiteral("  ") + varDecl(V) + QStringLiteral(";\n");
    }
    for (int R = 0; R < int(P.routines.size()); ++R)
      if (P.routines[R].parent < 0)
        routine(Out, R, 0);
    Out += QStringLiteral("begin\n  try\n");
    block(Out, P.main, 4);
    Out += QStringLiteral("  except\n    on E: Exception do\n      Print('uncaught ' + E.ClassName + ': ' + E.Message);\n"
                          "  end;\nend.\n");
    return Out;
  }

private:
  static QString pad(int N) { return QString(N, QLatin1Char(' ')); }
  const Program &P;
};

inline QString printSource(const Program &P)
{
  return Printer(P).program();
}

} // namespace gen
