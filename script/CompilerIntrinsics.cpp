/*
 * Expands built-in routines such as Length, High, Inc, Include, Copy and FreeAndNil straight into
 * instructions instead of calls. Compiler::intrinsic looks the lowercased name up in a fixed
 * table, consumes the name and "(", and dispatches through a member pointer; each handler then
 * parses its own arguments up to the closing ")". Handlers return a descriptor: either a Temp
 * holding the result register and its type, or a None of type Void for the procedure-like ones,
 * which can stand alone as a statement. Several handlers set lastDest_ to the instruction just
 * emitted, so later peephole steps can find what produced the result.
 */
#include "script/CompilerInternal.h"

namespace scr {

namespace {

// Wraps a freshly written register as a Temp result of the given type.
std::shared_ptr<Compiler::Desc> inTemp(int reg, const Type *type)
{
  auto d = mk();
  d->k = Compiler::Desc::Temp;
  d->reg = reg;
  d->t = type;
  return d;
}

// Result of the intrinsics that yield nothing; statement() accepts a None designator as a complete
// statement.
std::shared_ptr<Compiler::Desc> noValue()
{
  auto d = mk();
  d->k = Compiler::Desc::None;
  d->t = Builtins::get().Void;
  return d;
}

} // namespace

// Routines the compiler expands in place. t is the name; each handler starts after its "(".
std::shared_ptr<Compiler::Desc> Compiler::intrinsic(const Token &t)
{
  // Built once. Paired names share one handler, which tells them apart by t.lower, so High and Low
  // both reach intrinsicBound.
  static const QHash<QString, Intrinsic> table = {
      {QStringLiteral("length"), &Compiler::intrinsicLength},
      {QStringLiteral("high"), &Compiler::intrinsicBound},
      {QStringLiteral("low"), &Compiler::intrinsicBound},
      {QStringLiteral("setlength"), &Compiler::intrinsicSetLength},
      {QStringLiteral("inc"), &Compiler::intrinsicIncDec},
      {QStringLiteral("dec"), &Compiler::intrinsicIncDec},
      {QStringLiteral("include"), &Compiler::intrinsicIncludeExclude},
      {QStringLiteral("exclude"), &Compiler::intrinsicIncludeExclude},
      {QStringLiteral("ord"), &Compiler::intrinsicOrd},
      {QStringLiteral("chr"), &Compiler::intrinsicChr},
      {QStringLiteral("copy"), &Compiler::intrinsicCopy},
      {QStringLiteral("assigned"), &Compiler::intrinsicAssigned},
      {QStringLiteral("freeandnil"), &Compiler::intrinsicFreeAndNil},
  };
  // An unknown name gives a null member pointer, and the nullptr return tells the caller the
  // identifier is not an intrinsic; no token has been consumed yet.
  const Intrinsic handler = table.value(t.lower);
  if (!handler)
    return nullptr;
  // FreeAndNil belongs to SysUtils; it is expanded here so that it frees exactly as Free does.
  if (handler == &Compiler::intrinsicFreeAndNil && !s_.isLibraryLoaded(QStringLiteral("SysUtils")))
    return nullptr;
  // cur() is still the name token, so step past it.
  ++p_;
  expect("(");
  return (this->*handler)(t);
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicLength(const Token &t)
{
  X x = expr();
  expect(")");
  int r = temp();
  // Strings and chars take LenS and arrays take LenA; any other type, a Variant for instance, is
  // measured at run time by LenV.
  Op op = (x.t->k == TK::String || x.t->k == TK::Ansi || x.t->k == TK::Char) ? Op::LenS
          : x.t->k == TK::Array ? Op::LenA : Op::LenV;
  genAt(t, op, r, x.reg);
  lastDest_ = here() - 1;
  return inTemp(r, Builtins::get().Integer);
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicBound(const Token &t)
{
  const Builtins &B = Builtins::get();
  const bool high = t.lower == "high";
  // the bounds of an ordinal type, as a value of that type
  auto ordinalBound = [&](const Type *tt) {
    // Computes the bound at compile time. A subrange uses its declared limits; otherwise the size
    // decides, e.g. a signed 1-byte type gives 127 and -128, and an unsigned 2-byte type gives
    // 65535 and 0. 8-byte types take the qint64 limits directly because the shift would not fit.
    qint64 v;
    if (tt->hasRange)
      v = high ? tt->high : tt->low;
    else if (tt->k == TK::Bool)
      v = high ? 1 : 0;
    else if (tt->k == TK::Char)
      v = high ? 0xFFFF : 0;
    else if (tt->isUnsigned)
      v = high ? (tt->size == 8 ? INT64_MAX : (qint64(1) << (tt->size * 8)) - 1) : 0;
    else
      v = high ? (tt->size == 8 ? INT64_MAX : (qint64(1) << (tt->size * 8 - 1)) - 1)
               : (tt->size == 8 ? INT64_MIN : -(qint64(1) << (tt->size * 8 - 1)));
    int r = temp();
    if (tt->k == TK::Char)
      gen(Op::LoadK, r, constIndex(Value(QChar(char16_t(v)))));
    else if (tt->k == TK::Bool)
      gen(Op::LoadK, r, constIndex(Value(v != 0)));
    else
      gen(Op::LoadK, r, constIndex(Value(v)));
    // Plain integers come back as Integer or Int64 by size; enums, chars and booleans keep their
    // own type.
    const Type *rt = tt->k == TK::Int && !tt->isEnum ? (tt->size == 8 ? B.Int64 : B.Integer) : tt;
    return inTemp(r, rt);
  };
  // High(Name) is first tried as a type name. If the identifier is not an ordinal or static array
  // type, nothing has been consumed, and it is parsed again below as an expression.
  if (cur().type == Token::Ident && peekTok().is(")")) {
    if (const Type *tt = resolveTypeName(cur().lower); tt && (isOrdinal(tt) || (tt->k == TK::Array && tt->isStatic))) {
      ++p_;
      expect(")");
      if (isOrdinal(tt))
        return ordinalBound(tt);
      int r = temp();
      gen(Op::LoadK, r, constIndex(Value(high ? tt->high : tt->low)));
      return inTemp(r, B.Integer);
    }
  }
  X x = expr();
  expect(")");
  if (isOrdinal(x.t))
    return ordinalBound(x.t);
  int r = temp();
  // Static array bounds are part of the type and load as constants; other arrays are asked at run
  // time.
  if (x.t->k == TK::Array && x.t->isStatic)
    gen(Op::LoadK, r, constIndex(Value(high ? x.t->high : x.t->low)));
  else
    genAt(t, high ? Op::HighA : Op::LowA, r, x.reg);
  return inTemp(r, B.Integer);
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicSetLength(const Token &t)
{
  const Builtins &B = Builtins::get();
  const Token at = cur();
  auto d = designator();
  if (!isLValue(*d))
    failAt(QStringLiteral("Variable required"), at);
  expect(",");
  X n = coerce(expr(), B.Int64);
  expect(")");
  // The array or string is passed by address, so SetLen works on the variable itself.
  int a = addr(d);
  // Arrays also pass the element type's zero value as a constant; strings and Variants pass -1
  // instead.
  if (d->t->k == TK::Array)
    genAt(t, Op::SetLen, a, n.reg, constIndex(zeroValue(d->t->elem)));
  else if (d->t->k == TK::String || d->t->k == TK::Ansi || d->t->k == TK::Variant)
    genAt(t, Op::SetLen, a, n.reg, -1);
  else
    failAt(QStringLiteral("Incompatible types"), at);
  return noValue();
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicIncDec(const Token &t)
{
  const Builtins &B = Builtins::get();
  const bool inc = t.lower == "inc";
  const Token at = cur();
  auto d = designator();
  if (!isLValue(*d) || !isOrdinal(d->t))
    failAt(QStringLiteral("Ordinal variable required"), at);
  // A register of -1 marks the one-argument form, which steps by 1.
  X delta{-1, B.Integer};
  if (accept(","))
    delta = coerce(expr(), B.Int64);
  expect(")");
  setPos(t);
  // An 8-byte integer held in a register with no explicit step is bumped in place with a single
  // AddK.
  if (d->k == Desc::Reg && d->t->k == TK::Int && d->t->size == 8 && delta.reg < 0) {
    gen(Op::AddK, d->reg, d->reg, inc ? 1 : -1);
  } else {
    X cur = load(d);
    int r = temp();
    // Non-integer ordinals go through Ord and back: Inc(c) on 'a' gives 97, then 98, and Chr
    // yields 'b'. Booleans are converted back through Conv::Bool.
    if (d->t->k != TK::Int)
      gen(Op::Ord, r, cur.reg);
    else
      gen(Op::Move, r, cur.reg);
    if (delta.reg < 0)
      gen(Op::AddK, r, r, inc ? 1 : -1);
    else
      gen(inc ? Op::AddI : Op::SubI, r, r, delta.reg);
    if (d->t->k == TK::Char)
      gen(Op::Chr, r, r);
    else if (d->t->k == TK::Bool)
      gen(Op::Conv, r, r, int(Conv::Bool));
    // Integer results reach store as Int64, the width the arithmetic ran at.
    store(d, X{r, d->t->k == TK::Int ? B.Int64 : d->t});
  }
  return noValue();
}

// S := S + [x] or S := S - [x]
std::shared_ptr<Compiler::Desc> Compiler::intrinsicIncludeExclude(const Token &t)
{
  const Token at = cur();
  auto d = designator();
  if (!isLValue(*d))
    failAt(QStringLiteral("Variable required"), at);
  if (d->t->k != TK::Set)
    failAt(QStringLiteral("Incompatible types: set expected, found '%1'").arg(typeText(d->t)), at);
  expect(",");
  X e = expr();
  expect(")");
  setPos(t);
  int one = temp();
  // The element becomes a one-element array converted by convFor into the set's own form, so it
  // combines with the variable like the literal [x].
  gen(Op::Move, one, e.reg);
  int m = temp();
  gen(Op::NewArr, m, one, 1);
  gen(Op::Conv, m, m, int(convFor(d->t)));
  X cur = load(d);
  int r = temp();
  // Wide sets use dedicated set operations. Narrow ones are bit masks, so include ORs the mask in
  // and exclude ANDs with its complement.
  if (isWideSet(d->t)) {
    gen(t.lower == "include" ? Op::SetAdd : Op::SetSub, r, cur.reg, m);
  } else if (t.lower == "include") {
    gen(Op::OrI, r, cur.reg, m);
  } else {
    gen(Op::NotI, m, m);
    gen(Op::AndI, r, cur.reg, m);
  }
  store(d, X{r, d->t});
  return noValue();
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicOrd(const Token &t)
{
  const Builtins &B = Builtins::get();
  X x = expr();
  expect(")");
  int r = temp();
  genAt(t, Op::Ord, r, x.reg);
  lastDest_ = here() - 1;
  // A 4-byte unsigned value can exceed Integer (up to 4294967295), so it gives Int64, as 8-byte
  // integers do.
  const bool wide = x.t->k == TK::Int && (x.t->size == 8 || (x.t->isUnsigned && x.t->size == 4));
  return inTemp(r, wide ? B.Int64 : B.Integer);
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicChr(const Token &t)
{
  X x = expr();
  expect(")");
  int r = temp();
  genAt(t, Op::Chr, r, x.reg);
  lastDest_ = here() - 1;
  return inTemp(r, Builtins::get().Char);
}

// Copy(S, Index[, Count]) and Copy(A) of a whole array: the arguments go to three
// consecutive registers.
std::shared_ptr<Compiler::Desc> Compiler::intrinsicCopy(const Token &t)
{
  const Builtins &B = Builtins::get();
  // Reserves three consecutive registers for source, start and count; CopyS reads all three from
  // base and writes its result back into base.
  int base = temp();
  temp();
  temp();
  X s = expr(base);
  intoReg(s, base);
  // Resetting freeReg_ after each argument drops that argument's temporaries while keeping the
  // three-register block.
  freeReg_ = base + 3;
  bool isArr = s.t->k == TK::Array;
  if (isArr && is(")")) {
    // The one-argument form Copy(A) copies from index 0.
    gen(Op::LoadK, base + 1, constIndex(Value(qint64(0))));
  } else {
    expect(",");
    coerce(expr(), B.Int64, base + 1);
  }
  freeReg_ = base + 3;
  if (accept(",")) {
    coerce(expr(), B.Int64, base + 2);
    freeReg_ = base + 3;
  } else {
    // Without a count, INT_MAX is passed as the count.
    gen(Op::LoadK, base + 2, constIndex(Value(qint64(INT_MAX))));
  }
  expect(")");
  genAt(t, Op::CopyS, base, base, isArr ? 1 : 0);
  lastDest_ = here() - 1;
  // Copying an array keeps the array's type. Copying text yields Ansi for an Ansi source and
  // String for anything else, a Char included.
  return inTemp(base, isArr ? s.t : (s.t->k == TK::Ansi ? B.Ansi : B.String));
}

std::shared_ptr<Compiler::Desc> Compiler::intrinsicAssigned(const Token &t)
{
  X x = expr();
  expect(")");
  int r = temp();
  genAt(t, Op::Assigned, r, x.reg);
  return inTemp(r, Builtins::get().Boolean);
}

// The variable is nil before the object goes, so a failing Free leaves no dangling reference.
std::shared_ptr<Compiler::Desc> Compiler::intrinsicFreeAndNil(const Token &t)
{
  const Token at = cur();
  auto d = designator();
  if (!isLValue(*d))
    failAt(QStringLiteral("Variable required"), at);
  // Objects, Variants and host records are accepted.
  if (d->t->k != TK::Object && d->t->k != TK::Variant && !isHostRecord(d->t))
    failAt(QStringLiteral("Incompatible types: object expected, found '%1'").arg(typeText(d->t)), at);
  expect(")");
  setPos(t);
  int obj = temp();
  // The object is read into its own register before the variable is cleared, so Free still has it
  // after the store.
  load(d, obj);
  int nil = temp();
  gen(Op::LoadK, nil, constIndex(Value::nil()));
  store(d, X{nil, d->t});
  // a host record is a value: nothing to free
  if (!isHostRecord(d->t))
    genAt(t, Op::Free, obj);
  return noValue();
}

} // namespace scr
