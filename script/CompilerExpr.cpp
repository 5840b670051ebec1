/*
 * Compiles expressions by recursive descent over four precedence levels: relation (comparisons,
 * in, is), simple (sign, +, -, or, xor), term (*, /, div, mod, shl, shr, and, as) and factor. Each
 * level returns an X holding the value's register, its static type and whether it is a fresh
 * concatenation temporary. Operators choose typed opcodes from the operand types and widen
 * operands through coerce, which emits a conversion only when needsConv finds a difference that
 * matters. Results go to new temporaries and set lastDest_, so intoReg can later steer the
 * producing instruction into a requested register. expr saves and restores a bracket hint so that
 * a constructor at the start of an expression takes the expected type.
 */
#include "script/CompilerInternal.h"

namespace scr {

// ---------------------------------------------------------------------------------
// expressions

static bool needsConv(const Type *from, const Type *to)
{
  if (sameType(from, to))
    return false;
  switch (to->k) {
  // Any value goes into a Variant without a conversion instruction.
  case TK::Variant: return false;
  case TK::Int:
    if (from->k != TK::Int)
      return true;
    // An 8-byte integer target holds every integer type except an unsigned 8-byte one.
    if (to->size == 8 && !(from->isUnsigned && from->size == 8))
      return false;
    // With equal signedness only narrowing converts: Int64 to Integer does, Byte to Integer does
    // not.
    if (from->isUnsigned == to->isUnsigned)
      return from->size > to->size;
    // With differing signedness only an unsigned type into a strictly wider signed one skips
    // conversion. Byte to Integer passes; Cardinal to Integer and Integer to Cardinal convert.
    return !(from->isUnsigned && !to->isUnsigned && from->size < to->size);
  case TK::Object:
    if (from->k == TK::Nil)
      return false;
    // nil and objects of a descendant class need no conversion; anything else gets a class cast.
    return !(from->k == TK::Object && from->cls && to->cls && from->cls->inheritsFrom(to->cls));
  case TK::Set: return !(from->k == TK::Int && !isWideSet(to));   // a mask is a small set
  case TK::Array:
    // Dynamic arrays with the same element type, or going into an array of Variant, pass
    // unchanged; static arrays always convert.
    return !(from->k == TK::Array && !from->isStatic && !to->isStatic &&
             (from->elem == to->elem || to->elem->k == TK::Variant));
  case TK::Float:
    // Floats pass only when both have the same float kind.
    return !(from->k == TK::Float && from->fk == to->fk);
  default: return true;
  }
}

Compiler::X Compiler::coerce(X x, const Type *to, int target)
{
  if (x.t->k == TK::Void)
    fail(QStringLiteral("Expression expected"));
  // Without a conversion, nil takes the target's type so later checks see the target type.
  if (!needsConv(x.t, to))
    return intoReg(X{x.reg, x.t->k == TK::Nil ? to : x.t}, target);
  // A host record stands for the object the host hands out, so a variable of it may be nil
  // (its fields then fail to read as an object's would).
  if (x.t->k == TK::Nil && isHostRecord(to))
    return intoReg(X{x.reg, to}, target);
  // Records accept only records and Variants, and objects only objects and Variants. All other
  // mismatches are left to the runtime Conv.
  if (to->k == TK::Record && !(x.t->k == TK::Record || x.t->k == TK::Variant))
    fail(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(to), typeText(x.t)));
  if (to->k == TK::Object && x.t->k != TK::Object && x.t->k != TK::Variant)
    fail(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(to), typeText(x.t)));
  int r = target >= 0 ? target : temp();
  // A static array passed to an open array is rebased. For array[1..3], fromLow is 1 and toLow 0,
  // so RebaseA makes element 1 appear at index 0.
  const qint64 fromLow = x.t->k == TK::Array && x.t->isStatic ? x.t->low : 0;
  const qint64 toLow = to->isStatic ? to->low : 0;
  if (to->k == TK::Array && x.t->k == TK::Array && fromLow != toLow)
    // an open array is indexed from 0 whatever the bounds of the array passed
    gen(Op::RebaseA, r, x.reg, int(toLow));
  else if (to->k == TK::Object && x.t->k == TK::Object && to->cls)
    gen(Op::CastCls, r, x.reg, classIndex(to->cls));
  else if (to->k == TK::Char && x.t->k == TK::Int)
    gen(Op::Conv, r, x.reg, int(Conv::Char));
  else
    gen(Op::Conv, r, x.reg, int(convFor(to)));
  // The conversion writes r, so intoReg may retarget it.
  lastDest_ = here() - 1;
  return X{r, to};
}

Compiler::X Compiler::toBool(X x)
{
  // A Boolean passes through; anything else goes through the Boolean conversion.
  if (x.t->k == TK::Bool)
    return x;
  return coerce(x, Builtins::get().Boolean);
}

Compiler::X Compiler::expr(int target, const Type *expected)
{
  // Every nested expression passes here, so the guard bounds recursion depth and fails instead of
  // overflowing the stack.
  NestGuard guard(nesting_, [this] { fail(QStringLiteral("Expression or statement nested too deeply")); });
  // a constructor that starts the expression takes the expected type ([1, 2] as a set)
  const int savedAt = bracketHintAt_;
  const Type *savedHint = bracketHint_;
  // The hint applies only to a `[` at this exact token, as factor checks p_ against
  // bracketHintAt_. In `[1, 2] + s` the constructor gets the hint; in `s + [1]` it does not.
  bracketHintAt_ = is("[") ? p_ : -1;
  bracketHint_ = expected;
  X x = relation();
  // The outer hint is restored so nested expressions neither see nor leak a hint.
  bracketHintAt_ = savedAt;
  bracketHint_ = savedHint;
  // A Void result (a procedure call) is not moved into the target.
  if (target >= 0 && x.t->k != TK::Void)
    return intoReg(x, target);
  return x;
}

Compiler::X Compiler::relation()
{
  X l = simple();
  while (true) {
    const Token t = cur();
    if (t.is("=") || t.is("<>") || t.is("<") || t.is("<=") || t.is(">") || t.is(">=")) {
      ++p_;
      X r = simple();
      // Comparisons chain left to right: `a = b = c` compares the Boolean result of `a = b` with
      // c.
      l = compare(t, l, r);
    } else if (t.is("in")) {
      ++p_;
      l = inExpr(l);
    } else if (t.is("is")) {
      ++p_;
      const Token ct = cur();
      QString name = ident();
      // The right side of `is` must name a class type; the runtime check yields a Boolean.
      const Type *tt = resolveTypeName(name.toLower());
      if (!tt || tt->k != TK::Object)
        failAt(QStringLiteral("Class type required"), ct);
      int r = temp();
      genAt(t, Op::IsCls, r, l.reg, classIndex(tt->cls));
      l = X{r, Builtins::get().Boolean};
    } else {
      return l;
    }
  }
}

Compiler::X Compiler::simple()
{
  X l;
  const Token st = cur();
  // A leading sign applies to the whole first term: `-a * b` negates the product.
  if (st.is("-") || st.is("+")) {
    ++p_;
    X x = term();
    l = st.is("-") ? negate(st, x) : x;
  } else {
    l = term();
  }
  while (true) {
    const Token t = cur();
    if (t.is("+") || t.is("-") || t.is("xor")) {
      ++p_;
      X r = term();
      l = binop(t, l, r);
    } else if (t.is("or")) {
      ++p_;
      // For Booleans, `or` skips its right operand when the left is already true.
      l = shortCircuit(t, l, Op::JmpT, &Compiler::term);
    } else {
      return l;
    }
  }
}

Compiler::X Compiler::negate(const Token &minus, X x)
{
  // An Integer stays an Integer (wrapping: -Low(Integer) is Low(Integer)); a Cardinal's
  // negative needs an Int64.
  const Builtins &B = Builtins::get();
  int r = temp();
  if (x.t->k == TK::Int) {
    // Int64 and Cardinal negate in 64 bits. A Cardinal 5 becomes Int64 -5, while a Byte or Integer
    // gives an Integer.
    const bool wide = x.t->size == 8 || (x.t->isUnsigned && x.t->size == 4);
    genAt(minus, wide ? Op::NegI : Op::NegI32, r, x.reg);
    x.t = wide ? B.Int64 : B.Integer;
  } else if (x.t->k == TK::Float) {
    genAt(minus, Op::NegD, r, x.reg);
    x.t = B.Double;
  } else {
    genAt(minus, Op::NegV, r, x.reg);
    x.t = B.Variant;
  }
  lastDest_ = here() - 1;
  x.reg = r;
  return x;
}

Compiler::X Compiler::shortCircuit(const Token &opTok, X l, Op jump, X (Compiler::*operand)())
{
  // Non-Boolean operands such as integers or Variants evaluate both sides and combine bitwise or
  // as Variants through binop.
  if (l.t->k != TK::Bool) {
    X r = (this->*operand)();
    return binop(opTok, l, r);
  }
  int dst = temp();
  // The left value is copied to dst, and the jump skips the right operand when the result is
  // already decided. Otherwise the right operand's value overwrites dst. For `a and b` with a
  // false, dst stays false.
  gen(Op::Move, dst, l.reg);
  int j = genAt(opTok, jump, 0, dst);
  X r = toBool((this->*operand)());
  intoReg(r, dst);
  // The jump lands after the right operand's code.
  patch(j, label());
  return X{dst, Builtins::get().Boolean};
}

Compiler::X Compiler::term()
{
  X l = factor();
  while (true) {
    const Token t = cur();
    if (t.is("*") || t.is("/") || t.is("div") || t.is("mod") || t.is("shl") || t.is("shr")) {
      ++p_;
      X r = factor();
      l = binop(t, l, r);
    } else if (t.is("and")) {
      ++p_;
      l = shortCircuit(t, l, Op::JmpF, &Compiler::factor);
    } else if (t.is("as")) {
      ++p_;
      const Token ct = cur();
      QString name = ident();
      const Type *tt = resolveTypeName(name.toLower());
      if (!tt || tt->k != TK::Object)
        failAt(QStringLiteral("Class type required"), ct);
      int r = temp();
      // `as` emits a runtime-checked cast, and the result is typed as the named class.
      genAt(t, Op::CastCls, r, l.reg, classIndex(tt->cls));
      l = X{r, tt};
    } else {
      return l;
    }
  }
}

Compiler::X Compiler::factor()
{
  NestGuard guard(nesting_, [this] { fail(QStringLiteral("Expression or statement nested too deeply")); });
  const Builtins &B = Builtins::get();
  const Token t = cur();
  setPos(t);
  switch (t.type) {
  case Token::Int: {
    ++p_;
    int r = temp();
    // A literal that fits in 32 bits becomes an Integer immediate; a larger one becomes an Int64
    // constant.
    if (t.ival >= INT_MIN && t.ival <= INT_MAX) {
      gen(Op::LoadI, r, int(t.ival));
      lastDest_ = here() - 1;
      return X{r, B.Integer};
    }
    gen(Op::LoadK, r, constIndex(Value(t.ival)));
    lastDest_ = here() - 1;
    return X{r, B.Int64};
  }
  case Token::Real: {
    ++p_;
    int r = temp();
    gen(Op::LoadK, r, constIndex(Value(t.dval)));
    lastDest_ = here() - 1;
    return X{r, B.Double};
  }
  case Token::Str: {
    ++p_;
    int r = temp();
    // A one-character string literal is typed Char.
    if (t.str.size() == 1) {
      gen(Op::LoadK, r, constIndex(Value(t.str[0])));
      lastDest_ = here() - 1;
      return X{r, B.Char};
    }
    gen(Op::LoadK, r, constIndex(Value(t.str)));
    lastDest_ = here() - 1;
    return X{r, B.String};
  }
  default: break;
  }
  if (t.is("(")) {
    ++p_;
    X x = expr();
    expect(")");
    // (expr).member or (expr)[i]
    if (is(".") || is("[")) {
      auto d = mk();
      d->k = Desc::Temp;
      d->reg = x.reg;
      d->t = x.t;
      return load(selectors(d));
    }
    return x;
  }
  if (t.is("-") || t.is("+")) {
    // a sign after a multiplying operator: 7 mod -3
    ++p_;
    X x = factor();
    return t.is("+") ? x : negate(t, x);
  }
  if (t.is("not")) {
    ++p_;
    X x = factor();
    int r = temp();
    if (x.t->k == TK::Bool)
      genAt(t, Op::NotB, r, x.reg);
    else if (x.t->k == TK::Int) {
      genAt(t, Op::NotI, r, x.reg);
      if (x.t->isUnsigned && x.t->size < 8)
        gen(Op::Conv, r, r, int(convFor(x.t)));   // not of a Cardinal stays a Cardinal
    } else
      genAt(t, Op::NotV, r, x.reg);
    lastDest_ = here() - 1;
    // The result keeps the operand's integer type; non-Boolean, non-integer operands give a
    // Variant.
    return X{r, x.t->k == TK::Bool ? B.Boolean : x.t->k == TK::Int ? x.t : B.Variant};
  }
  if (t.is("nil")) {
    ++p_;
    int r = temp();
    gen(Op::LoadK, r, constIndex(Value::nil()));
    lastDest_ = here() - 1;
    return X{r, B.Nil};
  }
  if (t.is("["))
    return bracket(p_ == bracketHintAt_ ? bracketHint_ : nullptr);
  if (t.is("@") || t.is("^"))
    fail(QStringLiteral("Pointers are not supported"));
  if (t.type == Token::Ident) {
    auto d = designator();
    // A type name or procedure call has no value here; a cast such as `Integer(x)` does, because
    // selectors turned it into a Temp.
    if (d->k == Desc::TypeRef)
      failAt(QStringLiteral("Expression expected but type '%1' found").arg(typeText(d->t)), t);
    if (d->k == Desc::None)
      failAt(QStringLiteral("Expression expected but procedure found"), t);
    return load(d);
  }
  fail(QStringLiteral("Expression expected but %1 found").arg(tokDesc(t)));
}

Compiler::X Compiler::bracket(const Type *expected)
{
  // array / set constructor: [a, b, lo..hi]
  const Builtins &B = Builtins::get();
  const Token t = cur();
  expect("[");
  std::vector<int> regs;
  int base = freeReg_;
  std::vector<std::pair<X, X>> items;
  bool hasRange = false;
  if (!is("]")) {
    do {
      // Each item is compiled into its own temporary first; the values are moved into consecutive
      // slots afterwards.
      X a = expr();
      X b{-1, nullptr};
      if (accept("..")) {
        b = expr();
        hasRange = true;
      }
      items.push_back({a, b});
    } while (accept(","));
  }
  expect("]");
  // For `[1, 3..5, 8]` the singles 1 and 8 are placed in two consecutive registers for NewArr, and
  // then 3..5 is appended.
  if (hasRange) {
    // the single elements first, then each range appended
    int first = freeReg_;
    int singles = 0;
    for (auto &[a, b] : items)
      if (b.reg < 0)
        ++singles;
    for (int i = 0; i < singles; ++i)
      temp();
    int k = 0;
    for (auto &[a, b] : items)
      if (b.reg < 0)
        gen(Op::Move, first + k++, a.reg);
    int r = temp();
    genAt(t, Op::NewArr, r, first, singles);
    for (auto &[a, b] : items)
      if (b.reg >= 0)
        gen(Op::RangeAppend, r, a.reg, b.reg);
    // The array is changed in place by the appends after NewArr, so no instruction is offered for
    // retargeting.
    lastDest_ = -1;
    // With a set expected, the array is converted to that set type.
    if (expected && expected->k == TK::Set) {
      int m = temp();
      gen(Op::Conv, m, r, int(convFor(expected)));
      return X{m, expected};
    }
    return X{r, B.VariantArray};
  }
  int first = freeReg_;
  for (size_t i = 0; i < items.size(); ++i)
    temp();
  for (size_t i = 0; i < items.size(); ++i) {
    X v = items[i].first;
    // With an array of a concrete element type expected, each element is converted into its slot.
    if (expected && expected->k == TK::Array && expected->elem->k != TK::Variant)
      coerce(v, expected->elem, first + int(i));
    else
      gen(Op::Move, first + int(i), v.reg);
  }
  int r = temp();
  genAt(t, Op::NewArr, r, first, int(items.size()));
  lastDest_ = here() - 1;
  (void)base;
  (void)regs;
  if (expected && expected->k == TK::Set) {
    int m = temp();
    gen(Op::Conv, m, r, int(convFor(expected)));
    return X{m, expected};
  }
  // A dynamic array hint types the result as that array; otherwise, or for a static array, the
  // result is a VariantArray.
  if (expected && expected->k == TK::Array && !expected->isStatic)
    return X{r, expected};
  return X{r, B.VariantArray};
}

Compiler::X Compiler::inExpr(X l)
{
  const Builtins &B = Builtins::get();
  const Token t = cur();
  if (is("[")) {
    // membership in a constructor: a chain of comparisons
    ++p_;
    // dst starts false; each match jumps to the end with true in dst.
    int dst = temp();
    gen(Op::LoadK, dst, constIndex(Value(false)));
    std::vector<int> toTrue;
    bool text = l.t->k == TK::String || l.t->k == TK::Ansi;
    bool var = l.t->k == TK::Variant;
    // The comparison family follows the left operand: string, Variant, or otherwise integer.
    auto cmp = [&](const char *kind) {
      if (text)
        return QString(kind) == "eq" ? Op::EqS : QString(kind) == "ge" ? Op::GeS : Op::LeS;
      if (var)
        return QString(kind) == "eq" ? Op::EqV : QString(kind) == "ge" ? Op::GeV : Op::LeV;
      return QString(kind) == "eq" ? Op::EqI : QString(kind) == "ge" ? Op::GeI : Op::LeI;
    };
    if (!is("]")) {
      do {
        X a = expr();
        if (accept("..")) {
          X b = expr();
          // For `lo..hi`, dst becomes `x >= lo`; if false the upper test is skipped and dst stays
          // false. Otherwise dst becomes `x <= hi`, and true jumps to the end.
          genAt(t, cmp("ge"), dst, l.reg, a.reg);
          int skip = gen(Op::JmpF, 0, dst);
          gen(cmp("le"), dst, l.reg, b.reg);
          toTrue.push_back(gen(Op::JmpT, 0, dst));
          patch(skip, label());
        } else {
          genAt(t, cmp("eq"), dst, l.reg, a.reg);
          toTrue.push_back(gen(Op::JmpT, 0, dst));
        }
      } while (accept(","));
    }
    expect("]");
    // Every successful test lands after the last one, keeping the true in dst.
    for (int j : toTrue)
      patch(j, label());
    return X{dst, B.Boolean};
  }
  // Any other right side is a set expression, tested with SetIn.
  X s = simple();
  int r = temp();
  genAt(t, Op::SetIn, r, l.reg, s.reg);
  return X{r, B.Boolean};
}

Compiler::X Compiler::compare(const Token &opTok, X l, X r)
{
  const Builtins &B = Builtins::get();
  // Relies on the six comparisons following each eq opcode in the order = <> < <= > >=, so `<=`
  // from EqI is EqI + 3.
  auto pick = [&](Op eq) {
    int o = 0;
    if (opTok.is("="))
      o = 0;
    else if (opTok.is("<>"))
      o = 1;
    else if (opTok.is("<"))
      o = 2;
    else if (opTok.is("<="))
      o = 3;
    else if (opTok.is(">"))
      o = 4;
    else
      o = 5;
    return Op(int(eq) + o);
  };
  auto isText = [](const Type *t) { return t->k == TK::String || t->k == TK::Ansi || t->k == TK::Char; };
  if ((l.t->k == TK::Set || r.t->k == TK::Set) && l.t->k != TK::Variant && r.t->k != TK::Variant) {
    // <= and >= ask for a subset and a superset; sets have no order
    if (opTok.is("<") || opTok.is(">"))
      failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
    const Type *st = setOperands(l, r);
    const bool wide = isWideSet(st);
    // A small set is an integer mask, so its = and <> compare as integers.
    Op op = opTok.is("<=") ? Op::SetLe : opTok.is(">=") ? Op::SetGe : opTok.is("=") ? (wide ? Op::SetEq : Op::EqI)
                                                                                     : (wide ? Op::SetNe : Op::NeI);
    int d = temp();
    genAt(opTok, op, d, l.reg, r.reg);
    lastDest_ = here() - 1;
    return X{d, B.Boolean};
  }
  Op op;
  // Integers of any sizes compare with the integer family, and so do two Booleans.
  if ((l.t->k == TK::Int || l.t->k == TK::Bool) && l.t->k == r.t->k)
    op = pick(Op::EqI);
  else if (l.t->k == TK::Char && r.t->k == TK::Char)
    op = pick(Op::EqI);
  else if (isNumeric(l.t) && isNumeric(r.t)) {
    // Mixed integer and float operands compare as Doubles.
    if (l.t->k == TK::Int)
      l = coerce(l, B.Double);
    if (r.t->k == TK::Int)
      r = coerce(r, B.Double);
    op = pick(Op::EqD);
  } else if (isText(l.t) && isText(r.t))
    op = pick(Op::EqS);
  else if (l.t->k == TK::Variant || r.t->k == TK::Variant)
    op = pick(Op::EqV);
  else if ((l.t->k == TK::Object || l.t->k == TK::Nil) && (r.t->k == TK::Object || r.t->k == TK::Nil)) {
    if (!(opTok.is("=") || opTok.is("<>")))
      failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
    op = pick(Op::EqV);
  } else if ((isHostRecord(l.t) && r.t->k == TK::Nil) || (l.t->k == TK::Nil && isHostRecord(r.t))) {
    if (!(opTok.is("=") || opTok.is("<>")))
      failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
    op = pick(Op::EqV);
  } else if ((l.t->k == TK::Array || l.t->k == TK::Nil) && (r.t->k == TK::Array || r.t->k == TK::Nil)) {
    op = pick(Op::EqV);
  } else if ((isText(l.t) && isNumeric(r.t)) || (isNumeric(l.t) && isText(r.t))) {
    // Text against a number compares as Variants.
    op = pick(Op::EqV);
  } else {
    failAt(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(l.t), typeText(r.t)), opTok);
  }
  qint32 imm = 0;
  // An integer comparison whose right operand takeImmediate accepts uses the K form with the
  // constant in the instruction; it maps opcode for opcode from the EqI family.
  if (op >= Op::EqI && op <= Op::GeI && l.t->k == TK::Int && r.t->k == TK::Int && takeImmediate(r, imm)) {
    int d = temp();
    genAt(opTok, Op(int(Op::EqK) + (int(op) - int(Op::EqI))), d, l.reg, imm);
    lastDest_ = here() - 1;
    return X{d, B.Boolean};
  }
  int d = temp();
  genAt(opTok, op, d, l.reg, r.reg);
  lastDest_ = here() - 1;
  return X{d, B.Boolean};
}

const Type *Compiler::setOperands(X &l, X &r)
{
  // the wider set type of the two; the other operand (a set, a constructor, a mask) converts
  const Type *st = l.t->k != TK::Set ? r.t : r.t->k != TK::Set ? l.t : isWideSet(r.t) ? r.t : l.t;
  l = coerce(l, st);
  r = coerce(r, st);
  return st;
}

Compiler::X Compiler::binop(const Token &opTok, X l, X r)
{
  const Builtins &B = Builtins::get();
  auto isText = [](const Type *t) { return t->k == TK::String || t->k == TK::Ansi || t->k == TK::Char; };
  const QString o = opTok.lower;
  setPos(opTok);
  auto result = [&](Op op, const Type *t) {
    int d = temp();
    gen(op, d, l.reg, r.reg);
    lastDest_ = here() - 1;
    return X{d, t};
  };
  if (l.t->k == TK::Void || r.t->k == TK::Void)
    failAt(QStringLiteral("Expression expected but procedure found"), opTok);
  bool var = l.t->k == TK::Variant || r.t->k == TK::Variant;
  if (o == "+" && (isText(l.t) != isText(r.t)) && (isText(l.t) ? r.t : l.t)->k != TK::Object)
    var = true;   // text and number add as Variants do: '1' + 2 = 3, 'a' + 2 fails
  if (o == "+" && !var && isText(l.t) && isText(r.t)) {
    // Two Ansi strings concatenate as Ansi; any other text pairing gives a String.
    if (l.t->k == TK::Ansi && r.t->k == TK::Ansi)
      return result(Op::ConcatA, B.Ansi);
    // A fresh left operand is a temporary made by an earlier concatenation in the same chain. In
    // `a + b + c`, the first Concat makes temporary t, and the second appends c into t instead of
    // allocating another string.
    if (l.fresh) {
      // append to the temporary of the chain: a + b + c sized by appending
      gen(Op::Concat, l.reg, l.reg, r.reg);
      lastDest_ = here() - 1;
      return X{l.reg, B.String, true};
    }
    X x = result(Op::Concat, B.String);
    x.fresh = true;
    return x;
  }
  if ((l.t->k == TK::Set || r.t->k == TK::Set) && (o == "+" || o == "-" || o == "*")) {
    const Type *st = setOperands(l, r);
    setPos(opTok);
    // Small sets are masks: + is OR, * is AND, and - is AND with the complement of the right
    // operand.
    if (isWideSet(st))
      return result(o == "+" ? Op::SetAdd : o == "*" ? Op::SetMul : Op::SetSub, st);
    if (o == "+")
      return result(Op::OrI, st);
    if (o == "*")
      return result(Op::AndI, st);
    int n = temp();
    gen(Op::NotI, n, r.reg);
    r = X{n, st};
    return result(Op::AndI, st);
  }
  if (var) {
    // Any Variant operand, or text mixed with a number, uses the Variant opcode for the operator.
    Op op = o == "+" ? Op::AddV : o == "-" ? Op::SubV : o == "*" ? Op::MulV : o == "/" ? Op::DivV
            : o == "div" ? Op::IDivV : o == "mod" ? Op::ModV : o == "and" ? Op::AndV : o == "or" ? Op::OrV
            : o == "xor" ? Op::XorV : o == "shl" ? Op::ShlV : Op::ShrV;
    return result(op, B.Variant);
  }
  // For Booleans only and, or and xor apply.
  if (l.t->k == TK::Bool && r.t->k == TK::Bool) {
    if (o == "xor")
      return result(Op::XorB, B.Boolean);
    if (o == "and")
      return result(Op::AndI, B.Boolean);
    if (o == "or")
      return result(Op::OrI, B.Boolean);
    failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
  }
  if (o == "div" || o == "mod" || o == "and" || o == "or" || o == "xor" || o == "shl" || o == "shr") {
    if (l.t->k != TK::Int || r.t->k != TK::Int)
      failAt(QStringLiteral("Operator not applicable to this operand type"), opTok);
    // The operation is 64-bit when either operand is Int64 or Cardinal; otherwise it is 32-bit
    // Integer.
    bool wide = l.t->size == 8 || r.t->size == 8 || (l.t->isUnsigned && l.t->size == 4) ||
                (r.t->isUnsigned && r.t->size == 4);
    const Type *t = wide ? B.Int64 : B.Integer;
    qint32 imm = 0;
    if ((o == "div" || o == "mod" || o == "and") && takeImmediate(r, imm)) {
      // A constant divisor of 0 or -1 does not use the K form; it is loaded into a register and
      // goes through the register instruction.
      if ((o == "div" || o == "mod") && (imm == 0 || imm == -1)) {
        int k = temp();
        gen(Op::LoadI, k, imm);
        r = X{k, r.t};
      } else {
        int d = temp();
        gen(o == "div" ? Op::DivK : o == "mod" ? Op::ModK : Op::AndK, d, l.reg, imm);
        lastDest_ = here() - 1;
        return X{d, t};
      }
    }
    Op op = o == "div" ? (wide ? Op::DivI : Op::DivI32) : o == "mod" ? Op::ModI : o == "and" ? Op::AndI : o == "or" ? Op::OrI
            : o == "xor" ? Op::XorI : o == "shl" ? (wide ? Op::ShlI : Op::ShlI32) : (wide ? Op::ShrI : Op::ShrI32);
    return result(op, t);
  }
  if (!isNumeric(l.t) || !isNumeric(r.t))
    failAt(QStringLiteral("Incompatible types: '%1' and '%2'").arg(typeText(l.t), typeText(r.t)), opTok);
  // `/` always divides as Double, and any Float operand makes the whole operation Double.
  if (o == "/" || l.t->k == TK::Float || r.t->k == TK::Float) {
    if (l.t->k == TK::Int)
      l = coerce(l, B.Double);
    if (r.t->k == TK::Int)
      r = coerce(r, B.Double);
    setPos(opTok);
    Op op = o == "+" ? Op::AddD : o == "-" ? Op::SubD : o == "*" ? Op::MulD : Op::DivD;
    return result(op, B.Double);
  }
  bool wide = l.t->size == 8 || r.t->size == 8 || (l.t->isUnsigned && l.t->size == 4) ||
              (r.t->isUnsigned && r.t->size == 4);
  qint32 imm = 0;
  // + and - take an immediate at either width; * takes one only in 32 bits.
  if ((o == "+" || o == "-" || (o == "*" && !wide)) && takeImmediate(r, imm)) {
    int d = temp();
    if (o == "*")
      gen(Op::MulK32, d, l.reg, imm);
    else if (o == "-" && imm == INT_MIN) {
      int k = temp();
      gen(Op::LoadI, k, imm);
      gen(wide ? Op::SubI : Op::SubI32, d, l.reg, k);
    } else
      gen(wide ? Op::AddK : Op::AddK32, d, l.reg, o == "-" ? -imm : imm);
    lastDest_ = here() - 1;
    return X{d, wide ? B.Int64 : B.Integer};
  }
  // Without an immediate, the 64-bit add, subtract or multiply gives an Int64.
  if (wide) {
    Op op = o == "+" ? Op::AddI : o == "-" ? Op::SubI : Op::MulI;
    return result(op, B.Int64);
  }
  Op op = o == "+" ? Op::AddI32 : o == "-" ? Op::SubI32 : Op::MulI32;
  return result(op, B.Integer);
}

} // namespace scr
