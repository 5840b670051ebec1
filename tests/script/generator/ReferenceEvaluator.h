/*
 * Sets up a Main frame, initialises the globals and runs the main block, printing a caught script
 * exception as a final "uncaught" line. exec dispatches statements and returns a Flow that
 * enclosing loops, routines and run consume. eval, binary and builtin compute values. Script
 * exceptions travel as thrown ScriptError objects, so try statements map onto C++ try blocks.
 * Nested routines find their outer variables through each Frame's link chain. step() and the call
 * depth limit end runaway programs by throwing TooLong, which run lets through.
 */
#pragma once

// Runs a generated program (ProgramModel.h) by the language's rules, written out here once
// more, independently of the compiler and the machine: the lines it prints are what the
// script must print. Integers wrap (Integer in 32 bits, Int64 in 64); div and mod truncate
// and raise EDivByZero; strings are UTF-16, compared by code unit; operands, arguments and
// calls go from left to right; and/or short-circuit on Booleans.

#include "ProgramModel.h"

#include <QHash>

#include <array>
#include <cmath>
#include <memory>

namespace gen {

// A script exception: class and message.
struct ScriptError {
  QString cls, msg;
};

// The program ran longer, or built a longer text, than the evaluator allows (its meaning is
// clear, but a test would wait too long): it is discarded.
struct TooLong {};

// Not a program (the shrinker made it: raise; outside a handler, Break outside a loop).
struct NotAProgram {};

// Any script value: t says which of the other fields hold it, and a default Val is Integer 0. An
// exception bound by a handler has t Void, with its class in cls and its message in s.
struct Val {
  Ty t = Ty::Int;
  qint64 i = 0;                 // Int, I64, VarI, Set (mask), Rec.N
  double d = 0;
  bool b = false;
  QString s;                    // Str, Char, VarS, Rec.S; an exception's message
  QString cls;                  // an exception's class
  std::array<qint64, 4> a{};    // Arr (copied with the value)
  std::shared_ptr<std::vector<QString>> dyn;   // Dyn (shared, as the language shares dynamic arrays)
};

// Keeps the low 32 bits and reads them as signed: 2147483648 becomes -2147483648, and 4294967295
// becomes -1.
inline qint64 wrap32(qint64 V) { return qint32(quint32(quint64(V))); }

// Fifteen significant digits, with any exponent rewritten in upper case without a plus sign or
// leading zeros: 1e+20 prints as "1E20" and 1.5e-07 as "1.5E-7".
inline QString formatDouble(double D)
{
  if (std::isnan(D))
    return QStringLiteral("NAN");
  if (std::isinf(D))
    return D > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  QString S = QString::number(D, 'g', 15);
  const qsizetype E = S.indexOf(QLatin1Char('e'));
  if (E >= 0) {
    const int Exp = S.mid(E + 1).toInt();
    S = S.left(E) + QLatin1Char('E') + (Exp < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(Exp));
  }
  return S;
}

class Evaluator
{
public:
  // P is held by reference, so the program must outlive the evaluator; StepBudget caps the
  // statements, loop rounds and calls that step() counts.
  explicit Evaluator(const Program &P, qint64 StepBudget = 200000) : P(P), Steps(StepBudget) {}

  // The printed lines; throws TooLong (and NotAProgram).
  QStringList run()
  {
    Frame Main;
    Main.routine = -1;
    // Each global starts at its type's zero; an initializer, if present, is evaluated in the Main
    // frame and converted to the global's type, in declaration order.
    for (int V : P.globals) {
      Globals[V] = zero(P.vars[V].t);
      if (P.vars[V].init)
        Globals[V] = convert(eval(P.vars[V].init, Main), P.vars[V].t);
    }
    try {
      const Flow Fl = execBlock(P.main, Main);
      // A Break or Continue reaching the main block had no loop around it; Exit there just ends
      // the program.
      if (Fl == Flow::Break || Fl == Flow::Continue)
        throw NotAProgram{};
    } catch (const ScriptError &E) {
      // Lines printed before the exception stay, and this becomes the last one, e.g. "uncaught
      // EDivByZero: Division by zero".
      Out << QStringLiteral("uncaught ") + E.cls + QStringLiteral(": ") + E.msg;
    }
    return Out;
  }

private:
  // How a block ended: execBlock stops at the first non-Normal statement, loops absorb Break and
  // Continue, and a call treats Exit as its normal return.
  enum class Flow { Normal, Break, Continue, Exit };

  // One routine activation: cells hold value parameters, locals and the result, and refs point at
  // the caller's storage.
  struct Frame {
    int routine = -1;
    QHash<int, Val> cells;
    QHash<int, Val *> refs;        // var parameters
    Frame *link = nullptr;         // the frame of the routine this one is declared in
    std::vector<ScriptError> handling;   // exceptions of the except blocks running
  };

  [[noreturn]] static void raise(const char *Cls, const QString &Msg) { throw ScriptError{QString::fromLatin1(Cls), Msg}; }

  // Each statement, loop round and call costs one step; at zero, TooLong escapes even the script's
  // own try blocks, since those catch only ScriptError.
  void step()
  {
    if (--Steps < 0)
      throw TooLong{};
  }

  // A Dyn zero gets its own empty vector, and a Char zero holds one NUL code unit, so s.at(0) is
  // always valid.
  static Val zero(Ty T)
  {
    Val V;
    V.t = T;
    if (T == Ty::Dyn)
      V.dyn = std::make_shared<std::vector<QString>>();
    if (T == Ty::Char)
      V.s = QString(QChar(0));
    return V;
  }

  // Globals are found directly; otherwise the link chain is walked to the declaring routine's
  // frame, where a var parameter leads to its pointee and anything else gets a cell created on
  // first use.
  Val *cell(int Id, Frame &F)
  {
    const Var &D = P.vars[Id];
    if (D.kind == VK::Global)
      return &Globals[Id];
    Frame *Fr = &F;
    while (Fr && Fr->routine != D.routine)
      Fr = Fr->link;
    if (!Fr)
      return &Globals[Id];   // a main-block variable reached from the main block
    if (auto It = Fr->refs.find(Id); It != Fr->refs.end())
      return *It;
    return &Fr->cells[Id];
  }

  // A value of one type stored into another, as an assignment converts it.
  static Val convert(Val V, Ty To)
  {
    if (V.t == To)
      return V;
    Val R = zero(To);
    switch (To) {
    case Ty::Int: R.i = wrap32(V.i); break;
    case Ty::I64:
    case Ty::VarI: R.i = V.i; break;
    case Ty::Dbl: R.d = V.t == Ty::Dbl ? V.d : double(V.i); break;
    case Ty::Str:
    case Ty::VarS: R.s = V.s; break;
    default: R = V; R.t = To; break;
    }
    return R;
  }

  // What Print shows: sets print as their bit mask in decimal, and text types print their string.
  static QString text(const Val &V)
  {
    switch (V.t) {
    case Ty::Int:
    case Ty::I64:
    case Ty::VarI:
    case Ty::Set: return QString::number(V.i);
    case Ty::Bool: return V.b ? QStringLiteral("True") : QStringLiteral("False");
    case Ty::Dbl: return formatDouble(V.d);
    default: return V.s;
    }
  }

  // Only Integer wraps to 32 bits; Int64, Variant and set values keep all 64.
  static Val intVal(Ty T, qint64 I)
  {
    Val V;
    V.t = T;
    V.i = T == Ty::Int ? wrap32(I) : I;
    return V;
  }
  static Val boolVal(bool B)
  {
    Val V;
    V.t = Ty::Bool;
    V.b = B;
    return V;
  }
  static Val strVal(Ty T, const QString &S)
  {
    Val V;
    V.t = T;
    V.s = S;
    return V;
  }
  static Val dblVal(double D)
  {
    Val V;
    V.t = Ty::Dbl;
    V.d = D;
    return V;
  }
  static double num(const Val &V) { return V.t == Ty::Dbl ? V.d : double(V.i); }
  static bool isText(Ty T) { return T == Ty::Str || T == Ty::Char || T == Ty::VarS; }

  // Dispatches on the expression kind; operands, indices and arguments are evaluated left to
  // right.
  Val eval(const ExprP &E, Frame &F)
  {
    switch (E->k) {
    case EK::Int: return intVal(E->t, E->ival);
    case EK::Bool: return boolVal(E->bval);
    case EK::Str:
    case EK::Char: return strVal(E->t, E->sval);
    case EK::Dbl: return dblVal(E->dval);
    case EK::Var: return *cell(E->var, F);
    case EK::Paren: return eval(E->kids[0], F);
    case EK::Field: {
      const Val B = eval(E->kids[0], F);
      // N reads the integer field, Message and S the string, and any other name the class name
      // kept in cls.
      if (E->text == QLatin1String("N"))
        return intVal(Ty::Int, B.i);
      if (E->text == QLatin1String("Message") || E->text == QLatin1String("S"))
        return strVal(Ty::Str, B.s);
      return strVal(Ty::Str, B.cls);   // ClassName
    }
    case EK::Index: {
      const Val B = eval(E->kids[0], F);
      const qint64 I = eval(E->kids[1], F).i;
      return element(B, I);
    }
    case EK::Unary: {
      const Val X = eval(E->kids[0], F);
      if (E->text == QLatin1String("not"))
        return X.t == Ty::Bool ? boolVal(!X.b) : intVal(X.t, ~X.i);
      if (X.t == Ty::Dbl)
        return dblVal(-X.d);
      // Negation goes through unsigned arithmetic so the minimum wraps instead of overflowing:
      // Integer -(-2147483648) stays -2147483648.
      return intVal(X.t, qint64(0 - quint64(X.i)));
    }
    case EK::Binary: return binary(E, F);
    case EK::Call: return call(E, F);
    case EK::Builtin: return builtin(E, F);
    // A range Lo..Hi sets every bit from Lo to Hi, so an empty range (Lo greater than Hi) adds
    // nothing; elements outside 0..63 are dropped by bit().
    case EK::SetOf: {
      Val S = intVal(Ty::Set, 0);
      for (const ExprP &K : E->kids) {
        if (K->k == EK::Binary && K->text == QLatin1String("..")) {
          const qint64 Lo = eval(K->kids[0], F).i, Hi = eval(K->kids[1], F).i;
          for (qint64 I = Lo; I <= Hi; ++I)
            S.i |= bit(I);
        } else {
          S.i |= bit(eval(K, F).i);
        }
      }
      return S;
    }
    }
    return Val();
  }

  // Returns 0 outside 0..63, so no shift ever reaches 64 bits or goes negative.
  static qint64 bit(qint64 E) { return E >= 0 && E < 64 ? qint64(quint64(1) << E) : 0; }

  // Strings index from 1, fixed arrays from ArrLow to ArrHigh (stored from a[0]), and anything
  // else is read as a dynamic array indexed from 0.
  static Val element(const Val &B, qint64 I)
  {
    if (B.t == Ty::Str) {
      if (I < 1 || I > B.s.size())
        raise("ERangeError", QStringLiteral("String index out of range (%1)").arg(I));
      return strVal(Ty::Char, B.s.mid(I - 1, 1));
    }
    if (B.t == Ty::Arr) {
      if (I < ArrLow || I > ArrHigh)
        raise("ERangeError", QStringLiteral("Array index out of bounds (%1)").arg(I));
      return intVal(Ty::Int, B.a[I - ArrLow]);
    }
    if (I < 0 || I >= qint64(B.dyn->size()))
      raise("ERangeError", QStringLiteral("Array index out of bounds (%1)").arg(I));
    return strVal(Ty::Str, (*B.dyn)[I]);
  }

  // The operation is chosen by the operands' and the result's static types, not by the values.
  Val binary(const ExprP &E, Frame &F)
  {
    const QString &Op = E->text;
    const Ty LT = E->kids[0]->t, RT = E->kids[1]->t;
    // Only Boolean operands short-circuit: with integer operands and/or fall through to the
    // bitwise forms.
    if ((Op == QLatin1String("and") || Op == QLatin1String("or")) && LT == Ty::Bool) {
      const bool L = eval(E->kids[0], F).b;
      // A false left side ends "and" and a true one ends "or", returning it without evaluating the
      // right side.
      if (Op == QLatin1String("and") ? !L : L)
        return boolVal(L);
      return boolVal(eval(E->kids[1], F).b);
    }
    const Val L = eval(E->kids[0], F);
    const Val R = eval(E->kids[1], F);
    if (Op == QLatin1String("in"))
      return boolVal(L.i >= 0 && L.i < 64 && ((quint64(R.i) >> L.i) & 1));
    if (Op == QLatin1String("=") || Op == QLatin1String("<>") || Op == QLatin1String("<") ||
        Op == QLatin1String("<=") || Op == QLatin1String(">") || Op == QLatin1String(">=")) {
      int C = 0;
      // Text types compare by UTF-16 code unit, Booleans order False before True, a Double on
      // either side compares as doubles, and everything else as signed 64-bit integers.
      if (isText(LT) && isText(RT))
        C = QString::compare(L.s, R.s);
      else if (LT == Ty::Bool)
        C = int(L.b) - int(R.b);
      else if (LT == Ty::Dbl || RT == Ty::Dbl) {
        const double X = num(L), Y = num(R);
        // as the machine compares doubles: every comparison with NaN is false
        if (Op == QLatin1String("=")) return boolVal(X == Y);
        if (Op == QLatin1String("<>")) return boolVal(X != Y);
        if (Op == QLatin1String("<")) return boolVal(X < Y);
        if (Op == QLatin1String("<=")) return boolVal(X <= Y);
        if (Op == QLatin1String(">")) return boolVal(X > Y);
        return boolVal(X >= Y);
      } else
        C = L.i < R.i ? -1 : L.i > R.i ? 1 : 0;
      if (Op == QLatin1String("=")) return boolVal(C == 0);
      if (Op == QLatin1String("<>")) return boolVal(C != 0);
      if (Op == QLatin1String("<")) return boolVal(C < 0);
      if (Op == QLatin1String("<=")) return boolVal(C <= 0);
      if (Op == QLatin1String(">")) return boolVal(C > 0);
      return boolVal(C >= 0);
    }
    if (E->t == Ty::Set) {
      if (Op == QLatin1String("+")) return intVal(Ty::Set, L.i | R.i);
      if (Op == QLatin1String("*")) return intVal(Ty::Set, L.i & R.i);
      // Any other set operator is the difference: elements of L not in R.
      return intVal(Ty::Set, L.i & ~R.i);
    }
    if (Op == QLatin1String("xor") && LT == Ty::Bool)
      return boolVal(L.b != R.b);
    if (E->t == Ty::Str || E->t == Ty::VarS) {
      if (L.s.size() + R.s.size() > 100000)
        throw TooLong{};   // a text doubling in a loop: clear, but too big to wait for
      return strVal(E->t, L.s + R.s);
    }
    if (E->t == Ty::Dbl) {
      const double X = num(L), Y = num(R);
      if (Op == QLatin1String("+")) return dblVal(X + Y);
      if (Op == QLatin1String("-")) return dblVal(X - Y);
      if (Op == QLatin1String("*")) return dblVal(X * Y);
      // Any operator other than +, - and * is division here: 0/0 or NaN/0 raises EInvalidOp, and
      // any other dividend over zero raises EZeroDivide.
      if (Y == 0) {
        if (X == 0 || std::isnan(X))
          raise("EInvalidOp", QStringLiteral("Invalid floating point operation"));
        raise("EZeroDivide", QStringLiteral("Floating point division by zero"));
      }
      return dblVal(X / Y);
    }
    // integers: Integer, Int64 or a Variant holding one
    const quint64 X = quint64(L.i), Y = quint64(R.i);
    // Unsigned arithmetic wraps without undefined behaviour, then intVal narrows Integer results:
    // 2147483647 + 1 gives -2147483648.
    if (Op == QLatin1String("+")) return intVal(E->t, qint64(X + Y));
    if (Op == QLatin1String("-")) return intVal(E->t, qint64(X - Y));
    if (Op == QLatin1String("*")) return intVal(E->t, qint64(X * Y));
    if (Op == QLatin1String("and")) return intVal(E->t, qint64(X & Y));
    if (Op == QLatin1String("or")) return intVal(E->t, qint64(X | Y));
    if (Op == QLatin1String("xor")) return intVal(E->t, qint64(X ^ Y));
    if (Op == QLatin1String("shl") || Op == QLatin1String("shr")) {
      const bool Left = Op == QLatin1String("shl");
      // Integer shifts work on 32 unsigned bits with the count taken mod 32, so 1 shl 33 = 2 and
      // -1 shr 28 = 15; other types use 64 bits and a count mod 64.
      if (E->t == Ty::Int) {
        const quint32 V = quint32(X);
        const int N = int(Y & 31);
        return intVal(Ty::Int, qint32(Left ? V << N : V >> N));
      }
      const int N = int(Y & 63);
      return intVal(E->t, qint64(Left ? X << N : X >> N));
    }
    // Only div and mod reach here.
    if (R.i == 0)
      raise("EDivByZero", QStringLiteral("Division by zero"));
    // A divisor of -1 never reaches C++ division, where the minimum value would overflow: div
    // negates with wrapping, and mod is 0.
    if (R.i == -1)
      return intVal(E->t, Op == QLatin1String("div") ? qint64(0 - X) : 0);
    // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 div 2 =
    // -3 and -7 mod 2 = -1.
    return intVal(E->t, Op == QLatin1String("div") ? L.i / R.i : L.i % R.i);
  }

  Val builtin(const ExprP &E, Frame &F)
  {
    const QString &N = E->text;
    // All arguments are evaluated left to right before the builtin is chosen by name.
    std::vector<Val> A;
    for (const ExprP &K : E->kids)
      A.push_back(eval(K, F));
    if (N == QLatin1String("Length"))
      return intVal(Ty::Int, A[0].t == Ty::Arr ? 4 : A[0].t == Ty::Dyn ? qint64(A[0].dyn->size()) : A[0].s.size());
    if (N == QLatin1String("High"))
      return intVal(Ty::Int, A[0].t == Ty::Arr ? ArrHigh : qint64(A[0].dyn->size()) - 1);
    if (N == QLatin1String("Low"))
      return intVal(Ty::Int, A[0].t == Ty::Arr ? ArrLow : 0);
    if (N == QLatin1String("Copy")) {
      const QString &S = A[0].s;
      const qint64 From = qMax<qint64>(1, A[1].i);
      // Copy('abcde', 4, 10) gives From 4 and Len bounded to 2, so 'de'; a start of 0 counts as 1,
      // and a start past the end gives ''.
      const qint64 Len = From > S.size() ? 0 : qBound<qint64>(0, A[2].i, S.size() - From + 1);
      return strVal(Ty::Str, S.mid(From - 1, Len));
    }
    if (N == QLatin1String("Pos"))
      return intVal(Ty::Int, A[0].s.isEmpty() ? 0 : A[1].s.indexOf(A[0].s) + 1);
    if (N == QLatin1String("Ord"))
      return intVal(Ty::Int, A[0].t == Ty::Char ? A[0].s.at(0).unicode() : A[0].t == Ty::Bool ? A[0].b : A[0].i);
    if (N == QLatin1String("Chr"))
      return strVal(Ty::Char, QString(QChar(char16_t(A[0].i))));
    if (N == QLatin1String("IntToStr"))
      return strVal(Ty::Str, QString::number(A[0].i));
    // Trunc, Round
    const double X = A[0].d;
    // Trunc and Round accept only finite values below 2^63 in magnitude, which fit an Int64.
    if (!std::isfinite(X) || std::fabs(X) >= 9.2233720368547758e18)
      raise("EInvalidOp", QStringLiteral("Invalid floating point operation"));
    // nearbyint uses the current rounding mode; under the default round-to-nearest-even,
    // Round(2.5) is 2 and Round(3.5) is 4.
    return intVal(Ty::I64, N == QLatin1String("Trunc") ? qint64(X) : qint64(std::nearbyint(X)));
  }

  // The callee's link is the nearest frame on the caller's chain that belongs to the callee's
  // parent routine, so its outer variables resolve to that activation.
  Val call(const ExprP &E, Frame &F)
  {
    step();
    const Routine &R = P.routines[E->routine];
    Frame Callee;
    Callee.routine = E->routine;
    // the link: the frame of the routine that declares the callee
    Callee.link = &F;
    while (Callee.link && Callee.link->routine != R.parent)
      Callee.link = Callee.link->link;
    if (++Depth > 60)
      throw TooLong{};
    for (size_t K = 0; K < R.params.size(); ++K) {
      const int Id = R.params[K];
      const Var &D = P.vars[Id];
      // A var parameter binds to the caller's cell for the argument variable, so the callee's
      // assignments write through to it.
      if (D.mode == PM::Var)
        Callee.refs[Id] = cell(E->kids[K]->var, F);
      else
        Callee.cells[Id] = convert(K < E->kids.size() ? eval(E->kids[K], F) : eval(D.def, F), D.t);
    }
    for (int Id : R.locals)
      Callee.cells[Id] = zero(P.vars[Id].t);
    if (R.resultVar >= 0)
      Callee.cells[R.resultVar] = zero(R.result);
    struct Leave {
      int &D;
      ~Leave() { --D; }
    } Guard{Depth};
    const Flow Fl = execBlock(R.body, Callee);
    if (Fl == Flow::Break || Fl == Flow::Continue)
      throw NotAProgram{};
    // A procedure yields a default Val, which a call statement discards.
    return R.resultVar >= 0 ? Callee.cells[R.resultVar] : Val();
  }

  // A whole variable takes the value converted to its cell's type; for an element, Index must
  // point at the index computed beforehand.
  void store(const ExprP &Target, const Val &V, Frame &F, const qint64 *Index = nullptr)
  {
    if (Target->k == EK::Var) {
      Val *C = cell(Target->var, F);
      *C = convert(V, C->t);
      return;
    }
    if (Target->k == EK::Field) {
      Val *C = cell(Target->kids[0]->var, F);
      // Field N wraps to 32 bits; every other field stores the string.
      if (Target->text == QLatin1String("N"))
        C->i = wrap32(V.i);
      else
        C->s = V.s;
      return;
    }
    Val *C = cell(Target->kids[0]->var, F);
    const qint64 I = *Index;
    if (C->t == Ty::Str) {
      if (I < 1 || I > C->s.size())
        raise("ERangeError", QStringLiteral("String index out of range (%1)").arg(I));
      // Only the first code unit of the value is stored into the string.
      C->s[I - 1] = V.s.at(0);
    } else if (C->t == Ty::Arr) {
      if (I < ArrLow || I > ArrHigh)
        raise("ERangeError", QStringLiteral("Array index out of bounds (%1)").arg(I));
      C->a[I - ArrLow] = wrap32(V.i);
    } else {
      if (I < 0 || I >= qint64(C->dyn->size()))
        raise("ERangeError", QStringLiteral("Array index out of bounds (%1)").arg(I));
      (*C->dyn)[I] = V.s;
    }
  }

  Flow execBlock(const Block &B, Frame &F)
  {
    for (const StmtP &S : B) {
      const Flow Fl = exec(S, F);
      if (Fl != Flow::Normal)
        return Fl;
    }
    return Flow::Normal;
  }

  // A loop body's flow: Break ends the loop, Continue goes on, Exit leaves the routine.
  static bool leaves(Flow &Fl, bool &Stop)
  {
    if (Fl == Flow::Break) {
      Stop = true;
      Fl = Flow::Normal;
    } else if (Fl == Flow::Continue) {
      Fl = Flow::Normal;
    }
    return Fl == Flow::Exit;
  }

  Flow exec(const StmtP &S, Frame &F)
  {
    step();
    switch (S->k) {
    case SK::Assign: {
      // an element's index is computed before the value; the store checks it after
      qint64 Index = 0;
      if (S->target->k == EK::Index)
        Index = eval(S->target->kids[1], F).i;
      const Val V = eval(S->value, F);
      store(S->target, V, F, &Index);
      return Flow::Normal;
    }
    case SK::Call: eval(S->value, F); return Flow::Normal;
    case SK::Print: Out << text(eval(S->value, F)); return Flow::Normal;
    case SK::If:
      if (eval(S->value, F).b)
        return execBlock(S->body, F);
      return execBlock(S->other, F);
    // The loop variable is a Boolean flag or a counter: the flag is cleared before each body, so
    // the body must set it for another round, while the counter starts at count and drops before
    // each body, allowing count 3 at most 3 rounds.
    case SK::While: {
      Val *C = cell(S->var, F);
      const bool Flag = C->t == Ty::Bool;
      if (!Flag)
        C->i = S->count;
      while (true) {
        step();
        if (Flag ? !C->b : C->i <= 0)
          break;
        if (S->value && !eval(S->value, F).b)
          break;
        if (Flag)
          C->b = false;
        else
          C->i = wrap32(C->i - 1);
        Flow Fl = execBlock(S->body, F);
        bool Stop = false;
        if (leaves(Fl, Stop))
          return Fl;
        if (Stop)
          break;
      }
      return Flow::Normal;
    }
    // The body runs at least once; the counter starts at count and drops before each body, and the
    // loop ends after a body once it reaches 0 or the until condition holds.
    case SK::Repeat: {
      Val *C = cell(S->var, F);
      C->i = S->count;
      while (true) {
        step();
        C->i = wrap32(C->i - 1);
        Flow Fl = execBlock(S->body, F);
        bool Stop = false;
        if (leaves(Fl, Stop))
          return Fl;
        if (Stop)
          break;
        if (C->i <= 0 || (S->value && eval(S->value, F).b))
          break;
      }
      return Flow::Normal;
    }
    case SK::For: {
      // Both bounds are evaluated once, From first, and wrapped to 32 bits; an empty range returns
      // without touching the loop variable.
      const qint64 From = wrap32(eval(S->value, F).i);
      const qint64 To = wrap32(eval(S->limit, F).i);
      Val *C = cell(S->var, F);
      if (S->down ? From < To : From > To)
        return Flow::Normal;
      for (qint64 I = From;; I += S->down ? -1 : 1) {
        step();
        C->i = I;
        Flow Fl = execBlock(S->body, F);
        bool Stop = false;
        if (leaves(Fl, Stop))
          return Fl;
        if (Stop || I == To)
          break;
      }
      return Flow::Normal;
    }
    case SK::Case: {
      const Val Sel = eval(S->value, F);
      // Arms and labels are tried in order and the first match wins; a label with Hi matches the
      // inclusive range, and later labels are not evaluated.
      for (const CaseArm &A : S->arms)
        for (const auto &[Lo, Hi] : A.labels) {
          const Val L = eval(Lo, F);
          const bool Match = Hi ? compare(Sel, L) >= 0 && compare(Sel, eval(Hi, F)) <= 0 : compare(Sel, L) == 0;
          if (Match)
            return execBlock(A.body, F);
        }
      return execBlock(S->other, F);
    }
    case SK::TryExcept: {
      try {
        return execBlock(S->body, F);
      } catch (const ScriptError &E) {
        // The exception stays on the handling stack while a handler runs, for a bare raise, and
        // Guard pops it on every way out.
        F.handling.push_back(E);
        struct Pop {
          std::vector<ScriptError> &H;
          ~Pop() { H.pop_back(); }
        } Guard{F.handling};
        for (const Handler &H : S->handlers)
          if (H.cls == QLatin1String("Exception") || H.cls == E.cls) {
            Val Exc;
            Exc.t = Ty::Void;
            Exc.cls = E.cls;
            Exc.s = E.msg;
            F.cells[H.var] = Exc;
            return execBlock(H.body, F);
          }
        // With no handlers, or with an else part, the exception ends here; otherwise the same
        // object is rethrown.
        if (S->handlers.empty() || !S->other.empty())
          return execBlock(S->other, F);
        throw;
      }
    }
    // The finally part runs after a normal end, after Break, Continue or Exit (whose Flow it then
    // returns), and before a script exception is rethrown; its own Flow is ignored.
    case SK::TryFinally: {
      Flow Fl = Flow::Normal;
      try {
        Fl = execBlock(S->body, F);
      } catch (const ScriptError &) {
        execBlock(S->other, F);
        throw;
      }
      execBlock(S->other, F);
      return Fl;
    }
    case SK::Raise: throw ScriptError{S->cls, eval(S->value, F).s};
    case SK::Reraise:
      // Only this frame's handling stack is consulted, so a bare raise inside a routine called
      // from a handler finds it empty.
      if (F.handling.empty())
        throw NotAProgram{};
      throw F.handling.back();
    case SK::Exit:
      // The value is converted to the routine's result type before Exit leaves the routine.
      if (S->value) {
        const Routine &R = P.routines[F.routine];
        F.cells[R.resultVar] = convert(eval(S->value, F), R.result);
      }
      return Flow::Exit;
    case SK::Break: return Flow::Break;
    case SK::Continue: return Flow::Continue;
    case SK::Begin: return execBlock(S->body, F);
    // The index, then the step, then the current value are evaluated, and the moved value is
    // stored back through store.
    case SK::IncDec: {
      qint64 Index = 0;
      if (S->target->k == EK::Index)
        Index = eval(S->target->kids[1], F).i;
      const qint64 By = S->value ? eval(S->value, F).i : 1;
      Val Cur = S->target->k == EK::Index ? element(*cell(S->target->kids[0]->var, F), Index) : eval(S->target, F);
      const quint64 From = Cur.t == Ty::Char ? Cur.s.at(0).unicode() : quint64(Cur.i);
      // Unsigned wrapping: a Char moves its code unit and keeps the low 16 bits, so Inc of #65535
      // gives #0; an Integer wraps through intVal.
      const quint64 Moved = S->down ? From - quint64(By) : From + quint64(By);
      if (Cur.t == Ty::Char)
        Cur.s = QString(QChar(char16_t(Moved)));
      else
        Cur = intVal(Cur.t, qint64(Moved));
      store(S->target, Cur, F, &Index);
      return Flow::Normal;
    }
    case SK::With: return execBlock(S->body, F);
    case SK::SetLength: {
      Val *C = cell(S->target->var, F);
      const qint64 N = qMax<qint64>(0, eval(S->value, F).i);
      // A fresh copy is resized and installed, so other values sharing the old array keep its
      // contents; a negative length counts as 0, and new slots are empty strings.
      auto Items = std::make_shared<std::vector<QString>>(*C->dyn);
      Items->resize(size_t(N));
      C->dyn = Items;
      return Flow::Normal;
    }
    case SK::Include: {
      Val *C = cell(S->target->var, F);
      const qint64 Bit = bit(eval(S->value, F).i);
      // down marks Exclude; an element outside 0..63 leaves the set unchanged.
      C->i = S->down ? C->i & ~Bit : C->i | Bit;
      return Flow::Normal;
    }
    }
    return Flow::Normal;
  }

  // Used by case labels: text by code unit, everything else by the signed integer field.
  static int compare(const Val &A, const Val &B)
  {
    if (isText(A.t))
      return QString::compare(A.s, B.s);
    return A.i < B.i ? -1 : A.i > B.i ? 1 : 0;
  }

  const Program &P;
  // Steps left before step() throws TooLong.
  qint64 Steps;
  int Depth = 0;
  // Keyed by variable id; also holds main-block variables reached when no frame's routine matches.
  QHash<int, Val> Globals;
  QStringList Out;
};

} // namespace gen
