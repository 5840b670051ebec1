/*
 * Builds one Program at a time from a seeded 64-bit Mersenne Twister: make() clears the model and
 * adds globals, then top-level routines (each making its nested routines before its own body),
 * then the main block. Statements come from tryStmt through stmt, which draws up to eight times
 * and keeps the first statement that conflicts() accepts; expressions come from expr, which
 * descends by type with a depth budget and ends in leaf. Three pieces of state tie this together:
 * P, the model under construction; Writes, per routine, the outside variables it may change,
 * filled by computeWrites once its body exists; and the reserved flag on a variable, set around a
 * loop, with or recursion depth and consulted by writable, callees and conflicts. Code only calls
 * routines whose Writes are already complete, apart from a recursive routine calling itself, so
 * effects can be checked while code is generated.
 */
#pragma once

// Makes random, well-typed, terminating programs (ProgramModel.h) from a seed. It generates
// by shape as well as by chance: routines often start with an if or while on a bare
// Boolean (a parameter, a local, Result), every statement kind appears at every nesting
// level, and integers come from the boundaries (0, -1, the Integer and Int64 limits) as
// often as from the middle. What a program means must be clear:
// - loops are bounded: for over small ranges, while and repeat with a counter that only
//   the loop changes, or a while on a flag that the loop clears at once;
// - recursion passes a depth that shrinks and is tested first;
// - a statement never reads a variable that a call in that same statement may change (the
//   language leaves open whether the read comes before or after the call); such a
//   statement is made again, and counted.

#include "ProgramModel.h"

#include <QSet>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

namespace gen {

// One generator may make many programs: the random stream carries on across make() calls, so a
// seed fixes the whole sequence of programs, and Regenerated adds up over all of them.
class Generator
{
public:
  // The seed alone decides every draw: the same seed and the same sequence of make() calls give
  // the same programs.
  explicit Generator(quint64 Seed) : Rng(Seed) {}

  // Globals come first so every routine and the main block can see them; routines come before the
  // main block so their effects are known when main calls them.
  Program make()
  {
    // Both the model and the per-routine effect sets are reset, since routine indices start over
    // at zero.
    P = Program();
    Writes.clear();
    // 3 to 9 globals of any variable type; e.g. a draw of four string globals still leaves an
    // Integer and a Boolean to be added below.
    const int NGlobals = pick(3, 9);
    for (int I = 0; I < NGlobals; ++I)
      addGlobal(anyVarType());
    // Tops up the globals so that at least one Integer, Boolean and string variable is always in
    // reach, whatever the random draw gave.
    for (Ty T : {Ty::Int, Ty::Bool, Ty::Str})
      if (!hasVar(P.globals, T))
        addGlobal(T);
    // 0 to 5 top-level routines; each may add one or two nested routines, so P.routines can end up
    // longer than NRoutines.
    const int NRoutines = pick(0, 5);
    for (int I = 0; I < NRoutines; ++I)
      makeRoutine(-1);
    Ctx C;
    C.routine = -1;
    // The main block starts out seeing only the globals that exist now; counters of its own loops
    // are added later through newLocal.
    C.visible = P.globals;
    P.main = block(C, pick(2, 7), 0);
    // P is moved out; the next make() call assigns a fresh Program anyway.
    return std::move(P);
  }

  // Statements made again because they read what a call in them changes.
  int Regenerated = 0;

private:
  // The context a statement is generated in, copied by value for inner blocks so that loop count,
  // handler, finally and with state return to the outer values when the inner block ends; visible,
  // though, is changed in place on the caller's copy by newLocal and retire.
  struct Ctx {
    int routine = -1;              // -1: the main block
    std::vector<int> visible;      // variables in scope
    std::vector<int> callable;     // routines this code may call (besides itself, when recursive)
    int loops = 0;                 // loops around (Break, Continue)
    // Also -2 inside the plain statements of a try...except, where raise; is allowed with no
    // on-variable; tryStmt's default case only tests for -1.
    int handlerVar = -1;           // the on-variable of the except handler around (raise;)
    bool inFinally = false;        // no Break, Continue or Exit
    int withVar = -1;              // the record of the with around
  };

  // ----- chance -----------------------------------------------------------------------
  int pick(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Rng); }
  // True for Percent of the 100 equally likely draws, e.g. chance(30) when pick(1, 100) gives 1 to
  // 30; chance(0) is never true and chance(100) always.
  bool chance(int Percent) { return pick(1, 100) <= Percent; }
  // V must not be empty; callers test for empty first or pass fixed non-empty tables. Repeated
  // entries weight the draw, as in the type tables below.
  template <class T> const T &oneOf(const std::vector<T> &V) { return V[size_t(pick(0, int(V.size()) - 1))]; }

  Ty anyVarType()
  {
    // Int and Str appear twice, so each is drawn with chance 2/14 against 1/14 for every other
    // type.
    static const std::vector<Ty> Types = {Ty::Int, Ty::Int, Ty::I64, Ty::Bool, Ty::Str, Ty::Str, Ty::Char,
                                          Ty::Dbl, Ty::VarI, Ty::VarS, Ty::Arr, Ty::Dyn, Ty::Rec, Ty::Set};
    return oneOf(Types);
  }
  // Types for parameters passed by value: no Variant, array, dynamic array, record or set.
  Ty scalarType()
  {
    // Int is listed twice: 2/7 against 1/7 for the others.
    static const std::vector<Ty> Types = {Ty::Int, Ty::Int, Ty::I64, Ty::Bool, Ty::Str, Ty::Char, Ty::Dbl};
    return oneOf(Types);
  }

  // ----- variables --------------------------------------------------------------------
  int addVar(const QString &Prefix, Ty T, VK Kind, int Routine)
  {
    Var V;
    // The name is the prefix plus the variable's index in P.vars, so names never repeat across the
    // program, e.g. the sixth variable made, if a global, is G5.
    V.name = Prefix + QString::number(P.vars.size());
    V.t = T;
    V.kind = Kind;
    V.routine = Routine;
    P.vars.push_back(V);
    // The index is what every statement, expression and routine uses to refer to the variable.
    return int(P.vars.size()) - 1;
  }

  void addGlobal(Ty T)
  {
    const int V = addVar(QStringLiteral("G"), T, VK::Global, -1);
    // A Variant global starts with a value so its kind is fixed before any code reads it: an
    // Integer from -3 to 3, or a one-letter text, which strLit makes a Char literal.
    if (T == Ty::VarI || T == Ty::VarS)
      P.vars[V].init = T == Ty::VarI ? intLit(Ty::Int, pick(-3, 3)) : strLit(QStringLiteral("v"));
    P.globals.push_back(V);
  }

  bool hasVar(const std::vector<int> &Vars, Ty T) const
  {
    return std::any_of(Vars.begin(), Vars.end(), [&](int V) { return P.vars[V].t == T; });
  }

  // Reserved variables (a running loop's counter or flag, the record of a with, a recursion
  // depth), const parameters and exception on-variables are never targets of assignments, var
  // arguments or loops.
  bool writable(int V) const
  {
    const Var &D = P.vars[V];
    return !D.reserved && D.mode != PM::Const && D.kind != VK::OnVar;
  }

  // Exact type match only: asking for Int yields no Int64 variables; on-variables are always
  // excluded, and with Write set so is everything writable() refuses.
  std::vector<int> varsOf(const Ctx &C, Ty T, bool Write) const
  {
    std::vector<int> Out;
    for (int V : C.visible)
      if (P.vars[V].t == T && (!Write || writable(V)) && P.vars[V].kind != VK::OnVar)
        Out.push_back(V);
    return Out;
  }

  // A loop counter or flag of this code: reserved while its loop runs.
  int newLocal(Ctx &C, Ty T, const QString &Prefix)
  {
    // The main block has no locals, so its loop counter becomes a global; it joins P.globals too,
    // though routines, all made earlier, never see it.
    if (C.routine < 0) {
      const int V = addVar(Prefix, T, VK::Global, -1);
      P.globals.push_back(V);
      C.visible.push_back(V);
      return V;
    }
    // Inside a routine the counter is a local of that routine, visible from here on until retire
    // removes it.
    const int V = addVar(Prefix, T, VK::Local, C.routine);
    P.routines[C.routine].locals.push_back(V);
    C.visible.push_back(V);
    return V;
  }

  // ----- routines ---------------------------------------------------------------------
  void makeRoutine(int Parent)
  {
    // R is fixed first, since nested routines made below append to P.routines after it.
    const int R = int(P.routines.size());
    P.routines.emplace_back();
    // Writes gets a slot at the same index, empty until computeWrites(R) at the end; a recursive
    // self-call looked at in between sees that empty set.
    Writes.emplace_back();
    {
      // The reference lives only in this block: makeRoutine for nested routines grows P.routines
      // and would leave it dangling, so all later code indexes P.routines[R] again.
      Routine &F = P.routines[R];
      F.parent = Parent;
      // Top-level routines are named R<index>, nested ones N<index>, e.g. R0, R1, N2.
      F.name = (Parent < 0 ? QStringLiteral("R") : QStringLiteral("N")) + QString::number(R);
      // Two Void entries out of eight: a procedure one time in four.
      static const std::vector<Ty> Results = {Ty::Void, Ty::Void, Ty::Int, Ty::I64, Ty::Bool, Ty::Str, Ty::Char, Ty::Dbl};
      F.result = oneOf(Results);
      // One routine in five is recursive and gets the depth parameter and guard below.
      F.recursive = chance(20);
    }
    // Parameters are variables of kind Param owned by R, kept in declaration order in params.
    auto add = [&](Ty T, PM Mode) {
      const int V = addVar(QStringLiteral("P"), T, VK::Param, R);
      P.vars[V].mode = Mode;
      P.routines[R].params.push_back(V);
      return V;
    };
    // A recursive routine's first parameter is always its Integer depth, passed by value.
    if (P.routines[R].recursive)
      add(Ty::Int, PM::Value);
    const int NParams = pick(0, 4);
    for (int I = 0; I < NParams; ++I) {
      // Mode 0-5 gives a scalar by value, 6-7 a var parameter and 8-9 a const one, both of any
      // variable type; e.g. Mode 7 may give a var array parameter.
      const int Mode = pick(0, 9);
      add(Mode < 6 ? scalarType() : anyVarType(), Mode < 6 ? PM::Value : Mode < 8 ? PM::Var : PM::Const);
    }
    // default values for some trailing value parameters
    for (int K = int(P.routines[R].params.size()) - 1; K >= (P.routines[R].recursive ? 1 : 0); --K) {
      // Walking back from the last parameter, defaults are added until the first one that is not
      // an Integer or string value parameter or loses the 30% draw, so only a trailing run has
      // defaults; the depth parameter is never given one.
      Var &D = P.vars[P.routines[R].params[size_t(K)]];
      if (D.mode != PM::Value || (D.t != Ty::Int && D.t != Ty::Str) || !chance(30))
        break;
      // Integer defaults lie from -2 to 9; string defaults are one fixed text.
      D.def = D.t == Ty::Int ? intLit(Ty::Int, pick(-2, 9)) : strLit(QStringLiteral("def"));
    }
    if (P.routines[R].result != Ty::Void) {
      // The result variable is renamed Result from its numbered name, so the body writes it under
      // that name.
      P.routines[R].resultVar = addVar(QStringLiteral("Result"), P.routines[R].result, VK::Result, R);
      P.vars[P.routines[R].resultVar].name = QStringLiteral("Result");
    }
    if (P.routines[R].recursive)
      P.vars[P.routines[R].params[0]].reserved = true;   // the depth changes only by the calls
    // 0 to 4 locals of any variable type.
    const int NLocals = pick(0, 4);
    for (int I = 0; I < NLocals; ++I) {
      const int V = addVar(QStringLiteral("L"), anyVarType(), VK::Local, R);
      P.routines[R].locals.push_back(V);
    }

    Ctx C;
    C.routine = R;
    // Visible to the body: globals, then the parent's variables for a nested routine, then its own
    // parameters, Result and locals.
    C.visible = P.globals;
    // A nested routine also sees its parent's parameters and locals, but not the parent's Result;
    // reserved locals of the parent are already left out by visibleIn.
    if (Parent >= 0)
      for (int V : visibleIn(Parent))
        if (P.vars[V].kind != VK::Result)
          C.visible.push_back(V);
    for (int V : P.routines[R].params)
      C.visible.push_back(V);
    if (P.routines[R].resultVar >= 0)
      C.visible.push_back(P.routines[R].resultVar);
    for (int V : P.routines[R].locals)
      C.visible.push_back(V);
    // a Variant local holds its kind from the start
    Block Init;
    // Init runs first in the body, so every Variant local has its kind before any other statement
    // reads it.
    for (int V : P.routines[R].locals)
      if (P.vars[V].t == Ty::VarI || P.vars[V].t == Ty::VarS)
        Init.push_back(assign(var(V), P.vars[V].t == Ty::VarI ? intLit(Ty::Int, pick(-5, 5)) : strLit(QStringLiteral("w"))));

    // routines declared inside this one, made before its body so their effects are known
    if (Parent < 0 && chance(25)) {
      // Only top-level routines nest, so nesting is one level deep; N is the index the next
      // makeRoutine call will take.
      const int NNested = pick(1, 2);
      for (int I = 0; I < NNested; ++I) {
        const int N = int(P.routines.size());
        P.routines[R].nested.push_back(N);
        makeRoutine(R);
      }
    }
    // Callable from here: earlier top-level routines other than this routine's own parent, then
    // its own nested ones; later top-level routines don't exist yet and have no known effects.
    for (int K = 0; K < R; ++K)
      if (P.routines[K].parent < 0 && K != Parent)
        C.callable.push_back(K);
    for (int N : P.routines[R].nested)
      C.callable.push_back(N);
    // A nested routine keeps only routines whose index is below its parent's, e.g. for N3 under R2
    // that is R0 and R1.
    if (Parent >= 0)
      C.callable.erase(std::remove_if(C.callable.begin(), C.callable.end(), [&](int K) { return K >= Parent; }),
                       C.callable.end());

    // The body starts with the Variant initialisations so they run before any read.
    Block Body = Init;
    if (P.routines[R].recursive) {
      // the depth is tested first
      auto S = std::make_shared<Stmt>();
      S->k = SK::If;
      // Guard: if the depth is <= 0 then Exit, with a literal of the result type in a function;
      // since self-calls pass a smaller depth (see call), every chain of recursive calls ends.
      S->value = binary(QStringLiteral("<="), var(P.routines[R].params[0]), intLit(Ty::Int, 0), Ty::Bool);
      auto E = std::make_shared<Stmt>();
      E->k = SK::Exit;
      if (P.routines[R].result != Ty::Void)
        E->value = literal(P.routines[R].result);
      S->body.push_back(E);
      Body.push_back(S);
    } else if (Init.empty() && chance(50)) {
      // the shapes that once crashed the compiler: if/while on a bare Boolean first
      if (StmtP S = bareBooleanFirst(C))
        Body.insert(Body.begin(), S);
    }
    // 1 to 6 statements follow the opening ones, at nesting depth 0.
    Block Rest = block(C, pick(1, 6), 0);
    Body.insert(Body.end(), Rest.begin(), Rest.end());
    if (P.routines[R].result != Ty::Void && chance(60)) {
      // the result by the routine's name, Result or Exit(value)
      const int Style = pick(0, 2);
      StmtP S = std::make_shared<Stmt>();
      // The value expression gets a depth budget of 2.
      ExprP V = expr(C, P.routines[R].result, 2);
      if (Style == 2) {
        S->k = SK::Exit;
        S->value = V;
      } else {
        ExprP T = var(P.routines[R].resultVar);
        if (Style == 0)
          T->text = P.routines[R].name;   // the routine's own name stands for Result
        S = assign(T, V);
      }
      // A result statement whose value reads what its calls change is dropped, not retried.
      if (!conflicts(S))
        Body.push_back(S);
    }
    P.routines[R].body = Body;
    // Writes[R] is filled only now, once the whole body exists; routines made later and the main
    // block see the complete set.
    computeWrites(R);
  }

  std::vector<int> visibleIn(int R) const
  {
    // What a nested routine inherits from R: parameters, the result variable (removed again by
    // makeRoutine) and locals not reserved at this moment.
    std::vector<int> Out = P.routines[R].params;
    if (P.routines[R].resultVar >= 0)
      Out.push_back(P.routines[R].resultVar);
    for (int V : P.routines[R].locals)
      if (!P.vars[V].reserved)
        Out.push_back(V);
    return Out;
  }

  StmtP bareBooleanFirst(Ctx &C)
  {
    // Only Boolean variables of this routine itself (parameters, locals, Result), never globals or
    // a parent's.
    std::vector<int> Flags;
    for (int V : C.visible)
      if (P.vars[V].t == Ty::Bool && P.vars[V].routine == C.routine && P.vars[V].kind != VK::OnVar)
        Flags.push_back(V);
    // With no such variable nothing is put in front of the body.
    if (Flags.empty())
      return nullptr;
    const int F = oneOf(Flags);
    auto S = std::make_shared<Stmt>();
    // A writable flag becomes a while loop 40% of the time; it is reserved during its body so no
    // statement or callee there may change it.
    if (writable(F) && chance(40)) {
      S->k = SK::While;
      S->var = F;
      P.vars[F].reserved = true;
      Ctx Inner = C;
      ++Inner.loops;
      S->body = block(Inner, pick(1, 3), 1);
      P.vars[F].reserved = false;
      return S;
    }
    // Otherwise an if on the bare variable, in parentheses 30% of the time, with one statement
    // and, 40% of the time, an else of one statement.
    S->k = SK::If;
    S->value = var(F);
    if (chance(30)) {
      auto Paren = std::make_shared<Expr>();
      Paren->k = EK::Paren;
      Paren->t = Ty::Bool;
      Paren->kids.push_back(S->value);
      S->value = Paren;
    }
    S->body = block(C, 1, 1);
    if (chance(40))
      S->other = block(C, 1, 1);
    // 30% of the time the if is wrapped in begin ... end, so the bare Boolean still comes first
    // but one level down.
    if (chance(30)) {
      // inside begin ... end
      auto B = std::make_shared<Stmt>();
      B->k = SK::Begin;
      B->body.push_back(S);
      return B;
    }
    return S;
  }

  // ----- effects ----------------------------------------------------------------------
  // Variables of frames other than R's own that R may change, its callees' included.
  void computeWrites(int R)
  {
    QSet<int> W;
    std::function<void(const Block &)> scanBlock;
    // own: a parameter, local or Result of R itself, whose changes stay in R's frame; globals and
    // other routines' variables (a parent's, seen by a nested routine) count as writes.
    auto own = [&](int V) { return P.vars[V].routine == R && P.vars[V].kind != VK::Global; };
    auto note = [&](int V) {
      if (!own(V))
        W.insert(V);
    };
    std::function<void(const ExprP &)> scanExpr = [&](const ExprP &E) {
      if (!E)
        return;
      // A call to another routine adds all that routine may change; a recursive self-call adds
      // nothing, since it can only change what R's body already changes.
      if (E->k == EK::Call && E->routine != R) {
        for (int V : Writes[size_t(E->routine)])
          note(V);
      }
      // Arguments for var parameters are changed by the call, e.g. F(G3) with a var first
      // parameter notes G3; arguments beyond the parameter list are not looked at.
      if (E->k == EK::Call)
        for (size_t K = 0; K < E->kids.size() && K < P.routines[E->routine].params.size(); ++K)
          if (P.vars[P.routines[E->routine].params[K]].mode == PM::Var)
            note(E->kids[K]->var);
      for (const ExprP &K : E->kids)
        scanExpr(K);
    };
    scanBlock = [&](const Block &B) {
      for (const StmtP &S : B) {
        // An assignment target counts by its base variable: writing G2[1] or G2.N notes G2.
        if (S->target)
          note(baseVar(S->target));
        // Loop counters and flags are written by their loops.
        if (S->var >= 0)
          note(S->var);
        scanExpr(S->target);
        scanExpr(S->value);
        scanExpr(S->limit);
        scanBlock(S->body);
        scanBlock(S->other);
        // Case labels and arm bodies are scanned as well, as are handler bodies below.
        for (const CaseArm &A : S->arms) {
          for (const auto &L : A.labels) {
            scanExpr(L.first);
            scanExpr(L.second);
          }
          scanBlock(A.body);
        }
        for (const Handler &H : S->handlers)
          scanBlock(H.body);
      }
    };
    scanBlock(P.routines[R].body);
    // Stored at R's index; the effects of nested routines called here were computed first, since
    // they were made before this body.
    Writes[size_t(R)] = W;
  }

  static int baseVar(const ExprP &E)
  {
    const Expr *X = E.get();
    // Strips indexing and field access down to the variable at the root; -1 when the root is not a
    // variable.
    while (X->k == EK::Index || X->k == EK::Field)
      X = X->kids[0].get();
    return X->k == EK::Var ? X->var : -1;
  }

  // What the statement's own expressions read, and what their calls may change.
  void readsAndEffects(const ExprP &E, QSet<int> &Reads, QSet<int> &Effects) const
  {
    if (!E)
      return;
    // Every variable named anywhere in the expression is a read, var arguments of calls included.
    if (E->k == EK::Var)
      Reads.insert(E->var);
    if (E->k == EK::Call) {
      // Uses the callee's Writes as they stand; for a routine calling itself these are still
      // empty.
      for (int V : Writes[size_t(E->routine)])
        Effects.insert(V);
      for (size_t K = 0; K < E->kids.size() && K < P.routines[E->routine].params.size(); ++K)
        if (P.vars[P.routines[E->routine].params[K]].mode == PM::Var)
          Effects.insert(E->kids[K]->var);
    }
    for (const ExprP &K : E->kids)
      readsAndEffects(K, Reads, Effects);
  }

  bool conflicts(const StmtP &S)
  {
    QSet<int> Reads, Effects;
    // Reads and effects come from the statement's own expressions only; statements in its blocks
    // were checked one by one when generated.
    readsAndEffects(S->target, Reads, Effects);
    readsAndEffects(S->value, Reads, Effects);
    readsAndEffects(S->limit, Reads, Effects);
    for (const CaseArm &A : S->arms)
      for (const auto &L : A.labels) {
        readsAndEffects(L.first, Reads, Effects);
        readsAndEffects(L.second, Reads, Effects);
      }
    // A loop reads its counter or flag on each pass, so a call in its bounds or condition may not
    // change it.
    if (S->k == SK::While || S->k == SK::Repeat || S->k == SK::For)
      Reads.insert(S->var);
    // a plain variable as the target is written after the value: no question of order
    if (S->k == SK::Assign && S->target->k == EK::Var) {
      // For X := F(...) only the value counts and the target X is no read, so e.g. G1 := R0() with
      // R0 writing G1 is kept.
      QSet<int> R2, E2;
      readsAndEffects(S->value, R2, E2);
      Reads = R2;
      Effects = E2;
    }
    // reserved variables (counters, flags, with records) change only by their own statement
    for (int V : Effects)
      if (P.vars[V].reserved)
        return true;
    // Any variable both read and changed by a call, e.g. G1 + R0() with R0 writing G1, rejects the
    // statement and counts one regeneration; the reserved case above rejects without counting.
    if (Reads.intersects(Effects)) {
      ++Regenerated;
      return true;
    }
    return false;
  }

  // ----- statements -------------------------------------------------------------------
  Block block(Ctx &C, int N, int Depth)
  {
    Block B;
    // stmt always returns a statement, so the block holds exactly N of them.
    for (int I = 0; I < N; ++I)
      if (StmtP S = stmt(C, Depth))
        B.push_back(S);
    return B;
  }

  StmtP stmt(Ctx &C, int Depth)
  {
    // Up to eight tries; a try fails when the chosen kind has nothing to work on (nullptr) or
    // conflicts() rejects it.
    for (int Attempt = 0; Attempt < 8; ++Attempt) {
      StmtP S = tryStmt(C, Depth);
      if (S && !conflicts(S))
        return S;
    }
    // After eight failures, a Print of an integer literal, which reads nothing and calls nothing,
    // so it cannot conflict.
    auto S = std::make_shared<Stmt>();
    S->k = SK::Print;
    S->value = literal(Ty::Int);
    return S;
  }

  StmtP print(Ctx &C)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::Print;
    // Arrays, dynamic arrays and records are never printed.
    static const std::vector<Ty> Printable = {Ty::Int, Ty::I64, Ty::Bool, Ty::Str, Ty::Char, Ty::Dbl, Ty::VarI, Ty::VarS, Ty::Set};
    S->value = expr(C, oneOf(Printable), 2);
    if (S->value->k == EK::SetOf) {
      // a constructor alone is an array, not a number: print a set variable's mask instead
      std::vector<int> Sets = varsOf(C, Ty::Set, false);
      // With a set variable in reach the constructor is added to it, giving a set expression;
      // otherwise an integer literal is printed.
      S->value = Sets.empty() ? literal(Ty::Int) : binary(QStringLiteral("+"), var(oneOf(Sets)), S->value, Ty::Set);
    }
    return S;
  }

  static StmtP assign(const ExprP &T, const ExprP &V)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::Assign;
    S->target = T;
    S->value = V;
    return S;
  }

  StmtP tryStmt(Ctx &C, int Depth)
  {
    // From depth 3 on only kinds 0 to 8 are drawn, none of which holds a block, so nesting stops
    // growing there.
    const bool Deep = Depth >= 3;
    // Below depth 3 there are 25 kinds, weighted by how many numbers each gets, e.g. print 3 of
    // 25, if 2 of 25.
    const int K = pick(0, Deep ? 8 : 24);
    switch (K) {
    case 0:
    case 1:
    case 2: return print(C);
    case 3:
    case 4:
    case 5: return assignment(C);
    case 6: return stringBuilding(C);
    case 7: return callStmt(C);
    case 8: return incDec(C);
    case 9:
    // An if with a full condition, one or two statements, and an else half the time.
    case 10: {
      auto S = std::make_shared<Stmt>();
      S->k = SK::If;
      S->value = condition(C);
      S->body = block(C, pick(1, 2), Depth + 1);
      if (chance(50))
        S->other = block(C, pick(1, 2), Depth + 1);
      return S;
    }
    case 11: return forLoop(C, Depth);
    case 12: return whileLoop(C, Depth);
    case 13: return repeatLoop(C, Depth);
    case 14: return caseStmt(C, Depth);
    case 15:
    case 16: return tryExcept(C, Depth);
    case 17: return tryFinally(C, Depth);
    case 18: {
      auto S = std::make_shared<Stmt>();
      S->k = SK::Raise;
      // The raised class is one of three, with a string message of depth 1.
      static const std::vector<QString> Classes = {QStringLiteral("Exception"), QStringLiteral("EConvertError"),
                                                   QStringLiteral("ERangeError")};
      S->cls = oneOf(Classes);
      S->value = expr(C, Ty::Str, 1);
      return S;
    }
    case 19: return jump(C);
    case 20: {
      auto S = std::make_shared<Stmt>();
      S->k = SK::Begin;
      S->body = block(C, pick(1, 3), Depth + 1);
      return S;
    }
    case 21: return withStmt(C, Depth);
    case 22: {
      // SetLength only on a writable dynamic array; the new length is 0 to 5, or an integer
      // expression 'and 3', which stays within 0 to 3.
      std::vector<int> Dyn = varsOf(C, Ty::Dyn, true);
      if (Dyn.empty())
        return nullptr;
      auto S = std::make_shared<Stmt>();
      S->k = SK::SetLength;
      S->target = var(oneOf(Dyn));
      S->value = chance(70) ? intLit(Ty::Int, pick(0, 5)) : binary(QStringLiteral("and"), expr(C, Ty::Int, 1), intLit(Ty::Int, 3), Ty::Int);
      return S;
    }
    case 23: {
      // Include or Exclude on a writable set variable, with an element kept within 0..31 by
      // setElement.
      std::vector<int> Sets = varsOf(C, Ty::Set, true);
      if (Sets.empty())
        return nullptr;
      auto S = std::make_shared<Stmt>();
      S->k = SK::Include;
      S->down = chance(40);
      S->target = var(oneOf(Sets));
      S->value = setElement(C);
      return S;
    }
    // Only draw 24 gets here: inside a handler or the plain except statements (handlerVar not -1)
    // half the time a bare raise;, otherwise an assignment.
    default: {
      if (C.handlerVar != -1 && chance(50)) {
        auto S = std::make_shared<Stmt>();
        S->k = SK::Reraise;
        return S;
      }
      return assignment(C);
    }
    }
  }

  StmtP jump(Ctx &C)
  {
    auto S = std::make_shared<Stmt>();
    // Nothing in a finally part or any block within it: Break, Continue and Exit are all refused
    // there.
    if (C.inFinally)
      return nullptr;
    // Within a loop, 70% of the time Break or Continue, half each.
    if (C.loops > 0 && chance(70)) {
      S->k = chance(50) ? SK::Break : SK::Continue;
      return S;
    }
    // In the main block Exit is kept only 10% of the time, since it ends the main block early.
    if (C.routine < 0 && !chance(10))
      return nullptr;
    S->k = SK::Exit;
    // In a function, Exit(value) 60% of the time; a plain Exit leaves Result as it is.
    if (C.routine >= 0 && P.routines[C.routine].result != Ty::Void && chance(60))
      S->value = expr(C, P.routines[C.routine].result, 2);
    return S;
  }

  // Types a value of T may be assigned from.
  Ty sourceType(Ty T)
  {
    // An Integer target takes an Int64 value one time in four, and an Int64 target an Integer one
    // likewise.
    switch (T) {
    case Ty::Int:
    case Ty::I64: return chance(75) ? T : (T == Ty::Int ? Ty::I64 : Ty::Int);
    case Ty::Str: return chance(80) ? Ty::Str : Ty::Char;
    case Ty::Dbl: return chance(75) ? Ty::Dbl : (chance(50) ? Ty::Int : Ty::I64);
    // A Variant target takes a Variant 60% of the time, else a plain value of the kind it holds.
    case Ty::VarI: return chance(60) ? Ty::VarI : (chance(70) ? Ty::Int : Ty::I64);
    case Ty::VarS: return chance(60) ? Ty::VarS : (chance(70) ? Ty::Str : Ty::Char);
    default: return T;
    }
  }

  StmtP assignment(Ctx &C)
  {
    // nullptr when nothing visible is writable; stmt then tries again.
    ExprP T = lvalue(C);
    if (!T)
      return nullptr;
    // The value has a type the target accepts and a depth budget of 3.
    return assign(T, expr(C, sourceType(T->t), 3));
  }

  // A variable, an element or a field that may be written.
  ExprP lvalue(Ctx &C, bool ScalarOnly = false)
  {
    // With ScalarOnly only variables isInteger accepts, or Char ones, are candidates, as Inc and
    // Dec need.
    std::vector<int> Vars;
    for (int V : C.visible)
      if (writable(V) && P.vars[V].kind != VK::OnVar && !(ScalarOnly && !isInteger(P.vars[V].t) && P.vars[V].t != Ty::Char))
        Vars.push_back(V);
    if (Vars.empty())
      return nullptr;
    const int V = oneOf(Vars);
    const Ty T = P.vars[V].t;
    // Arrays are indexed 70% of the time, dynamic arrays 60% (not with ScalarOnly), strings 25%
    // (giving a Char element), records take field N or S 70%; otherwise the whole variable.
    if (T == Ty::Arr && chance(70))
      return index(C, var(V), Ty::Int);
    if (T == Ty::Dyn && chance(60) && !ScalarOnly)
      return index(C, var(V), Ty::Str);
    if (T == Ty::Str && chance(25))
      return index(C, var(V), Ty::Char);
    if (T == Ty::Rec && chance(70))
      return field(var(V), chance(50) ? QStringLiteral("N") : QStringLiteral("S"));
    // A ScalarOnly pick that is neither Integer, Int64 nor Char yields nullptr, and incDec falls
    // back to an assignment.
    if (ScalarOnly && T != Ty::Int && T != Ty::I64 && T != Ty::Char)
      return nullptr;
    return var(V);
  }

  // s := s + a + b ...: the in-place append, with terms that may raise.
  StmtP stringBuilding(Ctx &C)
  {
    // Needs a writable string; without one a plain assignment is made instead.
    std::vector<int> Strs = varsOf(C, Ty::Str, true);
    if (Strs.empty())
      return assignment(C);
    const int S = oneOf(Strs);
    ExprP Sum = var(S);
    // 1 to 4 terms: one in six an IntToStr of an integer div, which raises on a zero divisor, one
    // in six a Char, the rest strings.
    const int Terms = pick(1, 4);
    for (int I = 0; I < Terms; ++I) {
      ExprP Term;
      switch (pick(0, 5)) {
      case 0: Term = builtin(QStringLiteral("IntToStr"), {binary(QStringLiteral("div"), expr(C, Ty::Int, 1), expr(C, Ty::Int, 1), Ty::Int)}, Ty::Str); break;
      case 1: Term = expr(C, Ty::Char, 2); break;
      default: Term = expr(C, Ty::Str, 2); break;
      }
      // Each term extends the left-leaning sum, e.g. ((s + a) + b).
      Sum = binary(QStringLiteral("+"), Sum, Term, Ty::Str);
    }
    // printed flat (s + a + b), as the append is written
    flatten(Sum);
    return assign(var(S), Sum);
  }

  static void flatten(const ExprP &Sum)
  {
    // the left operands of a left-leaning sum print without their own parentheses
    Expr *X = Sum.get();
    // Walks down the left operands, marking each + node bare until a node that is not a +; for ((s
    // + a) + b) both + nodes are marked and s stops the walk.
    while (X->k == EK::Binary && X->text == QLatin1String("+")) {
      X->bare = true;
      X = X->kids[0].get();
    }
  }

  StmtP callStmt(Ctx &C)
  {
    // Any callee qualifies, functions as well as procedures.
    std::vector<int> Procs;
    for (int R : callees(C))
      Procs.push_back(R);
    // With no callee a Print is made instead.
    if (Procs.empty())
      return print(C);
    auto S = std::make_shared<Stmt>();
    S->k = SK::Call;
    S->value = call(C, oneOf(Procs));
    // nullptr when call() found no argument for some parameter; stmt then tries again.
    return S->value ? S : nullptr;
  }

  std::vector<int> callees(const Ctx &C) const
  {
    std::vector<int> Out = C.callable;
    // A recursive routine may call itself; the shrinking depth argument ends the chain.
    if (C.routine >= 0 && P.routines[C.routine].recursive)
      Out.push_back(C.routine);
    // no callee may change a variable reserved around here
    Out.erase(std::remove_if(Out.begin(), Out.end(),
                             [&](int R) {
                               // Callees that may change any reserved variable are left out, e.g.
                               // inside a with on global record G2, no routine whose Writes hold
                               // G2 is callable.
                               for (int V : Writes[size_t(R)])
                                 if (P.vars[V].reserved)
                                   return true;
                               return false;
                             }),
              Out.end());
    return Out;
  }

  ExprP call(Ctx &C, int R, int Depth = 2)
  {
    const Routine &F = P.routines[R];
    auto E = std::make_shared<Expr>();
    E->k = EK::Call;
    E->t = F.result;
    E->routine = R;
    for (size_t K = 0; K < F.params.size(); ++K) {
      const Var &D = P.vars[F.params[K]];
      // e.g. inside R2 a self-call passes its depth minus 1 or 2; a call from anywhere else passes
      // a depth of 0 to 3.
      if (K == 0 && F.recursive) {
        // the depth: less than the caller's own when it is the routine itself
        if (R == C.routine)
          E->kids.push_back(binary(QStringLiteral("-"), var(F.params[0]), intLit(Ty::Int, pick(1, 2)), Ty::Int));
        else
          E->kids.push_back(intLit(Ty::Int, pick(0, 3)));
        continue;
      }
      // Defaults sit only on trailing parameters, so stopping at a defaulted one 40% of the time
      // leaves all the rest to their defaults.
      if (D.def && chance(40))
        break;   // the defaults of the rest
      // A var parameter needs a writable variable of exactly its type; with none, the whole call
      // is abandoned.
      if (D.mode == PM::Var) {
        std::vector<int> Vars = varsOf(C, D.t, true);
        if (Vars.empty())
          return nullptr;
        E->kids.push_back(var(oneOf(Vars)));
      } else {
        // A value or const argument is any expression of a type the parameter accepts, one level
        // shallower.
        ExprP A = expr(C, sourceType(D.t), Depth - 1);
        if (!A)
          return nullptr;   // no value of that type (an array or record) in reach
        E->kids.push_back(A);
      }
    }
    return E;
  }

  StmtP incDec(Ctx &C)
  {
    // When lvalue gives nothing usable the statement becomes an assignment instead.
    ExprP T = lvalue(C, true);
    if (!T || (T->t != Ty::Int && T->t != Ty::I64 && T->t != Ty::Char))
      return assignment(C);
    auto S = std::make_shared<Stmt>();
    S->k = SK::IncDec;
    S->down = chance(50);
    S->target = T;
    // Half the time an explicit step, Integer 80% of the time, Int64 otherwise.
    if (chance(50))
      S->value = expr(C, chance(80) ? Ty::Int : Ty::I64, 1);
    return S;
  }

  StmtP forLoop(Ctx &C, int Depth)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::For;
    // The counter is a fresh Integer variable, used by this loop only.
    S->var = newLocal(C, Ty::Int, QStringLiteral("I"));
    S->down = chance(35);
    auto bound = [&]() -> ExprP {
      // Bounds: e mod 4 (from -3 to 3), the Length of a visible string, or a literal from -2 to 5
      // (-1 to 4 when no string is visible).
      switch (pick(0, 5)) {
      case 0: return binary(QStringLiteral("mod"), expr(C, Ty::Int, 1), intLit(Ty::Int, 4), Ty::Int);
      case 1: {
        std::vector<int> Strs = varsOf(C, Ty::Str, false);
        if (!Strs.empty())
          return builtin(QStringLiteral("Length"), {var(oneOf(Strs))}, Ty::Int);
        return intLit(Ty::Int, pick(-1, 4));
      }
      default: return intLit(Ty::Int, pick(-2, 5));
      }
    };
    if (chance(10)) {
      // at the ends of the Integer range: the counter must not step past them
      const bool Top = chance(50);
      // Three passes either way: up from INT_MAX - 2 to INT_MAX, down from INT_MAX to INT_MAX - 2,
      // and likewise at INT_MIN; the last pass sits on the limit.
      S->value = intLit(Ty::Int, Top ? (S->down ? INT_MAX : INT_MAX - 2) : (S->down ? INT_MIN + 2 : INT_MIN));
      S->limit = intLit(Ty::Int, Top ? (S->down ? INT_MAX - 2 : INT_MAX) : (S->down ? INT_MIN : INT_MIN + 2));
    } else {
      S->value = bound();
      S->limit = bound();
    }
    // Reserved while the body is generated, so no statement or callee there may write the counter;
    // cleared before later code is made.
    P.vars[S->var].reserved = true;
    Ctx Inner = C;
    ++Inner.loops;
    S->body = block(Inner, pick(1, 3), Depth + 1);
    P.vars[S->var].reserved = false;
    retire(C, S->var);
    return S;
  }

  // A loop's own variable is read nowhere after its loop.
  void retire(Ctx &C, int V) { C.visible.erase(std::remove(C.visible.begin(), C.visible.end(), V), C.visible.end()); }

  StmtP whileLoop(Ctx &C, int Depth)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::While;
    // The loop runs on its own Integer counter C<n>, reserved until the body is done.
    S->var = newLocal(C, Ty::Int, QStringLiteral("C"));
    // count is drawn from 0 to 4 here, while repeatLoop draws from 1, its body running at least
    // once.
    S->count = pick(0, 4);
    P.vars[S->var].reserved = true;
    // An extra condition half the time, generated while the counter is reserved so no call in it
    // may change the counter.
    if (chance(50))
      S->value = condition(C);
    Ctx Inner = C;
    ++Inner.loops;
    S->body = block(Inner, pick(1, 3), Depth + 1);
    P.vars[S->var].reserved = false;
    retire(C, S->var);
    return S;
  }

  StmtP repeatLoop(Ctx &C, int Depth)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::Repeat;
    S->var = newLocal(C, Ty::Int, QStringLiteral("C"));
    S->count = pick(1, 4);
    P.vars[S->var].reserved = true;
    Ctx Inner = C;
    ++Inner.loops;
    S->body = block(Inner, pick(1, 3), Depth + 1);
    // The until condition is drawn after the body, in the outer context C with its loop count
    // unchanged.
    if (chance(50))
      S->value = condition(C);
    P.vars[S->var].reserved = false;
    retire(C, S->var);
    return S;
  }

  StmtP caseStmt(Ctx &C, int Depth)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::Case;
    // Selector kind: Integer, Char or string, one in three each.
    const int Kind = pick(0, 2);
    const Ty T = Kind == 0 ? Ty::Int : Kind == 1 ? Ty::Char : Ty::Str;
    S->value = expr(C, T == Ty::Str ? Ty::Str : T, 2);
    // A string case whose selector came out as a Char gets an empty string appended, giving a
    // string expression.
    if (T == Ty::Str && S->value->t == Ty::Char)
      S->value = binary(QStringLiteral("+"), S->value, strLit(QString()), Ty::Str);
    // labels: distinct values in ascending runs, some of them ranges
    std::vector<qint64> Pool;
    // Pool holds -3 to 12, sixteen values; 2 to 8 of them are kept and sorted, so labels are
    // distinct and ascending, e.g. {-1, 2, 7}.
    for (int V = -3; V <= 12; ++V)
      Pool.push_back(V);
    std::shuffle(Pool.begin(), Pool.end(), Rng);
    Pool.resize(size_t(pick(2, 8)));
    std::sort(Pool.begin(), Pool.end());
    // -3 maps to 'a' and 12 to 'p'; a Char case uses the letter, a string case the letter twice,
    // e.g. 0 gives 'd' or 'dd'.
    auto label = [&](qint64 V) -> ExprP {
      if (T == Ty::Int)
        return intLit(Ty::Int, V);
      static const QString Letters = QStringLiteral("abcdefghijklmnop");
      const QString L = Letters.mid(int(V + 3), 1);
      return T == Ty::Char ? charLit(L.at(0)) : strLit(L + L);
    };
    size_t I = 0;
    while (I < Pool.size()) {
      CaseArm A;
      const int NLabels = pick(1, 2);
      for (int L = 0; L < NLabels && I < Pool.size(); ++L) {
        // A range takes two neighbouring pool values, so its low end is below its high end and no
        // value is covered by two labels.
        if (I + 1 < Pool.size() && chance(30)) {
          A.labels.push_back({label(Pool[I]), label(Pool[I + 1])});
          I += 2;
        } else {
          A.labels.push_back({label(Pool[I]), nullptr});
          ++I;
        }
      }
      // Each arm gets one statement.
      A.body = block(C, 1, Depth + 1);
      S->arms.push_back(A);
    }
    if (chance(50))
      S->other = block(C, pick(1, 2), Depth + 1);
    return S;
  }

  StmtP tryExcept(Ctx &C, int Depth)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::TryExcept;
    S->body = block(C, pick(1, 3), Depth + 1);
    static const std::vector<QString> Classes = {QStringLiteral("Exception"), QStringLiteral("EDivByZero"),
                                                 QStringLiteral("ERangeError"), QStringLiteral("EConvertError"),
                                                 QStringLiteral("EInvalidOp"), QStringLiteral("EZeroDivide")};
    // 0 to 2 handlers.
    const int NHandlers = pick(0, 2);
    for (int H = 0; H < NHandlers; ++H) {
      Handler Hd;
      Hd.cls = oneOf(Classes);
      // Each handler has its own on-variable, of kind OnVar with no variable type, visible only
      // inside that handler.
      Hd.var = addVar(QStringLiteral("E"), Ty::Void, VK::OnVar, C.routine);
      Ctx Inner = C;
      Inner.visible.push_back(Hd.var);
      Inner.handlerVar = Hd.var;
      auto Show = std::make_shared<Stmt>();
      Show->k = SK::Print;
      Show->value = binary(QStringLiteral("+"), binary(QStringLiteral("+"), field(var(Hd.var), QStringLiteral("ClassName")), strLit(QStringLiteral(": ")), Ty::Str),
                           field(var(Hd.var), QStringLiteral("Message")), Ty::Str);
      // 70% of the time the handler shows the exception's class and message; otherwise, below
      // depth 3, one statement generated in the handler's context.
      Hd.body.push_back(chance(70) ? Show : (Depth < 3 ? stmt(Inner, Depth + 1) : Show));
      // A statement other than a Print is put after the Show half the time, inside begin ... end.
      if (Hd.body[0]->k != SK::Print && chance(50)) {
        auto B = std::make_shared<Stmt>();
        B->k = SK::Begin;
        B->body = {Show, Hd.body[0]};
        Hd.body = {B};
      }
      S->handlers.push_back(Hd);
      // A handler for Exception ends the list, as any later handler could never be reached.
      if (Hd.cls == QLatin1String("Exception"))
        break;
    }
    // With no handlers S->other is always filled, so the except part is never empty; with handlers
    // it is added 30% of the time.
    if (S->handlers.empty() || chance(30)) {
      Ctx Inner = C;
      Inner.handlerVar = -2;   // raise; re-raises; no on-variable
      S->other = block(Inner, pick(1, 2), Depth + 1);
    }
    return S;
  }

  StmtP tryFinally(Ctx &C, int Depth)
  {
    auto S = std::make_shared<Stmt>();
    S->k = SK::TryFinally;
    S->body = block(C, pick(1, 3), Depth + 1);
    Ctx Inner = C;
    // The flag is copied into every block nested in the finally part, so jump() refuses Break,
    // Continue and Exit at any depth there.
    Inner.inFinally = true;
    S->other = block(Inner, pick(1, 2), Depth + 1);
    return S;
  }

  StmtP withStmt(Ctx &C, int Depth)
  {
    // No with inside another with; leaf and the field statement below rely on a single withVar.
    if (C.withVar >= 0)
      return nullptr;
    std::vector<int> Recs = varsOf(C, Ty::Rec, true);
    if (Recs.empty())
      return nullptr;
    auto S = std::make_shared<Stmt>();
    S->k = SK::With;
    S->target = var(oneOf(Recs));
    Ctx Inner = C;
    Inner.withVar = S->target->var;
    // The record is reserved during the body: no statement there writes it, nor any callee that
    // may change it.
    P.vars[Inner.withVar].reserved = true;
    S->body = block(Inner, pick(1, 2), Depth + 1);
    P.vars[Inner.withVar].reserved = false;
    // the fields of the record are written by name alone inside
    auto Sw = std::make_shared<Stmt>();
    // One statement naming a field bare, either a Print of it or an assignment to it.
    Sw->k = pick(0, 1) ? SK::Print : SK::Assign;
    const QString F = chance(50) ? QStringLiteral("N") : QStringLiteral("S");
    ExprP Fld = field(var(Inner.withVar), F);
    Fld->bare = true;
    if (Sw->k == SK::Print)
      Sw->value = Fld;
    else {
      Sw->target = Fld;
      Sw->value = expr(Inner, F == QLatin1String("N") ? Ty::Int : Ty::Str, 2);
    }
    // Inserted at a random place among the body's statements (0 to size) unless it conflicts.
    if (!conflicts(Sw))
      S->body.insert(S->body.begin() + pick(0, int(S->body.size())), Sw);
    return S;
  }

  // ----- expressions ------------------------------------------------------------------
  ExprP condition(Ctx &C)
  {
    // A bare Boolean variable 25% of the time when one is visible, else a full Boolean expression
    // of depth 3.
    std::vector<int> Bools = varsOf(C, Ty::Bool, false);
    if (!Bools.empty() && chance(25))
      return var(oneOf(Bools));
    return expr(C, Ty::Bool, 3);
  }

  ExprP var(int V) const
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::Var;
    E->var = V;
    // The expression takes the variable's declared type.
    E->t = P.vars[V].t;
    return E;
  }

  static ExprP field(const ExprP &Base, const QString &Name)
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::Field;
    E->text = Name;
    // Field N is Integer and every other name string, so ClassName and Message of an on-variable
    // come out as string.
    E->t = Name == QLatin1String("N") ? Ty::Int : Ty::Str;
    E->kids.push_back(Base);
    return E;
  }

  ExprP index(Ctx &C, const ExprP &Base, Ty ElemType)
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::Index;
    E->t = ElemType;
    E->kids.push_back(Base);
    ExprP I;
    // Low bound: ArrLow for a static array, 0 for a dynamic one, 1 for a string.
    const int Lo = Base->t == Ty::Arr ? ArrLow : Base->t == Ty::Dyn ? 0 : 1;
    // 60% a literal from the low bound to 3 above it; of the rest, 60% (e and 3) + low, also
    // within those four; else any Integer or Int64 expression, which may fall outside.
    if (chance(60))
      I = intLit(Ty::Int, Lo + pick(0, 3));
    else if (chance(60))
      I = binary(QStringLiteral("+"), binary(QStringLiteral("and"), expr(C, Ty::Int, 1), intLit(Ty::Int, 3), Ty::Int),
                 intLit(Ty::Int, Lo), Ty::Int);
    else
      I = expr(C, chance(80) ? Ty::Int : Ty::I64, 1);
    E->kids.push_back(I);
    return E;
  }

  static ExprP binary(const QString &Op, const ExprP &L, const ExprP &R, Ty T)
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::Binary;
    E->text = Op;
    E->t = T;
    E->kids = {L, R};
    return E;
  }

  static ExprP builtin(const QString &Name, std::vector<ExprP> Args, Ty T)
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::Builtin;
    E->text = Name;
    E->t = T;
    E->kids = std::move(Args);
    return E;
  }

  static ExprP intLit(Ty T, qint64 V)
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::Int;
    E->t = T;
    E->ival = V;
    if (T == Ty::Int) {
      // Integer text: INT_MIN as Low(Integer), negatives in parentheses, e.g. -7 as (-7).
      E->text = V == INT_MIN ? QStringLiteral("Low(Integer)") : V < 0 ? QStringLiteral("(-%1)").arg(-V) : QString::number(V);
    } else if (V == LLONG_MIN) {
      // The Int64 limits go by name; LLONG_MIN is handled before the branches that negate V, so -V
      // never overflows.
      E->text = QStringLiteral("Low(Int64)");
    } else if (V == LLONG_MAX) {
      E->text = QStringLiteral("High(Int64)");
    } else if (V >= INT_MIN && V <= INT_MAX) {
      // Within the Integer range the value is wrapped, e.g. Int64(5) or Int64(-5), so the literal
      // is an Int64 and not an Integer.
      E->text = QStringLiteral("Int64(%1)").arg(V);
    } else {
      E->text = V < 0 ? QStringLiteral("(-%1)").arg(-V) : QString::number(V);
    }
    return E;
  }

  static ExprP strLit(const QString &S)
  {
    auto E = std::make_shared<Expr>();
    // A one-character text becomes a Char literal, any other length, empty included, a string
    // literal.
    E->k = S.size() == 1 ? EK::Char : EK::Str;
    E->t = S.size() == 1 ? Ty::Char : Ty::Str;
    E->sval = S;
    return E;
  }
  static ExprP charLit(QChar C) { return strLit(QString(C)); }

  ExprP dblLit()
  {
    static const std::vector<QString> Special = {QStringLiteral("0.1"), QStringLiteral("1.0E300"),
                                                 QStringLiteral("2.5E-300"), QStringLiteral("123456789.125")};
    // 15% one of four fixed texts; otherwise a quarter step from -10 to 10 with two decimals, e.g.
    // pick -7 gives -1.75.
    const QString Text = chance(15) ? oneOf(Special) : QString::number(pick(-40, 40) / 4.0, 'f', 2);
    auto E = std::make_shared<Expr>();
    E->k = EK::Dbl;
    E->t = Ty::Dbl;
    E->dval = Text.toDouble();
    // Negative values are written in parentheses, e.g. (-1.75); dval holds the parsed number.
    E->text = E->dval < 0 ? QStringLiteral("(%1)").arg(Text) : Text;
    return E;
  }

  ExprP literal(Ty T)
  {
    switch (T) {
    case Ty::Int: {
      // 70% boundary and round values, otherwise -50 to 50.
      static const std::vector<qint64> Ints = {0, 1, -1, 2, 3, 7, 10, 100, 255, 1000, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 65536};
      return intLit(Ty::Int, chance(70) ? oneOf(Ints) : pick(-50, 50));
    }
    case Ty::I64: {
      static const std::vector<qint64> Ints = {qint64(INT_MAX) + 1, qint64(INT_MIN) - 1, LLONG_MAX, LLONG_MIN, qint64(1) << 32,
                                               -(qint64(1) << 40), 0, -1, 3};
      // Values near or past the Integer limits, the Int64 limits, and a few small ones.
      return intLit(Ty::I64, oneOf(Ints));
    }
    case Ty::Bool: {
      auto E = std::make_shared<Expr>();
      E->k = EK::Bool;
      E->t = Ty::Bool;
      E->bval = chance(50);
      return E;
    }
    case Ty::Str: {
      static const std::vector<QString> Strs = {QString(), QStringLiteral("ab"), QStringLiteral("hello"),
                                                QStringLiteral("it's"), QString::fromUtf8("\u00dcn\u00efc\u00f6de \u20ac"),
                                                QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                                                QString::fromUtf8("\U0001F600x"), QStringLiteral("12"), QStringLiteral("Zz")};
      // The empty string, a quote, an embedded zero character and non-ASCII text are among the
      // choices.
      return strLit(oneOf(Strs));
    }
    case Ty::Char: {
      // A quote, the zero character and high code units are among the choices.
      static const std::vector<QChar> Chars = {QLatin1Char('a'), QLatin1Char('Z'), QLatin1Char('\''), QChar(0),
                                               QChar(0xFF), QChar(0x20AC), QLatin1Char('5'), QChar(0xFFFF)};
      return charLit(oneOf(Chars));
    }
    case Ty::Dbl: return dblLit();
    case Ty::Set: return setLit();
    // nullptr for every other type.
    default: return nullptr;
    }
  }

  ExprP setLit()
  {
    auto E = std::make_shared<Expr>();
    E->k = EK::SetOf;
    E->t = Ty::Set;
    // 0 to 3 elements, each within 0..31; N = 0 gives a constructor with no elements.
    const int N = pick(0, 3);
    for (int I = 0; I < N; ++I) {
      if (chance(25)) {
        // 25% a range Lo..Hi with Hi from Lo - 1 to 31, so a range such as 5..4 holds nothing.
        const int Lo = pick(0, 31);
        E->kids.push_back(binary(QStringLiteral(".."), intLit(Ty::Int, Lo), intLit(Ty::Int, pick(Lo - 1, 31)), Ty::Int));
      } else {
        E->kids.push_back(intLit(Ty::Int, pick(0, 31)));
      }
    }
    return E;
  }

  ExprP setElement(Ctx &C)
  {
    if (chance(50))
      return intLit(Ty::Int, pick(0, 31));
    // 'and 31' keeps any integer within 0..31, e.g. -1 and 31 = 31.
    return binary(QStringLiteral("and"), expr(C, Ty::Int, 1), intLit(Ty::Int, 31), Ty::Int);
  }

  // A function of result T that this code may call, if any.
  ExprP callOf(Ctx &C, Ty T, int Depth)
  {
    // Only callees whose result is exactly T; with none, nullptr and the caller falls through to
    // other forms.
    std::vector<int> Fs;
    for (int R : callees(C))
      if (P.routines[R].result == T)
        Fs.push_back(R);
    if (Fs.empty())
      return nullptr;
    return call(C, oneOf(Fs), Depth);
  }

  ExprP expr(Ctx &C, Ty T, int Depth)
  {
    // A leaf at depth 0, and 25% of the time at any depth, so every tree ends.
    if (Depth <= 0 || chance(25))
      return leaf(C, T);
    switch (T) {
    case Ty::Int:
    case Ty::I64: return integerExpr(C, T, Depth);
    case Ty::Bool: return boolExpr(C, Depth);
    case Ty::Str: return strExpr(C, Depth);
    case Ty::Char: return charExpr(C, Depth);
    case Ty::Dbl: return dblExpr(C, Depth);
    case Ty::VarI:
    case Ty::VarS: return variantExpr(C, T, Depth);
    case Ty::Set: {
      // [a] + [b] has no set operand to take its type from: one side is a set expression
      static const std::vector<QString> Ops = {QStringLiteral("+"), QStringLiteral("*"), QStringLiteral("-")};
      ExprP L = expr(C, Ty::Set, Depth - 1);
      // A bare constructor on the left is returned alone rather than combined with another
      // constructor.
      if (L->k == EK::SetOf)
        return L;
      return binary(oneOf(Ops), L, chance(50) ? setLit() : expr(C, Ty::Set, Depth - 1), Ty::Set);
    }
    default: return leaf(C, T);
    }
  }

  ExprP leaf(Ctx &C, Ty T)
  {
    std::vector<int> Vars = varsOf(C, T, false);
    // Inside a with, 30% of Integer and string leaves are the bare field N or S.
    if (C.withVar >= 0 && (T == Ty::Int || T == Ty::Str) && chance(30)) {
      ExprP F = field(var(C.withVar), T == Ty::Int ? QStringLiteral("N") : QStringLiteral("S"));
      F->bare = true;
      return F;
    }
    // A variable 60% of the time, and always for Variant, array, record and dynamic-array types
    // when one is visible.
    if (!Vars.empty() && (chance(60) || T == Ty::VarI || T == Ty::VarS || T == Ty::Arr || T == Ty::Dyn || T == Ty::Rec))
      return var(oneOf(Vars));
    switch (T) {
    // Without a Variant variable the leaf is a plain Integer or string literal of type Int or Str,
    // not the Variant type requested; variantExpr reads the actual types.
    case Ty::VarI: return intLit(Ty::Int, pick(-5, 5));
    case Ty::VarS: return strLit(QStringLiteral("vs"));
    default: return literal(T);
    }
  }

  // An integer at or next to a limit, or a variable (which may hold one).
  ExprP edge(Ctx &C, Ty T)
  {
    // 40% a visible variable of type T; otherwise a limit or its neighbour, e.g. INT_MAX - 1 or
    // qint64(INT_MAX) + 1.
    std::vector<int> Vars = varsOf(C, T, false);
    if (!Vars.empty() && chance(40))
      return var(oneOf(Vars));
    static const std::vector<qint64> Int = {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, -1, 0, 1};
    static const std::vector<qint64> Wide = {LLONG_MIN, LLONG_MAX, LLONG_MIN + 1, LLONG_MAX - 1, qint64(INT_MAX) + 1,
                                             qint64(INT_MIN) - 1, -1, 0};
    return intLit(T, oneOf(T == Ty::Int ? Int : Wide));
  }

  ExprP integerExpr(Ctx &C, Ty T, int Depth)
  {
    // Draws 13 and 14, two in fifteen, go to limit arithmetic.
    const int K = pick(0, 14);
    if (K >= 13) {
      // arithmetic at the limits: negation, div and mod by -1, steps past the ends
      auto E = std::make_shared<Expr>();
      switch (pick(0, 4)) {
      case 0:
        E->k = EK::Unary;
        E->text = QStringLiteral("-");
        E->t = T;
        E->kids.push_back(edge(C, T));
        return E;
      // x div -1 or x mod -1 with x at or near a limit, e.g. Low(Integer) div -1.
      case 1: return binary(chance(70) ? QStringLiteral("div") : QStringLiteral("mod"), edge(C, T), intLit(T, -1), T);
      case 2: return binary(chance(50) ? QStringLiteral("+") : QStringLiteral("-"), edge(C, T), edge(C, T), T);
      case 3: return binary(QStringLiteral("*"), edge(C, T), intLit(Ty::Int, chance(50) ? -1 : 2), T);
      // Shift counts 0 to 65 reach past the width of Int64.
      default: return binary(chance(50) ? QStringLiteral("shl") : QStringLiteral("shr"), edge(C, T), intLit(Ty::Int, pick(0, 65)), T);
      }
    }
    auto operand = [&](bool Wide) { return expr(C, Wide ? Ty::I64 : Ty::Int, Depth - 1); };
    switch (K) {
    case 0:
    case 1:
    case 2:
    case 3: {
      static const std::vector<QString> Ops = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
                                               QStringLiteral("div"), QStringLiteral("mod"), QStringLiteral("and"),
                                               QStringLiteral("or"), QStringLiteral("xor"), QStringLiteral("shl"),
                                               QStringLiteral("shr")};
      // an Int64 result needs an Int64 operand
      const bool WideL = T == Ty::I64 && chance(70);
      // An Int64 result keeps at least one Int64 operand: if the left is Integer (30%), the right
      // is always Int64; otherwise the right is Int64 40% of the time.
      const bool WideR = T == Ty::I64 && (!WideL || chance(40));
      return binary(oneOf(Ops), operand(WideL), operand(WideR), T);
    }
    case 4: {
      auto E = std::make_shared<Expr>();
      E->k = EK::Unary;
      // Unary minus 70% of the time, else bitwise not.
      E->text = chance(70) ? QStringLiteral("-") : QStringLiteral("not");
      E->t = T;
      E->kids.push_back(expr(C, T, Depth - 1));
      return E;
    }
    case 5:
      // Int64 via Trunc or Round of a Double, Integer via Length of a string.
      if (T == Ty::I64)
        return builtin(chance(50) ? QStringLiteral("Trunc") : QStringLiteral("Round"), {expr(C, Ty::Dbl, Depth - 1)}, Ty::I64);
      return builtin(QStringLiteral("Length"), {expr(C, Ty::Str, Depth - 1)}, Ty::Int);
    case 6:
      if (T == Ty::Int)
        return builtin(QStringLiteral("Ord"), {expr(C, Ty::Char, Depth - 1)}, Ty::Int);
      // Cases 6, 7, 9 and 10 have no Int64 form; any case that finds nothing breaks to a leaf at
      // the end.
      break;
    case 7:
      // Pos with a shallow first argument of depth 1.
      if (T == Ty::Int)
        return builtin(QStringLiteral("Pos"), {expr(C, Ty::Str, 1), expr(C, Ty::Str, Depth - 1)}, Ty::Int);
      break;
    case 8:
      if (ExprP E = callOf(C, T, Depth - 1))
        return E;
      break;
    case 9:
      if (T == Ty::Int) {
        // An element of a static array 70% of the time, otherwise its High or Low.
        std::vector<int> Arrs = varsOf(C, Ty::Arr, false);
        if (!Arrs.empty())
          return chance(70) ? index(C, var(oneOf(Arrs)), Ty::Int)
                            : builtin(chance(50) ? QStringLiteral("High") : QStringLiteral("Low"), {var(oneOf(Arrs))}, Ty::Int);
        // With no static array, High or Length of a dynamic one; with neither, a leaf.
        std::vector<int> Dyns = varsOf(C, Ty::Dyn, false);
        if (!Dyns.empty())
          return builtin(chance(50) ? QStringLiteral("High") : QStringLiteral("Length"), {var(oneOf(Dyns))}, Ty::Int);
      }
      break;
    case 10:
      if (T == Ty::Int) {
        std::vector<int> Recs = varsOf(C, Ty::Rec, false);
        if (!Recs.empty())
          return field(var(oneOf(Recs)), QStringLiteral("N"));
      }
      break;
    default: break;
    }
    return leaf(C, T);
  }

  ExprP boolExpr(Ctx &C, int Depth)
  {
    const int K = pick(0, 9);
    switch (K) {
    case 0:
    case 1:
    case 2:
    case 3: {
      static const std::vector<QString> Cmp = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                               QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">=")};
      static const std::vector<Ty> Types = {Ty::Int, Ty::Int, Ty::I64, Ty::Str, Ty::Char, Ty::Bool, Ty::Dbl, Ty::VarI, Ty::VarS};
      // Comparison of two values; the right side's type may differ from the left, e.g. Int against
      // I64, Str against Char, Dbl against Int, a Variant against its plain type.
      const Ty T = oneOf(Types);
      Ty R = T;
      if (T == Ty::Int || T == Ty::I64)
        R = chance(70) ? T : (T == Ty::Int ? Ty::I64 : Ty::Int);
      else if (T == Ty::Str)
        R = chance(70) ? Ty::Str : Ty::Char;
      else if (T == Ty::Dbl)
        R = chance(70) ? Ty::Dbl : Ty::Int;
      else if (T == Ty::VarI)
        R = chance(50) ? Ty::VarI : Ty::Int;
      else if (T == Ty::VarS)
        R = chance(50) ? Ty::VarS : Ty::Str;
      return binary(oneOf(Cmp), expr(C, T, Depth - 1), expr(C, R, Depth - 1), Ty::Bool);
    }
    case 4:
    // and or or of two Boolean operands.
    case 5: return binary(chance(50) ? QStringLiteral("and") : QStringLiteral("or"), expr(C, Ty::Bool, Depth - 1),
                          expr(C, Ty::Bool, Depth - 1), Ty::Bool);
    case 6: {
      if (chance(50))
        return binary(QStringLiteral("xor"), expr(C, Ty::Bool, Depth - 1), expr(C, Ty::Bool, Depth - 1), Ty::Bool);
      auto E = std::make_shared<Expr>();
      E->k = EK::Unary;
      E->text = QStringLiteral("not");
      E->t = Ty::Bool;
      E->kids.push_back(expr(C, Ty::Bool, Depth - 1));
      return E;
    }
    case 7: {
      // in: the element comes from setElement, within 0..31.
      ExprP S = chance(50) ? expr(C, Ty::Set, 1) : setLit();
      return binary(QStringLiteral("in"), setElement(C), S, Ty::Bool);
    }
    case 8:
      if (ExprP E = callOf(C, Ty::Bool, Depth - 1))
        return E;
      // With no Boolean function callable, the default case runs.
      [[fallthrough]];
    default: {
      // Compares a set variable with a set expression by = or <>; with no set variable, a Boolean
      // leaf.
      std::vector<int> Sets = varsOf(C, Ty::Set, false);
      if (!Sets.empty())
        return binary(chance(50) ? QStringLiteral("=") : QStringLiteral("<>"), var(oneOf(Sets)), expr(C, Ty::Set, 1), Ty::Bool);
      return leaf(C, Ty::Bool);
    }
    }
  }

  ExprP strExpr(Ctx &C, int Depth)
  {
    switch (pick(0, 9)) {
    case 0:
    case 1:
    // Concatenation of two operands, each a string 70% of the time, otherwise a Char.
    case 2: return binary(QStringLiteral("+"), expr(C, chance(70) ? Ty::Str : Ty::Char, Depth - 1),
                          expr(C, chance(70) ? Ty::Str : Ty::Char, Depth - 1), Ty::Str);
    // Copy with shallow Integer position and count of depth 1, which may be out of range or
    // negative.
    case 3: return builtin(QStringLiteral("Copy"), {expr(C, Ty::Str, Depth - 1), expr(C, Ty::Int, 1), expr(C, Ty::Int, 1)}, Ty::Str);
    case 4: return builtin(QStringLiteral("IntToStr"), {expr(C, chance(70) ? Ty::Int : Ty::I64, Depth - 1)}, Ty::Str);
    case 5:
      if (ExprP E = callOf(C, Ty::Str, Depth - 1))
        return E;
      break;
    case 6: {
      std::vector<int> Dyns = varsOf(C, Ty::Dyn, false);
      if (!Dyns.empty())
        return index(C, var(oneOf(Dyns)), Ty::Str);
      std::vector<int> Recs = varsOf(C, Ty::Rec, false);
      if (!Recs.empty())
        return field(var(oneOf(Recs)), QStringLiteral("S"));
      break;
    }
    default: break;
    }
    return leaf(C, Ty::Str);
  }

  ExprP charExpr(Ctx &C, int Depth)
  {
    switch (pick(0, 5)) {
    case 0:
    case 1: {
      std::vector<int> Strs = varsOf(C, Ty::Str, false);
      // An indexed character of a visible string; with none, a leaf.
      if (!Strs.empty())
        return index(C, var(oneOf(Strs)), Ty::Char);
      break;
    }
    // Chr of any Integer expression.
    case 2: return builtin(QStringLiteral("Chr"), {expr(C, Ty::Int, Depth - 1)}, Ty::Char);
    case 3:
      if (ExprP E = callOf(C, Ty::Char, Depth - 1))
        return E;
      break;
    default: break;
    }
    return leaf(C, Ty::Char);
  }

  ExprP dblExpr(Ctx &C, int Depth)
  {
    switch (pick(0, 5)) {
    case 0:
    case 1:
    case 2: {
      static const std::vector<QString> Ops = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")};
      const bool LeftDbl = chance(70);
      // At least one operand is a Double: when the left is Integer (30%), the right is always
      // Double; otherwise the right is Double 60% of the time, Int64 the rest.
      return binary(oneOf(Ops), expr(C, LeftDbl ? Ty::Dbl : Ty::Int, Depth - 1),
                    expr(C, !LeftDbl || chance(60) ? Ty::Dbl : Ty::I64, Depth - 1), Ty::Dbl);
    }
    case 3: {
      auto E = std::make_shared<Expr>();
      E->k = EK::Unary;
      E->text = QStringLiteral("-");
      E->t = Ty::Dbl;
      E->kids.push_back(expr(C, Ty::Dbl, Depth - 1));
      return E;
    }
    case 4:
      if (ExprP E = callOf(C, Ty::Dbl, Depth - 1))
        return E;
      break;
    default: break;
    }
    return leaf(C, Ty::Dbl);
  }

  // A Variant holding an integer or a text; without a Variant operand the static type is the
  // operands' own (Integer, Int64, string), as the compiler gives it.
  ExprP variantExpr(Ctx &C, Ty T, int Depth)
  {
    if (T == Ty::VarS) {
      // The result type follows the operands actually made: expr may return a plain string for a
      // VarS request, so L + R is VarS only if one side really is.
      ExprP L = expr(C, Ty::VarS, Depth - 1), R = expr(C, chance(50) ? Ty::VarS : Ty::Str, Depth - 1);
      return binary(QStringLiteral("+"), L, R, L->t == Ty::VarS || R->t == Ty::VarS ? Ty::VarS : Ty::Str);
    }
    if (chance(20)) {
      ExprP X = expr(C, Ty::VarI, Depth - 1);
      auto E = std::make_shared<Expr>();
      E->k = EK::Unary;
      E->text = chance(70) ? QStringLiteral("-") : QStringLiteral("not");
      // Negation or not keeps the operand's actual type.
      E->t = X->t;
      E->kids.push_back(X);
      return E;
    }
    static const std::vector<QString> Ops = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
                                             QStringLiteral("div"), QStringLiteral("mod"), QStringLiteral("and"),
                                             QStringLiteral("or"), QStringLiteral("xor")};
    ExprP L = expr(C, Ty::VarI, Depth - 1), R = expr(C, chance(50) ? Ty::VarI : Ty::Int, Depth - 1);
    // Result type: VarI if either operand is a Variant, else Int64 if either is Int64, else
    // Integer; e.g. two Integer leaves give Integer.
    const Ty Result = L->t == Ty::VarI || R->t == Ty::VarI ? Ty::VarI : L->t == Ty::I64 || R->t == Ty::I64 ? Ty::I64 : Ty::Int;
    return binary(oneOf(Ops), L, R, Result);
  }

  // Every random choice draws from this one engine in a fixed order, so a seed reproduces a
  // program exactly.
  std::mt19937_64 Rng;
  // The program being built; make() resets it and moves it out.
  Program P;
  // Indexed by routine: the variables outside that routine's own frame that it or its callees may
  // change.
  std::vector<QSet<int>> Writes;
};

} // namespace gen
