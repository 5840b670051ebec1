#pragma once

// Makes a failing generated program small enough for a table row: drops statements, lifts
// the bodies of compound statements and puts literals in place of expressions, as long as
// the program still fails the same way (Fails says so).

#include "ProgramModel.h"

#include <functional>

namespace gen {

inline ExprP cloneExpr(const ExprP &E)
{
  if (!E)
    return nullptr;
  auto C = std::make_shared<Expr>(*E);
  for (ExprP &K : C->kids)
    K = cloneExpr(K);
  return C;
}

inline Block cloneBlock(const Block &B);

inline StmtP cloneStmt(const StmtP &S)
{
  auto C = std::make_shared<Stmt>(*S);
  C->target = cloneExpr(S->target);
  C->value = cloneExpr(S->value);
  C->limit = cloneExpr(S->limit);
  C->body = cloneBlock(S->body);
  C->other = cloneBlock(S->other);
  for (CaseArm &A : C->arms) {
    for (auto &L : A.labels)
      L = {cloneExpr(L.first), cloneExpr(L.second)};
    A.body = cloneBlock(A.body);
  }
  for (Handler &H : C->handlers)
    H.body = cloneBlock(H.body);
  return C;
}

inline Block cloneBlock(const Block &B)
{
  Block C;
  for (const StmtP &S : B)
    C.push_back(cloneStmt(S));
  return C;
}

inline Program cloneProgram(const Program &P)
{
  Program C = P;
  for (Routine &R : C.routines)
    R.body = cloneBlock(R.body);
  C.main = cloneBlock(C.main);
  for (Var &V : C.vars) {
    V.init = cloneExpr(V.init);
    V.def = cloneExpr(V.def);
  }
  return C;
}

class Shrinker
{
public:
  using Fails = std::function<bool(const Program &)>;

  // The smallest program found (within Budget tries) that still fails.
  static Program shrink(const Program &Start, const Fails &StillFails, int Budget = 3000)
  {
    Program Best = cloneProgram(Start);
    bool Progress = true;
    while (Progress && Budget > 0) {
      Progress = false;
      for (int N = 0; Budget > 0; ++N) {
        Program Candidate = cloneProgram(Best);
        int Left = N;
        if (!edit(Candidate, Left))
          break;
        --Budget;
        if (StillFails(Candidate)) {
          Best = std::move(Candidate);
          Progress = true;
          --N;   // the same position now holds the next candidate
        }
      }
    }
    return Best;
  }

private:
  // Applies edit number N (counting down N through every place an edit fits); false when
  // there are fewer edits.
  static bool edit(Program &P, int &N)
  {
    for (Routine &R : P.routines)
      if (editBlock(R.body, N))
        return true;
    return editBlock(P.main, N);
  }

  static bool editBlock(Block &B, int &N)
  {
    for (size_t I = 0; I < B.size(); ++I) {
      if (N-- == 0) {
        B.erase(B.begin() + I);
        return true;
      }
      const StmtP S = B[I];
      // the statement's own body in its place
      for (Block *Inner : {&S->body, &S->other}) {
        if (!Inner->empty() && S->k != SK::While && S->k != SK::Repeat && S->k != SK::For && N-- == 0) {
          Block Lifted = *Inner;
          B.erase(B.begin() + I);
          B.insert(B.begin() + I, Lifted.begin(), Lifted.end());
          return true;
        }
      }
      for (ExprP *E : {&S->value, &S->limit})
        if (*E && S->k != SK::Call && editExpr(*E, N))
          return true;
      for (Block *Inner : {&S->body, &S->other})
        if (editBlock(*Inner, N))
          return true;
      for (CaseArm &A : S->arms)
        if (editBlock(A.body, N))
          return true;
      for (Handler &H : S->handlers)
        if (editBlock(H.body, N))
          return true;
    }
    return false;
  }

  // An expression replaced by a literal of its type, or by one of its operands of that type.
  static bool editExpr(ExprP &E, int &N)
  {
    if (E->k != EK::Int && E->k != EK::Bool && E->k != EK::Str && E->k != EK::Char) {
      if (ExprP L = literalOf(E->t); L && N-- == 0) {
        E = L;
        return true;
      }
      for (ExprP &K : E->kids)
        if (K && K->t == E->t && E->k == EK::Binary && N-- == 0) {
          E = K;
          return true;
        }
    }
    // a call's arguments may be variables passed by reference, and an element's or a field's
    // base is a variable: those stay
    if (E->k == EK::Call || E->k == EK::Index || E->k == EK::Field)
      return false;
    for (ExprP &K : E->kids)
      if (K && editExpr(K, N))
        return true;
    return false;
  }

  static ExprP literalOf(Ty T)
  {
    auto E = std::make_shared<Expr>();
    E->t = T;
    switch (T) {
    case Ty::Int: E->k = EK::Int; E->text = QStringLiteral("0"); return E;
    case Ty::Bool: E->k = EK::Bool; return E;
    case Ty::Str: E->k = EK::Str; return E;
    default: return nullptr;
    }
  }
};

} // namespace gen
