/*
 * Compiles statements by recursive descent over toks_, emitting instructions into fn_->code.
 * Forward jumps are collected in vectors and patched with label() once their target exists. loops_
 * gathers each loop's break and continue jumps, and tries_ records the enclosing try blocks, so
 * that break, continue and exit run finally blocks and free handled exceptions on the way out;
 * finallyLoops_ marks where a finally clause began. statement() is the dispatcher every construct
 * recurses through. It resets freeReg_ afterwards, which releases the statement's temporaries, and
 * clears lastDest_, so rewrites such as condJumpFalse and takeImmediate never reach an instruction
 * of an earlier statement.
 */
#include "script/CompilerInternal.h"

namespace scr {

// ---------------------------------------------------------------------------------
// statements

void Compiler::statementList(const char *end1, const char *end2)
{
  // A ';' may be left out only right before a terminator, so "begin a; b end" and "begin a; b;
  // end" both pass.
  while (true) {
    if (is(end1) || (end2 && is(end2)))
      return;
    statement();
    if (!accept(";")) {
      if (is(end1) || (end2 && is(end2)))
        return;
      fail(QStringLiteral("';' expected but %1 found").arg(tokDesc(cur())));
    }
  }
}

bool Compiler::appendStatement(const Token &t, const std::shared_ptr<Desc> &d)
{
  // s := s + a + b ... on a local string appends to s in place, when nothing after the
  // first '+' mentions s or calls a routine declared inside this one (which could change
  // s), and the statement is that sum alone.
  if (d->k != Desc::Reg || d->t->k != TK::String || !(toks_[p_ - 2].row == t.row && toks_[p_ - 2].col == t.col))
    return false;
  if (cur().type != Token::Ident || cur().lower != t.lower || !peekTok().is("+"))
    return false;
  const QHash<QString, int> &nested = nestedFuncs_.back();
  int depth = 0;
  // Scans the rest of the statement from just after "s +", tracking bracket depth. A closing
  // bracket that takes the depth below 0 belongs to an enclosing construct, and the shortcut is
  // refused.
  for (int i = p_ + 2; i < toks_.size(); ++i) {
    const Token &k = toks_[i];
    if (k.type == Token::Eof)
      break;
    if (k.type == Token::Ident && (k.lower == t.lower || nested.contains(k.lower)))
      return false;
    if (k.is("(") || k.is("["))
      ++depth;
    else if (k.is(")") || k.is("]"))
      --depth;
    else if (depth == 0) {
      if (k.is(";") || k.is("end") || k.is("else") || k.is("until") || k.is("except") || k.is("finally"))
        break;
      // A top-level comparison or other operator listed here would make the sum part of a larger
      // expression, so the general assignment path handles it.
      if (k.is("=") || k.is("<>") || k.is("<") || k.is(">") || k.is("<=") || k.is(">=") || k.is("in") ||
          k.is("is") || k.is("or") || k.is("xor") || k.is("-") || k.is(":=") || k.is("..") || k.is(","))
        return false;
    }
    if (depth < 0)
      return false;
  }
  p_ += 2;   // s +
  // Every term is computed before s changes, so one that raises leaves s as it was. A
  // variable's text is copied first when more terms follow (they may pass it to a var
  // parameter). A term that adds as a Variant does (a number) works on a copy of the sum,
  // since that addition may raise too.
  int sum = d->reg;
  // terms holds string registers not yet concatenated; appendTerms flushes them into sum in order.
  std::vector<int> terms;
  auto appendTerms = [&] {
    for (int r : terms)
      genAt(t, Op::Concat, sum, sum, r);
    terms.clear();
  };
  // For example, s := s + 'a' + t emits Concat s,s,'a' and then Concat s,s,t. With s := s + 'a' +
  // 1, the 1 first moves s into a temporary sum, then 'a' is appended, 1 is added as a Variant and
  // the result is converted to String; at the end it is moved into s.
  do {
    const int before = freeReg_;
    X r = term();
    if (r.t->k == TK::Void)
      fail(QStringLiteral("Expression expected"));
    if (r.t->k == TK::String || r.t->k == TK::Char || r.t->k == TK::Ansi) {
      // A register below the mark was not created by term(), so it is a variable's own register.
      if (r.reg < before && is("+")) {
        int copy = temp();
        gen(Op::Move, copy, r.reg);
        r.reg = copy;
      }
      terms.push_back(r.reg);
      continue;
    }
    if (sum == d->reg) {
      sum = temp();
      gen(Op::Move, sum, d->reg);
    }
    appendTerms();
    genAt(t, Op::AddV, sum, sum, r.reg);
    gen(Op::Conv, sum, sum, int(Conv::String));
  } while (accept("+"));
  appendTerms();
  // Copies back only when the sum went through a temporary.
  if (sum != d->reg)
    gen(Op::Move, d->reg, sum);
  lastDest_ = -1;
  return true;
}

void Compiler::block()
{
  expect("begin");
  statementList("end");
  expect("end");
}

void Compiler::statement()
{
  // Counts recursive statement depth and turns nesting past the limit into a compile error.
  NestGuard guard(nesting_, [this] { fail(QStringLiteral("Expression or statement nested too deeply")); });
  int mark = freeReg_;
  lastDest_ = -1;   // nothing emitted before belongs to this statement
  const Token t = cur();
  setPos(t);
  if (t.type == Token::Keyword) {
    if (t.lower == "begin")
      block();
    else if (t.lower == "if")
      ifStmt();
    else if (t.lower == "while")
      whileStmt();
    else if (t.lower == "repeat")
      repeatStmt();
    else if (t.lower == "for")
      forStmt();
    else if (t.lower == "case")
      caseStmt();
    else if (t.lower == "try")
      tryStmt();
    else if (t.lower == "raise")
      raiseStmt();
    else if (t.lower == "with")
      withStmt();
    else if (t.lower == "end" || t.lower == "until" || t.lower == "except" || t.lower == "finally" ||
             t.lower == "else")
      ;   // empty statement
    else if (t.lower == "goto" || t.lower == "asm" || t.lower == "inherited")
      fail(QStringLiteral("'%1' is not supported").arg(t.text));
    else
      fail(QStringLiteral("Statement expected but %1 found").arg(tokDesc(t)));
    freeReg_ = mark;
    return;
  }
  if (t.type == Token::Ident) {
    const QString &l = t.lower;
    // exit, break and continue are identifiers, so a local or global of that name wins over the
    // built-in meaning.
    bool shadowed = locals_.contains(l) || globals_.contains(l);
    if (!shadowed && l == "exit") {
      exitStmt();
      freeReg_ = mark;
      return;
    }
    if (!shadowed && (l == "break" || l == "continue")) {
      ++p_;
      if (loops_.empty())
        failAt(QStringLiteral("BREAK or CONTINUE outside of loop"), t);
      // When the innermost loop began outside the finally clause being compiled, break or continue
      // would leave that clause.
      if (int(loops_.size()) <= finallyLoops_)
        failAt(leaveFinallyError(), t);
      std::vector<int> jumps;
      // Only the try blocks opened inside the innermost loop are left; their PopTry and finally
      // detours come before the jump recorded for patching.
      jumpOut(loops_.back().tryDepth, jumps);
      for (int j : jumps)
        (l == "break" ? loops_.back().breaks : loops_.back().continues).push_back(j);
      freeReg_ = mark;
      return;
    }
    auto d = designator();
    if (accept(":=")) {
      if (d->k == Desc::Prop && !d->setter)
        failAt(QStringLiteral("Cannot assign to a read-only property"), t);
      if (d->k == Desc::Const || d->k == Desc::TypeRef || d->k == Desc::None)
        failAt(QStringLiteral("Left side cannot be assigned to"), t);
      if (appendStatement(t, d)) {
        freeReg_ = mark;
        return;
      }
      // For a register variable, the value is computed straight into its register, with the
      // variable's type as a hint.
      X v = expr(d->k == Desc::Reg ? d->reg : -1, d->t);
      setPos(t);
      store(d, v);
    } else if (is("=")) {
      fail(QStringLiteral("':=' expected but '=' found"));
    } else if (d->k == Desc::Late) {
      // V.Method; without parentheses
      int base = temp();
      load(d->base, base);
      prog_->lateCalls.push_back(LateCall{d->name, 0});
      genAt(t, Op::CallMemberV, -1, base, int(prog_->lateCalls.size()) - 1);
    } else if (!(d->k == Desc::Temp || d->k == Desc::None)) {
      failAt(QStringLiteral("Statement expected but expression found"), t);
    }
    freeReg_ = mark;
    return;
  }
  if (t.type == Token::Sym && (t.text == ";"))
    return;
  if (t.type == Token::Sym && t.text == "(") {
    fail(QStringLiteral("Statement expected but '(' found"));
  }
  if (t.type == Token::Eof)
    fail(QStringLiteral("'END' expected but end of file found"));
  fail(QStringLiteral("Statement expected but %1 found").arg(tokDesc(t)));
}

// If x was just loaded by LoadI, pops the last instruction and its position entry and returns the
// literal in imm, so the caller can encode it directly. lastDest_ is cleared because the producer
// is gone.
bool Compiler::takeImmediate(const X &x, qint32 &imm)
{
  // the operand was just loaded by LoadI into a temporary: use the number itself
  const Instr *load = producerOf(x.reg);
  if (!load || load->op != Op::LoadI)
    return false;
  imm = load->b;
  fn_->code.pop_back();
  fn_->pos.pop_back();
  lastDest_ = -1;
  return true;
}

void Compiler::condJumpFalse(std::vector<int> &jumps)
{
  const Token at = cur();
  X c = toBool(expr());
  // A comparison feeding straight into the condition is rewritten in place into the matching
  // jump-if-not opcode. This relies on EqI..GeI and EqK..GeK being in the same order as the JnEqI
  // and JnEqK groups; a GeI, for example, becomes JnEqI plus (GeI - EqI).
  if (Instr *cmp = producerOf(c.reg)) {
    Instr &last = *cmp;
    int k = -1;
    if (last.op >= Op::EqI && last.op <= Op::GeI)
      k = int(Op::JnEqI) + (int(last.op) - int(Op::EqI));
    else if (last.op >= Op::EqK && last.op <= Op::GeK)
      k = int(Op::JnEqK) + (int(last.op) - int(Op::EqK));
    if (k >= 0) {
      last.op = Op(k);
      // Operand a becomes the jump target, which stays 0 until patched.
      last.a = 0;
      lastDest_ = -1;
      jumps.push_back(here() - 1);
      return;
    }
  }
  jumps.push_back(genAt(at, Op::JmpF, 0, c.reg));
}

void Compiler::ifStmt()
{
  expect("if");
  std::vector<int> toElse;
  condJumpFalse(toElse);
  expect("then");
  statement();
  if (is("else")) {
    ++p_;
    // The then-branch must skip the else-branch; the false jumps land just after this Jmp.
    int toEnd = gen(Op::Jmp);
    for (int j : toElse)
      patch(j, label());
    statement();
    patch(toEnd, label());
  } else {
    for (int j : toElse)
      patch(j, label());
  }
  lastDest_ = -1;
}

void Compiler::whileStmt()
{
  expect("while");
  int top = label();
  std::vector<int> exits;
  condJumpFalse(exits);
  expect("do");
  // Records tries_.size(), so break and continue leave only the try blocks opened inside this
  // loop.
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statement();
  gen(Op::Jmp, top);
  Loop lp = loops_.back();
  loops_.pop_back();
  for (int j : exits)
    patch(j, label());
  for (int j : lp.breaks)
    patch(j, label());
  // continue re-evaluates the condition at top.
  for (int j : lp.continues)
    patch(j, top);
  lastDest_ = -1;
}

void Compiler::repeatStmt()
{
  expect("repeat");
  int top = label();
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statementList("until");
  expect("until");
  int condAt = label();
  const Token at = cur();
  X c = toBool(expr());
  // repeat runs until the condition is true, so it jumps back when the condition is false.
  genAt(at, Op::JmpF, top, c.reg);
  Loop lp = loops_.back();
  loops_.pop_back();
  for (int j : lp.breaks)
    patch(j, label());
  // continue in a repeat goes to the until test, not to the top.
  for (int j : lp.continues)
    patch(j, condAt);
  lastDest_ = -1;
}

void Compiler::forStmt()
{
  const Builtins &B = Builtins::get();
  expect("for");
  const Token varTok = cur();
  auto v = designator();
  if (is("in")) {
    forIn(v, varTok);
    return;
  }
  if (!isLValue(*v) || !isOrdinal(v->t))
    failAt(QStringLiteral("For loop control variable must be a simple local variable of an ordinal type"), varTok);
  expect(":=");
  // An integer local held in a register is its own counter. Other control variables use a separate
  // counter and receive its value at the start of each pass.
  bool direct = v->k == Desc::Reg && v->t->k == TK::Int;
  int ctr = direct ? v->reg : temp();
  // Both bounds convert to the control variable's range as an assignment would, so the
  // counter never leaves it.
  const Type *range = v->t->k == TK::Int ? v->t : v->t->k == TK::Char ? B.Word : B.Int64;
  X start = expr();
  if (start.t->k == TK::Char || start.t->k == TK::Bool) {
    int r = temp();
    gen(Op::Ord, r, start.reg);
    start = X{r, B.Int64};
  }
  coerce(start, range, ctr);
  bool down = false;
  if (accept("downto"))
    down = true;
  else
    expect("to");
  int limit = temp();
  X lim = expr();
  if (lim.t->k == TK::Char || lim.t->k == TK::Bool) {
    int r = temp();
    gen(Op::Ord, r, lim.reg);
    lim = X{r, B.Int64};
  }
  coerce(lim, range, limit);
  expect("do");
  // The third operand is filled in with the label after the loop once that label exists.
  int prep = genAt(varTok, down ? Op::ForPrepD : Op::ForPrep, ctr, limit, 0);
  int body = label();
  if (!direct) {
    // assign the control variable from the counter
    int r = temp();
    if (v->t->k == TK::Char)
      gen(Op::Chr, r, ctr);
    else if (v->t->k == TK::Bool)
      gen(Op::Conv, r, ctr, int(Conv::Bool));
    else
      gen(Op::Move, r, ctr);
    store(v, X{r, v->t->k == TK::Int ? B.Int64 : v->t});
  }
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statement();
  Loop lp = loops_.back();
  loops_.pop_back();
  int cont = label();
  // ForLoop targets body; continue lands on this instruction.
  genAt(varTok, down ? Op::ForLoopD : Op::ForLoop, ctr, limit, body);
  fn_->code[prep].c = label();
  for (int j : lp.breaks)
    patch(j, label());
  for (int j : lp.continues)
    patch(j, cont);
  lastDest_ = -1;
}

void Compiler::forIn(const std::shared_ptr<Desc> &v, const Token &varTok)
{
  // for x in container: characters of a string, elements of an array, items of an object
  // with Count and a default indexed property (TStringList)
  const Builtins &B = Builtins::get();
  expect("in");
  if (!isLValue(*v))
    failAt(QStringLiteral("Variable required"), varTok);
  const Token at = cur();
  // The collection is evaluated once and kept in coll for the whole loop.
  X c = expr();
  int coll = temp();
  gen(Op::Move, coll, c.reg);
  int idx = temp(), limit = temp();
  const Type *ct = c.t;
  const HostProperty *count = nullptr, *items = nullptr;
  // Strings run from 1 to Length, arrays from Low to High, and objects from 0 to Count-1, with the
  // Count getter called once before the loop.
  if (ct->k == TK::String || ct->k == TK::Ansi) {
    gen(Op::LoadI, idx, 1);
    genAt(at, Op::LenS, limit, coll);
  } else if (ct->k == TK::Array) {
    genAt(at, Op::LowA, idx, coll);
    genAt(at, Op::HighA, limit, coll);
  } else if (ct->k == TK::Object && ct->cls && (count = ct->cls->findProperty(QStringLiteral("Count"))) &&
             (items = ct->cls->defaultProperty()) && items->indexCount == 1 && count->getter && items->getter) {
    gen(Op::LoadI, idx, 0);
    HostCall h;
    h.fn = &count->getter;
    h.name = count->name;
    h.hasSelf = true;
    h.selfClass = count->owner;
    h.resultType = B.Int64;
    prog_->hostCalls.push_back(h);
    int cnt = temp();
    gen(Op::Move, cnt, coll);
    genAt(at, Op::CallHost, limit, cnt, int(prog_->hostCalls.size()) - 1);
    gen(Op::AddK, limit, limit, -1);
  } else {
    failAt(QStringLiteral("For-in statement cannot operate on collection type '%1'").arg(typeText(ct)), at);
  }
  expect("do");
  int prep = genAt(varTok, Op::ForPrep, idx, limit, 0);
  int body = label();
  int r = temp();
  const Type *et;
  if (ct->k == TK::String || ct->k == TK::Ansi) {
    gen(Op::CharAt, r, coll, idx);
    et = B.Char;
  } else if (ct->k == TK::Array) {
    gen(Op::GetElem, r, coll, idx);
    et = ct->elem;
  } else {
    HostCall h;
    h.fn = &items->getter;
    h.name = items->name;
    h.argc = 1;
    h.hasSelf = true;
    h.selfClass = items->owner;
    h.resultType = env_.resolve(items->type);
    prog_->hostCalls.push_back(h);
    // The item getter's call block holds self in blk and the index in blk+1.
    int blk = temp();
    temp();
    gen(Op::Move, blk, coll);
    gen(Op::Move, blk + 1, idx);
    gen(Op::CallHost, r, blk, int(prog_->hostCalls.size()) - 1);
    et = h.resultType;
  }
  store(v, X{r, et});
  loops_.push_back(Loop{{}, {}, int(tries_.size())});
  statement();
  Loop lp = loops_.back();
  loops_.pop_back();
  int cont = label();
  genAt(varTok, Op::ForLoop, idx, limit, body);
  fn_->code[prep].c = label();
  for (int j : lp.breaks)
    patch(j, label());
  for (int j : lp.continues)
    patch(j, cont);
  lastDest_ = -1;
}

void Compiler::caseStmt()
{
  expect("case");
  const Token at = cur();
  X sel = expr();
  // The selector is copied once into its own register and compared against every label.
  int selReg = temp();
  gen(Op::Move, selReg, sel.reg);
  sel.reg = selReg;
  expect("of");
  std::vector<int> toEnd;
  auto cmpOp = [&](const Type *lt, bool eq, bool ge) {
    // Text comparison applies when the selector is a string, or a char matched against a string
    // label. Floats or Variants compare as Variants, and everything else as integers.
    bool text = sel.t->k == TK::String || sel.t->k == TK::Ansi || (sel.t->k == TK::Char && lt->k == TK::String);
    bool var = sel.t->k == TK::Variant || sel.t->k == TK::Float || lt->k == TK::Float;
    if (text)
      return eq ? Op::EqS : ge ? Op::GeS : Op::LeS;
    if (var)
      return eq ? Op::EqV : ge ? Op::GeV : Op::LeV;
    return eq ? Op::EqI : ge ? Op::GeI : Op::LeI;
  };
  while (!is("else") && !is("end")) {
    std::vector<int> toBody;
    int r = temp();
    do {
      const Token lt = cur();
      const Type *t1 = nullptr;
      Value lo = constExpr(&t1);
      int k1 = temp();
      genAt(lt, Op::LoadK, k1, constIndex(lo));
      // A range lo..hi tests sel >= lo and goes on to the next label if that fails; it jumps to
      // the body if sel <= hi.
      if (accept("..")) {
        const Type *t2 = nullptr;
        Value hi = constExpr(&t2);
        int k2 = temp();
        gen(Op::LoadK, k2, constIndex(hi));
        gen(cmpOp(t1, false, true), r, sel.reg, k1);
        int skip = gen(Op::JmpF, 0, r);
        gen(cmpOp(t1, false, false), r, sel.reg, k2);
        toBody.push_back(gen(Op::JmpT, 0, r));
        patch(skip, label());
      } else {
        gen(cmpOp(t1, true, false), r, sel.reg, k1);
        toBody.push_back(gen(Op::JmpT, 0, r));
      }
    } while (accept(","));
    expect(":");
    // Reached when no label matched, this jump goes to the next arm; each body ends with a jump
    // past the case.
    int next = gen(Op::Jmp);
    for (int j : toBody)
      patch(j, label());
    statement();
    toEnd.push_back(gen(Op::Jmp));
    patch(next, label());
    if (!accept(";"))
      break;
  }
  if (accept("else")) {
    statementList("end");
  }
  expect("end");
  for (int j : toEnd)
    patch(j, label());
  lastDest_ = -1;
  (void)at;
}

QString Compiler::leaveFinallyError()
{
  // leaving would drop the exception the finally block runs for
  return QStringLiteral("Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause");
}

// Works from the innermost try outward and pops each handler. For a finally block, excReg is
// cleared to mean no exception, and excReg+2 gets here()+2, the instruction after the following
// Jmp, as the return point. For example, a LoadI emitted at 40 stores 42.
void Compiler::jumpOut(int tryDepth, std::vector<int> &finalJumps)
{
  // Leave every try block above tryDepth: finally blocks run on the way, handlers free the
  // exception they handled.
  for (int i = int(tries_.size()) - 1; i >= tryDepth; --i) {
    TryCtx &tc = tries_[i];
    gen(Op::PopTry);
    if (tc.kind == TryKind::Guard) {
      // Inside an except handler, the handled exception is freed before leaving.
      gen(Op::Free, tc.excReg, 1);
    } else if (tc.kind == TryKind::Finally) {
      gen(Op::LoadK, tc.excReg, constIndex(Value()));
      gen(Op::LoadI, tc.excReg + 2, here() + 2);
      tc.toFinally.push_back(gen(Op::Jmp));
    }
  }
  finalJumps.push_back(gen(Op::Jmp));
}

void Compiler::exitStmt()
{
  const Token t = cur();
  ++p_;
  // Inside a finally clause, finallyLoops_ holds a loop count, so any value of 0 or more refuses
  // Exit.
  if (finallyLoops_ >= 0)
    failAt(leaveFinallyError(), t);
  if (accept("(")) {
    if (!is(")")) {
      if (fn_->resultReg < 0)
        failAt(QStringLiteral("Procedure cannot return a value"), t);
      // Exit(x) computes x into the result register before leaving.
      X v = expr(fn_->resultReg, fn_->resultType);
      coerce(v, fn_->resultType, fn_->resultReg);
    }
    expect(")");
  }
  std::vector<int> jumps;
  // Exit leaves every try block of the routine; the final jumps are kept in exitJumps_ for later
  // patching.
  jumpOut(0, jumps);
  for (int j : jumps)
    exitJumps_.push_back(j);
}

void Compiler::tryStmt()
{
  expect("try");
  // Three registers are reserved: excReg holds the exception and excReg+2 the finally block's
  // return point.
  int excReg = temp();
  temp();
  temp();
  // Emitted as Except and switched to Finally once that clause is seen.
  int tryAt = gen(Op::Try, 0, int(TryKind::Except), excReg);
  // is this a try-finally? (exits from the body must know before it is compiled)
  bool isFinally = false;
  // Scans ahead for the clause. begin, case, try and record open a level that end closes, so only
  // a finally or except at depth 0 counts. Exits compiled in the body need the kind, because
  // jumpOut emits differently for each.
  for (int i = p_, depth = 0; i < toks_.size() && toks_[i].type != Token::Eof; ++i) {
    const Token &k = toks_[i];
    if (k.type != Token::Keyword)
      continue;
    if (k.lower == "begin" || k.lower == "case" || k.lower == "try" || k.lower == "record")
      ++depth;
    else if (k.lower == "end")
      --depth;
    else if (depth == 0 && (k.lower == "finally" || k.lower == "except")) {
      isFinally = k.lower == "finally";
      break;
    }
  }
  tries_.push_back(TryCtx{isFinally ? TryKind::Finally : TryKind::Except, excReg, {}});
  statementList("finally", "except");
  if (accept("finally")) {
    fn_->code[tryAt].b = int(TryKind::Finally);
    tries_.back().kind = TryKind::Finally;
    TryCtx tc = tries_.back();
    tries_.pop_back();
    // Normal completion leaves with no exception and a return point of -1, then falls into the
    // finally code. That code is also the handler target and the destination of every exit detour.
    gen(Op::PopTry);
    gen(Op::LoadK, excReg, constIndex(Value()));
    gen(Op::LoadI, excReg + 2, -1);
    int fin = label();
    patch(tryAt, fin);
    for (int j : tc.toFinally)
      patch(j, fin);
    // a guard frees the exception in flight when another one leaves the block
    const int guardReg = temp();
    temp();
    const int guardAt = gen(Op::Try, 0, int(TryKind::Guard), guardReg);
    const int savedFinally = finallyLoops_;
    // Storing the current loop count lets break or continue to outer loops be refused, and makes
    // exit fail.
    finallyLoops_ = int(loops_.size());
    statementList("end");
    finallyLoops_ = savedFinally;
    expect("end");
    gen(Op::PopTry);
    // EndFin receives the exception register and the return point.
    gen(Op::EndFin, excReg, excReg + 2);
    const int toEnd = gen(Op::Jmp);
    patch(guardAt, label());
    // Reached when a new exception leaves the finally code: the one in excReg is freed and the new
    // one raised.
    gen(Op::FreeHandled, excReg, guardReg);
    gen(Op::Reraise, guardReg);
    patch(toEnd, label());
    lastDest_ = -1;
    return;
  }
  expect("except");
  TryCtx tc = tries_.back();
  tries_.pop_back();
  // exits through this block only pop the handler
  for (int j : tc.toFinally)
    patch(j, label());
  gen(Op::PopTry);
  int toEnd = gen(Op::Jmp);
  patch(tryAt, label());
  std::vector<int> ends{toEnd};
  // The handler runs under a guard: however control leaves it, the handled exception is
  // freed, unless it leaves as that same exception ("raise;").
  const int guardReg = temp();
  temp();
  const int guardAt = gen(Op::Try, 0, int(TryKind::Guard), guardReg);
  // Registering the guard as a try level makes break, continue and exit from the handler free the
  // exception through jumpOut.
  tries_.push_back(TryCtx{TryKind::Guard, excReg, {}});
  // Lets a bare raise find this exception.
  exceptRegs_.push_back(excReg);
  auto leaveAtEnd = [&] {
    gen(Op::PopTry);
    gen(Op::Free, excReg, 1);
    ends.push_back(gen(Op::Jmp));
  };
  if (cur().type == Token::Ident && cur().lower == "on") {
    while (cur().type == Token::Ident && cur().lower == "on") {
      ++p_;
      QString varName;
      if (peekTok().is(":")) {
        varName = ident();
        expect(":");
      }
      const Token clsTok = cur();
      QString clsName = ident();
      const Type *ct = resolveTypeName(clsName.toLower());
      if (!ct || ct->k != TK::Object)
        failAt(QStringLiteral("Undeclared identifier: '%1'").arg(clsName), clsTok);
      expect("do");
      int r = temp();
      // Each on clause tests the exception's class; a mismatch jumps to the next clause.
      genAt(clsTok, Op::IsCls, r, excReg, classIndex(ct->cls));
      int next = gen(Op::JmpF, 0, r);
      QString key = varName.toLower();
      bool hadOld = false;
      Sym old;
      // A named variable becomes a new local holding the exception and shadows any local of that
      // name; the earlier binding is restored after the clause.
      if (!varName.isEmpty()) {
        auto it = locals_.find(key);
        if (it != locals_.end()) {
          hadOld = true;
          old = *it;
        }
        Sym s;
        s.k = Sym::Var;
        s.reg = temp();
        s.type = ct;
        gen(Op::Move, s.reg, excReg);
        locals_.insert(key, s);
      }
      statement();
      if (!varName.isEmpty()) {
        if (hadOld)
          locals_.insert(key, old);
        else
          locals_.remove(key);
      }
      leaveAtEnd();
      patch(next, label());
      if (!accept(";"))
        break;
    }
    if (accept("else")) {
      statementList("end");
      leaveAtEnd();
    }
    // no handler matched: the exception goes on, alive
    gen(Op::PopTry);
    gen(Op::Reraise, excReg);
  } else {
    statementList("end");
    leaveAtEnd();
  }
  expect("end");
  exceptRegs_.pop_back();
  tries_.pop_back();
  patch(guardAt, label());
  gen(Op::FreeHandled, excReg, guardReg);
  gen(Op::Reraise, guardReg);
  for (int j : ends)
    patch(j, label());
  lastDest_ = -1;
}

void Compiler::raiseStmt()
{
  const Token t = cur();
  expect("raise");
  // A raise with nothing after it re-raises the innermost handled exception.
  if (is(";") || is("end") || is("else") || is("until")) {
    if (exceptRegs_.empty())
      failAt(QStringLiteral("Re-raising an exception is only allowed in an exception handler"), t);
    genAt(t, Op::Reraise, exceptRegs_.back());
    return;
  }
  X x = expr();
  if (x.t->k != TK::Object && x.t->k != TK::Variant)
    failAt(QStringLiteral("Exception object expected"), t);
  genAt(t, Op::Raise, x.reg);
}

void Compiler::withStmt()
{
  expect("with");
  size_t depth = withs_.size();
  do {
    const Token at = cur();
    auto d = designator();
    if (d->t->k == TK::Record) {
      int r = temp();
      // An addressable record is used through its address, so field writes reach the variable. A
      // record value is copied into a cell, and that cell's address is taken.
      if (isLValue(*d))
        addr(d, r);
      else {
        X v = load(d);
        int cell = temp();
        gen(Op::Move, cell, v.reg);
        gen(Op::AddrLocal, r, cell);
      }
      withs_.push_back(WithScope{r, true, d->t});
    } else if (d->t->k == TK::Object) {
      int r = temp();
      load(d, r);
      // An object is loaded once into r.
      withs_.push_back(WithScope{r, false, d->t});
    } else {
      failAt(QStringLiteral("Record or object type required"), at);
    }
  } while (accept(","));
  expect("do");
  statement();
  // Drops the scopes this statement added, restoring the outer with nesting.
  withs_.resize(depth);
}

} // namespace scr
