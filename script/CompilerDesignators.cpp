/*
 * Parses designators (a name or parenthesised expression followed by `.member`, `[index]` and type
 * casts) into Desc records that say where a value lives, then turns those records into
 * register-machine instructions through load, addr and store. identDesc resolves a name in a fixed
 * order: with-scopes, the current routine's locals, its result name, enclosing routines' locals
 * through frame links, nested routines, globals, intrinsics, library-qualified names, host
 * symbols, type names, and finally the literals true and false. Calls to script and host routines
 * lay their arguments in consecutive registers starting at freeReg_ and record a routine index or
 * a HostCall. Afterwards they lower freeReg_ to one past the result register. Registers come from
 * temp() and freeReg_. lastDest_ marks the instruction whose destination intoReg may retarget, and
 * it is cleared wherever that instruction may be discarded or no longer writes the value.
 */
#include "script/CompilerInternal.h"

namespace scr {

// ---------------------------------------------------------------------------------
// designators

bool Compiler::isLValue(const Desc &d) const
{
  // These are the kinds addr can point at without a temporary cell. StrChar, Prop and Late can be
  // assigned through store, but they are not accepted as var arguments.
  return d.k == Desc::Reg || d.k == Desc::RefReg || d.k == Desc::Global || d.k == Desc::Field || d.k == Desc::Elem;
}

bool Compiler::isHostRecord(const Type *t) const
{
  // A record counts as a host record only when the environment's table, keyed by the lowercased
  // name, maps that name to this very record object; a script record with the same name does not
  // match.
  return t->k == TK::Record && env_.recordByName.value(t->rec->name().toLower()) == t->rec;
}

std::shared_ptr<Compiler::Desc> Compiler::withMember(const Token &t)
{
  // Searched from the innermost with-scope outwards, so an inner with shadows a field of the same
  // name in an outer one.
  for (int i = int(withs_.size()) - 1; i >= 0; --i) {
    const WithScope &w = withs_[i];
    if (w.type->k == TK::Record) {
      int fi = w.type->rec->indexOf(t.text);
      if (fi >= 0) {
        auto base = mk();
        // The with register holds a reference, so the field is read and written through it
        // (LoadRef, AddrField on the reference) rather than through a copy.
        base->k = Desc::RefReg;
        base->reg = w.reg;
        base->t = w.type;
        auto d = mk();
        d->k = Desc::Field;
        d->base = base;
        d->index = fi;
        d->t = fieldType(w.type->rec, fi);
        // The name token is consumed only on a match; returning nullptr leaves p_ unchanged so
        // identDesc goes on with its normal lookup.
        ++p_;
        return d;
      }
    } else if (w.type->cls && (w.type->cls->findProperty(t.text) || w.type->cls->findMethod(t.text) ||
                               (t.lower == "free" || t.lower == "destroy"))) {
      // Free and Destroy match even though they are neither property nor method, so a bare Free
      // inside `with obj do` frees the with-object.
      ++p_;
      return classMember(w.type->cls, w.reg, t, false);
    }
  }
  return nullptr;
}

std::shared_ptr<Compiler::Desc> Compiler::designator()
{
  const Token t = cur();
  std::shared_ptr<Desc> d;
  if (t.type == Token::Ident) {
    // A parenthesised expression becomes a Temp so that selectors can follow it, as in `(a +
    // b)[1]`.
    d = identDesc(t);
  } else if (t.is("(")) {
    ++p_;
    X x = expr();
    expect(")");
    d = mk();
    d->k = Desc::Temp;
    d->reg = x.reg;
    d->t = x.t;
  } else {
    fail(QStringLiteral("Identifier expected but %1 found").arg(tokDesc(t)));
  }
  return selectors(d);
}

std::shared_ptr<Compiler::Desc> Compiler::selectors(std::shared_ptr<Desc> d)
{
  const Builtins &B = Builtins::get();
  // The token before the current position, which is the last token of the base, gives the position
  // recorded on index and property nodes; qMax keeps the index valid at position 0.
  const Token start = toks_[qMax(0, p_ - 1)];
  auto placed = [&](std::shared_ptr<Desc> n, const Token &t) {
    n->row = t.row;
    n->col = t.col;
    return n;
  };
  while (true) {
    if (is(".")) {
      ++p_;
      const Token nameTok = cur();
      if (nameTok.type != Token::Ident && nameTok.type != Token::Keyword)
        fail(QStringLiteral("Identifier expected but %1 found").arg(tokDesc(nameTok)));
      ++p_;
      d = member(d, nameTok);
      // The name token's position is used only when member left the node unplaced.
      if (d->row == 0) {
        d->row = nameTok.row;
        d->col = nameTok.col;
      }
    } else if (is("[")) {
      const Token at = cur();
      ++p_;
      do {
        const Type *t = d->t;
        // Indexing a string yields a StrChar node: the index is coerced to Int64 and the result is
        // a Char.
        if (t->k == TK::String || t->k == TK::Ansi) {
          X i = coerce(expr(), B.Int64);
          auto n = mk();
          n->k = Desc::StrChar;
          n->base = d;
          n->index = i.reg;
          n->t = B.Char;
          d = placed(n, start);
        } else if (t->k == TK::Array || t->k == TK::Variant) {
          X i = expr();
          // A Char or Boolean index is turned into its ordinal first, so `arr['a']` and
          // `arr[true]` index by ordinal.
          if (i.t->k == TK::Char || i.t->k == TK::Bool) {
            int r = temp();
            gen(Op::Ord, r, i.reg);
            i = X{r, B.Int64};
          }
          i = coerce(i, B.Int64);
          auto n = mk();
          n->k = Desc::Elem;
          n->base = d;
          n->index = i.reg;
          // Indexing a Variant yields a Variant.
          n->t = t->k == TK::Array ? t->elem : B.Variant;
          d = placed(n, start);
        } else if (t->k == TK::Object && t->cls && t->cls->defaultProperty()) {
          const HostProperty *prop = t->cls->defaultProperty();
          X self = load(d);
          int base = temp();
          gen(Op::Move, base, self.reg);
          std::vector<int> idx;
          for (int k = 0; k < prop->indexCount; ++k) {
            if (k > 0)
              expect(",");
            int slot = temp();
            X v = expr(slot);
            intoReg(v, slot);
            // Lowering freeReg_ to one past the slot discards the temporaries the index expression
            // used. The next index therefore lands in the very next register, and store relies on
            // this when it puts the assigned value at base + 1 + nargs.
            freeReg_ = slot + 1;
          }
          auto n = mk();
          n->k = Desc::Prop;
          n->reg = base;
          n->hasSelf = true;
          n->nargs = prop->indexCount;
          n->getter = prop->getter ? &prop->getter : nullptr;
          n->setter = prop->setter ? &prop->setter : nullptr;
          n->name = prop->name;
          n->cls = prop->owner;
          n->t = env_.resolve(prop->type);
          d = placed(n, start);
        } else {
          failAt(QStringLiteral("Array type required"), at);
        }
      } while (accept(","));
      expect("]");
    } else if (is("(") && d->k == Desc::TypeRef) {
      // A type name followed by `(` is a cast such as `Integer(x)`. The loop continues afterwards,
      // so selectors may follow the cast.
      d = typeCast(d->t, start);
    } else {
      return d;
    }
  }
}

std::shared_ptr<Compiler::Desc> Compiler::member(std::shared_ptr<Desc> d, const Token &nameTok)
{
  const Type *t = d->t;
  // Through a type name only class members are reachable: classRef is true and there is no self
  // register (-1).
  if (d->k == Desc::TypeRef) {
    if (t->k == TK::Object && t->cls)
      return classMember(t->cls, -1, nameTok, true);
    failAt(QStringLiteral("Undeclared identifier: '%1'").arg(nameTok.text), nameTok);
  }
  if (t->k == TK::Record) {
    int fi = t->rec->indexOf(nameTok.text);
    // Scripts written against the host's object wrappers free what a routine handed them; a
    // host record is a value, so that does nothing.
    if (fi < 0 && (nameTok.lower == "free" || nameTok.lower == "destroy") && isHostRecord(t)) {
      // Optional empty parentheses after Free are consumed; the None node emits no code.
      if (accept("(")) expect(")");
      auto n = mk();
      n->k = Desc::None;
      n->t = Builtins::get().Void;
      return n;
    }
    if (fi < 0)
      failAt(QStringLiteral("Undeclared identifier: '%1'").arg(nameTok.text), nameTok);
    auto n = mk();
    n->k = Desc::Field;
    n->base = d;
    n->index = fi;
    n->t = fieldType(t->rec, fi);
    return n;
  }
  if (t->k == TK::Object && t->cls) {
    // The object value is loaded into a register that serves as self for the member.
    X self = load(d);
    return classMember(t->cls, self.reg, nameTok, false);
  }
  if (t->k == TK::Variant) {
    // late bound: resolved by name when it runs
    setPos(nameTok);
    if (is("(")) {
      // The variant receiver goes into base and the arguments into the registers after it. The
      // call's result overwrites base, and lateCalls records the name and argument count under the
      // index given to CallMemberV.
      int base = temp();
      load(d, base);
      ++p_;
      int n = 0;
      if (!is(")")) {
        do {
          int slot = temp();
          X v = expr(slot);
          intoReg(v, slot);
          freeReg_ = slot + 1;
          ++n;
        } while (accept(","));
      }
      expect(")");
      prog_->lateCalls.push_back(LateCall{nameTok.text, n});
      genAt(nameTok, Op::CallMemberV, base, base, int(prog_->lateCalls.size()) - 1);
      // The call is the instruction that writes base, so intoReg may retarget it.
      lastDest_ = here() - 1;
      freeReg_ = base + 1;
      auto r = mk();
      r->k = Desc::Temp;
      r->reg = base;
      r->t = Builtins::get().Variant;
      return r;
    }
    // Without parentheses a Late node is built: load turns it into GetMemberV and store into
    // SetMemberV, so `v.Name := x` also works.
    auto n = mk();
    n->k = Desc::Late;
    n->base = d;
    n->name = nameTok.text;
    n->t = Builtins::get().Variant;
    return n;
  }
  failAt(QStringLiteral("Record, object or class type required"), nameTok);
}

std::shared_ptr<Compiler::Desc> Compiler::classMember(const ClassType *cls, int selfReg, const Token &nameTok,
                                                      bool classRef)
{
  // Free or Destroy on an instance emits Free on the self register. Through a class reference
  // these names fall through to the method lookup.
  if (!classRef && (nameTok.lower == "free" || nameTok.lower == "destroy")) {
    if (accept("(")) expect(")");
    genAt(nameTok, Op::Free, selfReg);
    auto n = mk();
    n->k = Desc::None;
    n->t = Builtins::get().Void;
    return n;
  }
  // A property is not reachable through a class reference; that case goes on to the method lookup
  // and, failing that, to the undeclared-identifier error.
  if (const HostProperty *prop = cls->findProperty(nameTok.text); prop && !classRef) {
    int base = temp();
    // Self is copied to a fresh register so that the indices follow it consecutively. With self at
    // 10 and two indices, the indices go to 11 and 12, and a store would put the value in 13.
    gen(Op::Move, base, selfReg);
    if (prop->indexCount > 0) {
      expect("[");
      for (int k = 0; k < prop->indexCount; ++k) {
        if (k > 0)
          expect(",");
        int slot = temp();
        X v = expr(slot);
        intoReg(v, slot);
        freeReg_ = slot + 1;
      }
      expect("]");
    }
    auto n = mk();
    n->k = Desc::Prop;
    n->reg = base;
    n->hasSelf = true;
    n->nargs = prop->indexCount;
    n->getter = prop->getter ? &prop->getter : nullptr;
    n->setter = prop->setter ? &prop->setter : nullptr;
    n->name = prop->name;
    n->cls = prop->owner;
    n->t = env_.resolve(prop->type);
    return n;
  }
  if (const HostMethod *m = cls->findMethod(nameTok.text)) {
    // Through a class reference only methods flagged isClassMethod are allowed.
    if (classRef && !m->isClassMethod)
      failAt(QStringLiteral("'%1' is not a class method or constructor").arg(nameTok.text), nameTok);
    // Class methods get no self. The class passed on is the one the call was made through (class
    // reference or class method), otherwise the method's owner; for a constructor callHost uses it
    // as the result type.
    return callHost(*m, m->isClassMethod ? -1 : selfReg, classRef || m->isClassMethod ? cls : m->owner, nameTok);
  }
  failAt(QStringLiteral("Undeclared identifier: '%1'").arg(nameTok.text), nameTok);
}

std::shared_ptr<Compiler::Desc> Compiler::tryVarArg()
{
  // A plain variable as argument (followed by ',' or ')'): its reference is passed.
  if (cur().type != Token::Ident)
    return nullptr;
  // Parser position, register top and code length are saved so that a failed attempt can be undone
  // completely.
  int saveP = p_, saveFree = freeReg_;
  size_t saveCode = fn_->code.size();
  try {
    // designator may emit code and may throw; either way the rollback below discards it.
    auto d = designator();
    // The designator is used only if it is a variable and the argument ends there. For `x + 1`, x
    // is followed by `+`, so everything is rolled back and the argument is compiled as an
    // expression.
    if (isLValue(*d) && (is(",") || is(")")))
      return d;
  } catch (CompileFail &) {
  }
  p_ = saveP;
  freeReg_ = saveFree;
  fn_->code.resize(saveCode);
  // The position table is kept the same length as the code.
  fn_->pos.resize(saveCode);
  // lastDest_ may point at a discarded instruction, so it is cleared.
  lastDest_ = -1;
  return nullptr;
}

std::shared_ptr<Compiler::Desc> Compiler::callHost(const HostMethod &m, int selfReg, const ClassType *cls,
                                                   const Token &nameTok)
{
  // Layout: the result lands in base, self (if any) is copied to base, and the arguments follow
  // from first onwards.
  int base = freeReg_;
  bool hasSelf = selfReg >= 0;
  if (hasSelf) {
    int r = temp();
    gen(Op::Move, r, selfReg);
  }
  // All argument registers are reserved before any argument is compiled, so temporaries of one
  // argument cannot overwrite another's slot.
  int first = freeReg_;
  for (int i = 0; i < m.argCount; ++i)
    temp();
  int n = 0;
  const Type *firstArg = nullptr;
  quint64 varMask = 0;
  quint64 refMask = 0;
  // Positions of by-reference parameters become a 64-bit mask; positions outside 0..63 cannot be
  // represented and are left out.
  for (int pos : m.byRef)
    if (pos >= 0 && pos < 64)
      refMask |= quint64(1) << pos;
  if (accept("(")) {
    if (!is(")")) {
      do {
        if (n >= m.argCount)
          fail(QStringLiteral("Too many actual parameters"));
        int slot = first + n;
        int saveFree = freeReg_;
        std::shared_ptr<Desc> v;
        // For a by-reference position, a plain variable is passed by address and its bit is set in
        // varMask. Any other expression is passed as a value and its varMask bit stays clear.
        if ((refMask >> n) & 1)
          v = tryVarArg();
        if (v) {
          addr(v, slot);
          varMask |= quint64(1) << n;
        } else {
          X x = expr(slot);
          if (x.t->k == TK::Void)
            fail(QStringLiteral("Expression expected"));
          intoReg(x, slot);
          // The first argument's type is kept for the resultOfArgType narrowing below.
          if (n == 0)
            firstArg = x.t;
        }
        // Each argument's scratch registers are released, leaving only the reserved slots.
        freeReg_ = saveFree;
        ++n;
      } while (accept(","));
    }
    expect(")");
  }
  // With argCount 3 and optionalTrailing 1, calls with 2 or 3 arguments pass. A call without
  // parentheses has n = 0 and fails unless every parameter is optional.
  if (n < m.argCount - m.optionalTrailing)
    failAt(QStringLiteral("Not enough actual parameters"), nameTok);
  HostCall h;
  h.fn = &m.fn;
  h.name = m.name;
  h.argc = n;
  h.hasSelf = hasSelf;
  h.selfClass = cls;
  h.refMask = refMask;
  h.varMask = varMask;
  // An empty result type makes the method a procedure.
  const Type *rt = m.resultType.isEmpty() ? Builtins::get().Void : env_.resolve(m.resultType);
  // A constructor yields an instance of the class it was called through, not of its declared
  // result type.
  if (m.isConstructor)
    rt = env_.classType(cls);
  h.resultType = rt;
  prog_->hostCalls.push_back(h);
  int dst = rt->k == TK::Void ? -1 : base;
  genAt(nameTok, Op::CallHost, dst, base, int(prog_->hostCalls.size()) - 1);
  if (dst >= 0)
    lastDest_ = here() - 1;
  const Builtins &B = Builtins::get();
  // When the result follows the argument type and the first argument is a signed integer of at
  // most 4 bytes, the result is converted in place to Integer. An Integer argument thus gives an
  // Integer, while an Int64 or Cardinal argument keeps the declared result type.
  if (m.resultOfArgType && firstArg && firstArg->k == TK::Int && firstArg->size <= 4 && !firstArg->isUnsigned) {
    coerce(X{dst, rt}, B.Integer, dst);
    rt = B.Integer;
  }
  // All argument registers are released; only the result register base stays allocated, and
  // regCount keeps the routine's high-water mark.
  freeReg_ = base + 1;
  if (freeReg_ > fn_->regCount)
    fn_->regCount = freeReg_;
  auto d = mk();
  if (dst < 0) {
    d->k = Desc::None;
    d->t = Builtins::get().Void;
  } else {
    d->k = Desc::Temp;
    d->reg = dst;
    d->t = rt;
  }
  return d;
}

int Compiler::frameOf(int hops)
{
  // hops 0: this frame; 1: the parent's (this routine's link); more: links of links
  int r = temp();
  // For hops 0 the current frame itself is used.
  if (hops == 0) {
    gen(Op::FrameRef, r);
    return r;
  }
  // The link to the parent frame is the last parameter register of the current routine. Each
  // further hop loads the next link from that frame's own last parameter slot. For hops 2 that is
  // a Move of the link, then one LoadUp using the last-parameter slot of the innermost enclosing
  // routine.
  gen(Op::Move, r, int(fn_->params.size()) - 1);
  for (int k = 1; k < hops; ++k) {
    // outer_ is indexed from the outermost routine, so outer_.size() - k is the k-th enclosing
    // routine counting outwards.
    const Function *mid = outer_[outer_.size() - k].fn;
    gen(Op::LoadUp, r, r, int(mid->params.size()) - 1);
  }
  return r;
}

std::shared_ptr<Compiler::Desc> Compiler::callScript(Function &f, const Token &nameTok)
{
  int base = freeReg_;
  // With three params and level 1, the caller supplies two arguments; the third register receives
  // the link.
  const int np = int(f.params.size()) - (f.level > 0 ? 1 : 0);   // the link is no argument
  // Registers are reserved for every parameter, including the link, before any argument is
  // compiled.
  for (int i = 0; i < int(f.params.size()); ++i)
    temp();
  // Records var arguments passed through a conversion cell, which must be written back after the
  // call.
  struct CopyBack { std::shared_ptr<Desc> d; int reg; const Type *t; };
  std::vector<CopyBack> copies;
  int n = 0;
  if (accept("(")) {
    if (!is(")")) {
      do {
        if (n >= np)
          fail(QStringLiteral("Too many actual parameters"));
        const ParamInfo &pi = f.params[n];
        int slot = base + n;
        if (pi.isRef) {
          const Token at = cur();
          // A var argument must start with an identifier or `(`, otherwise it cannot be a
          // variable.
          if (at.type != Token::Ident && !at.is("("))
            failAt(QStringLiteral("Variable required"), at);
          auto v = designator();
          if (!isLValue(*v))
            failAt(QStringLiteral("Variable required"), at);
          // When the variable's type matches the parameter (or both are Variant), its own address
          // is passed and the callee writes it directly.
          if (sameType(v->t, pi.type) || (pi.type->k == TK::Variant && v->t->k == TK::Variant)) {
            addr(v, slot);
          } else {
            // copy in and out through a cell of the parameter's type
            int cell = temp();
            X cur = load(v);
            coerce(cur, pi.type, cell);
            gen(Op::AddrLocal, slot, cell);
            copies.push_back({v, cell, pi.type});
          }
        } else {
          int saveFree = freeReg_;
          // The parameter type is passed as the expected type, so a bracket constructor can become
          // a set or array of that type.
          X x = expr(slot, pi.type);
          if (x.t->k == TK::Void)
            fail(QStringLiteral("Expression expected"));
          coerce(x, pi.type, slot);
          freeReg_ = saveFree;
        }
        ++n;
      } while (accept(","));
    }
    expect(")");
  }
  // Missing trailing arguments are filled from the routine's defaults; a missing or empty default
  // is an error.
  for (; n < np; ++n) {
    const Value *def = n < int(f.defaults.size()) ? &f.defaults[n] : nullptr;
    if (!def || def->isEmpty())
      failAt(QStringLiteral("Not enough actual parameters"), nameTok);
    gen(Op::LoadK, base + n, constIndex(*def));
  }
  if (f.level > 0) {
    // the link: the frame of the routine that declares f
    int hops = int(outer_.size()) - (f.level - 1);
    int fr = frameOf(hops);
    gen(Op::Move, base + np, fr);
  }
  int dst = f.resultType ? base : -1;
  genAt(nameTok, Op::Call, dst, base, f.index);
  // With copy-backs the call is no longer the last instruction writing the result, so it is not
  // offered to intoReg.
  if (dst >= 0 && copies.empty())
    lastDest_ = here() - 1;
  // Each converted var argument is written back from its cell into the original variable,
  // converting back through store.
  for (auto &c : copies)
    store(c.d, X{c.reg, c.t});
  // When there are copy-backs, registers used by the write-back code stay allocated; otherwise
  // only the result register base is kept.
  freeReg_ = std::max(base + 1, freeReg_);
  if (copies.empty())
    freeReg_ = base + 1;
  if (freeReg_ > fn_->regCount)
    fn_->regCount = freeReg_;
  auto d = mk();
  if (dst < 0) {
    d->k = Desc::None;
    d->t = Builtins::get().Void;
  } else {
    d->k = Desc::Temp;
    d->reg = dst;
    d->t = f.resultType;
  }
  return d;
}

std::shared_ptr<Compiler::Desc> Compiler::typeCast(const Type *t, const Token &nameTok)
{
  const Builtins &B = Builtins::get();
  expect("(");
  X x = expr();
  expect(")");
  int r = temp();
  setPos(nameTok);
  switch (t->k) {
  case TK::Int:
    // For a Char or Boolean source the ordinal is taken first. Narrow or unsigned targets get a
    // further Conv to their range; Int64 takes the ordinal as it is.
    if (x.t->k == TK::Char || x.t->k == TK::Bool) {
      gen(Op::Ord, r, x.reg);
      if (t->size < 8 || t->isUnsigned)
        gen(Op::Conv, r, r, int(convFor(t)));
    } else {
      gen(Op::Conv, r, x.reg, int(convFor(t)));
    }
    break;
  case TK::Char:
    // An integer or Variant becomes a Char by code (Chr); other sources go through the Char
    // conversion.
    if (x.t->k == TK::Int || x.t->k == TK::Variant)
      gen(Op::Chr, r, x.reg);
    else
      gen(Op::Conv, r, x.reg, int(Conv::Char));
    break;
  case TK::Bool:
    gen(Op::Conv, r, x.reg, int(Conv::Bool));
    break;
  case TK::Object:
    // An object cast is a runtime-checked class cast.
    gen(Op::CastCls, r, x.reg, classIndex(t->cls));
    break;
  case TK::Variant:
    // A cast to Variant copies the value unchanged.
    gen(Op::Move, r, x.reg);
    break;
  default:
    gen(Op::Conv, r, x.reg, int(convFor(t)));
    break;
  }
  // The cast instruction writes r, so intoReg may retarget it.
  lastDest_ = here() - 1;
  auto d = mk();
  d->k = Desc::Temp;
  d->reg = r;
  d->t = t;
  (void)B;
  return d;
}

std::shared_ptr<Compiler::Desc> Compiler::identDesc(const Token &t)
{
  const Builtins &B = Builtins::get();
  const QString &l = t.lower;
  // Members of a with-object take precedence over every other name, including locals.
  if (!withs_.empty())
    if (auto d = withMember(t))
      return d;
  // locals
  if (inFunc_) {
    auto it = locals_.constFind(l);
    if (it != locals_.constEnd()) {
      ++p_;
      auto d = mk();
      switch (it->k) {
      case Sym::Var:
        // Variables are refused inside constant expressions; constants and type names are allowed.
        if (inConst_)
          failAt(QStringLiteral("Constant expression expected"), t);
        // A var parameter's register holds an address, hence RefReg.
        d->k = it->isRef ? Desc::RefReg : Desc::Reg;
        d->reg = it->reg;
        d->t = it->type;
        return d;
      case Sym::Const:
        d->k = Desc::Const;
        d->cval = it->cval;
        d->t = it->type;
        return d;
      case Sym::TypeName:
        d->k = Desc::TypeRef;
        d->t = it->type;
        return d;
      default: break;
      }
    }
    // assignment to the function's name sets its result
    if (fn_ && fn_->resultReg >= 0 && l == fn_->name.toLower() && peekTok().is(":=")) {
      ++p_;
      auto d = mk();
      d->k = Desc::Reg;
      d->reg = fn_->resultReg;
      d->t = fn_->resultType;
      return d;
    }
    // Enclosing routines are searched from the innermost outwards.
    for (int k = int(outer_.size()) - 1; k >= 0; --k) {
      auto oit = outer_[k].locals.constFind(l);
      if (oit == outer_[k].locals.constEnd())
        continue;
      if (oit->k == Sym::Const || oit->k == Sym::TypeName) {
        ++p_;
        auto d = mk();
        d->k = oit->k == Sym::Const ? Desc::Const : Desc::TypeRef;
        d->cval = oit->cval;
        d->t = oit->type;
        return d;
      }
      // A name of another kind ends the outward search, and lookup continues with nested routines
      // and globals.
      if (oit->k != Sym::Var)
        break;
      if (inConst_)
        failAt(QStringLiteral("Constant expression expected"), t);
      ++p_;
      // a local of an enclosing routine: its address through the frame links
      int frame = frameOf(int(outer_.size()) - k);
      int r = temp();
      // An outer var parameter's slot already holds an address, so it is loaded (LoadUp); a plain
      // outer local has its slot's address taken (AddrUp). Either way the result is a reference.
      gen(oit->isRef ? Op::LoadUp : Op::AddrUp, r, frame, oit->reg);
      auto d = mk();
      d->k = Desc::RefReg;
      d->reg = r;
      d->t = oit->type;
      return d;
    }
    // Nested routine names are searched from the innermost nesting level outwards.
    for (auto level = nestedFuncs_.rbegin(); level != nestedFuncs_.rend(); ++level) {
      auto nit = level->constFind(l);
      if (nit != level->constEnd()) {
        if (inConst_)
          failAt(QStringLiteral("Constant expression expected"), t);
        ++p_;
        return callScript(*prog_->funcs[*nit], t);
      }
    }
  }
  auto git = globals_.constFind(l);
  if (git != globals_.constEnd()) {
    auto d = mk();
    switch (git->k) {
    case Sym::Global:
      if (inConst_)
        failAt(QStringLiteral("Constant expression expected"), t);
      ++p_;
      d->k = Desc::Global;
      d->reg = git->index;
      d->t = git->type;
      return d;
    case Sym::Const:
      ++p_;
      d->k = Desc::Const;
      d->cval = git->cval;
      d->t = git->type;
      return d;
    case Sym::TypeName:
      ++p_;
      d->k = Desc::TypeRef;
      d->t = git->type;
      return d;
    case Sym::Func:
      ++p_;
      if (inConst_)
        failAt(QStringLiteral("Constant expression expected"), t);
      return callScript(*prog_->funcs[git->index], t);
    default: break;
    }
  }
  if (auto d = intrinsic(t))
    return d;
  // This applies only when the library is loaded and the name after the dot is a host symbol;
  // otherwise the identifier takes the normal lookup below.
  if (peekTok().is(".") && s_.isLibraryLoaded(t.text) && peekTok(2).type == Token::Ident &&
      env_.symbols.contains(peekTok(2).lower)) {
    // a library's name as qualifier: SysUtils.IntToStr
    p_ += 2;
    return identDesc(cur());
  }
  auto hit = env_.symbols.constFind(l);
  if (hit != env_.symbols.constEnd()) {
    ++p_;
    auto d = mk();
    switch (hit->kind) {
    case Scripter::Env::Symbol::Routine:
      // A host routine named on its own is called without self.
      return callHost(*hit->routine, -1, nullptr, t);
    case Scripter::Env::Symbol::Constant:
      d->k = Desc::Const;
      d->cval = hit->value;
      d->t = typeOfValue(hit->value);
      return d;
    // A host object constant is typed as its class, so its members resolve through classMember.
    case Scripter::Env::Symbol::Object:
      d->k = Desc::Const;
      d->cval = hit->value;
      d->t = env_.classType(hit->cls);
      return d;
    case Scripter::Env::Symbol::Property: {
      d->k = Desc::Prop;
      // A global host property has neither self nor indices. The register reserved here is where
      // store puts the assigned value (reg + 0 + 0).
      d->reg = freeReg_;
      d->hasSelf = false;
      d->nargs = 0;
      d->getter = hit->prop->getter ? &hit->prop->getter : nullptr;
      d->setter = hit->prop->setter ? &hit->prop->setter : nullptr;
      d->name = hit->prop->name;
      d->t = env_.resolve(hit->prop->type);
      temp();
      return d;
    }
    }
  }
  // Type names come after every symbol, and true and false come last, so any symbol with those
  // names shadows them.
  if (const Type *tt = resolveTypeName(l)) {
    ++p_;
    auto d = mk();
    d->k = Desc::TypeRef;
    d->t = tt;
    return d;
  }
  if (l == "true" || l == "false") {
    ++p_;
    auto d = mk();
    d->k = Desc::Const;
    d->cval = Value(l == "true");
    d->t = B.Boolean;
    return d;
  }
  failAt(QStringLiteral("Undeclared identifier: '%1'").arg(t.text), t);
}

// ---------------------------------------------------------------------------------
// loads and stores

Compiler::X Compiler::intoReg(X x, int target)
{
  // With no target, or with the value already in it, nothing is emitted.
  if (target < 0 || x.reg == target)
    return x;
  // the instruction that made x writes the target itself, unless it appends in place
  Instr *last = producerOf(x.reg);
  // Retargeting the producing instruction saves a Move. lastDest_ is cleared because that
  // instruction no longer writes x.reg.
  if (last && !(last->op == Op::Concat && last->a == last->b)) {
    last->a = target;
    lastDest_ = -1;
    return X{target, x.t};
  }
  gen(Op::Move, target, x.reg);
  return X{target, x.t};
}

Compiler::X Compiler::load(const std::shared_ptr<Desc> &d, int target)
{
  const Builtins &B = Builtins::get();
  // Reg and Temp loads leave the current position alone. Other kinds set it to where the
  // designator was written, so runtime failures of the emitted load point there.
  if (d->row > 0 && d->k != Desc::Reg && d->k != Desc::Temp) {
    posRow_ = d->row;
    posCol_ = d->col;
  }
  // The destination is allocated only after any base has been loaded, so the base's temporaries
  // come first.
  auto dst = [&]() { return target >= 0 ? target : temp(); };
  switch (d->k) {
  case Desc::Reg:
  case Desc::Temp:
    return intoReg(X{d->reg, d->t}, target);
  case Desc::RefReg: {
    int r = dst();
    gen(Op::LoadRef, r, d->reg);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Global: {
    int r = dst();
    gen(Op::GetGlobal, r, d->reg);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Const: {
    int r = dst();
    // An integer constant that fits in 32 bits becomes the immediate LoadI (5 becomes LoadI 5); a
    // larger one such as 10000000000 goes through the constant table.
    if (d->cval.kind() == Kind::Integer && d->cval.asInt() >= INT_MIN && d->cval.asInt() <= INT_MAX)
      gen(Op::LoadI, r, int(d->cval.asInt()));
    else
      gen(Op::LoadK, r, constIndex(d->cval));
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Field: {
    // The base is loaded as a value, then the field is fetched by its index.
    X b = load(d->base);
    int r = dst();
    gen(Op::GetField, r, b.reg, d->index);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Elem: {
    X b = load(d->base);
    int r = dst();
    gen(Op::GetElem, r, b.reg, d->index);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::StrChar: {
    X b = load(d->base);
    int r = dst();
    gen(Op::CharAt, r, b.reg, d->index);
    lastDest_ = here() - 1;
    return X{r, B.Char};
  }
  // Self and indices already sit from d->reg onwards, placed when the node was built; the getter
  // call reads them from there.
  case Desc::Prop: {
    if (!d->getter)
      fail(QStringLiteral("Cannot read a write-only property"));
    HostCall h;
    h.fn = d->getter;
    h.name = d->name;
    h.argc = d->nargs;
    h.hasSelf = d->hasSelf;
    h.selfClass = d->cls;
    h.resultType = d->t;
    prog_->hostCalls.push_back(h);
    int r = dst();
    gen(Op::CallHost, r, d->reg, int(prog_->hostCalls.size()) - 1);
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::Late: {
    X b = load(d->base);
    int r = dst();
    // The member name goes into the constant table and is looked up by name at run time.
    gen(Op::GetMemberV, r, b.reg, constIndex(Value(d->name)));
    lastDest_ = here() - 1;
    return X{r, d->t};
  }
  case Desc::TypeRef:
    fail(QStringLiteral("Expression expected but type '%1' found").arg(typeText(d->t)));
  case Desc::None:
    fail(QStringLiteral("Expression expected but procedure found"));
  }
  return X{};
}

int Compiler::addr(const std::shared_ptr<Desc> &d, int target)
{
  if (d->row > 0 && d->k != Desc::Reg && d->k != Desc::Temp) {
    posRow_ = d->row;
    posCol_ = d->col;
  }
  auto dst = [&]() { return target >= 0 ? target : temp(); };
  switch (d->k) {
  case Desc::Reg:
  // A variable in a register yields the address of that register.
  case Desc::Temp: {
    int r = dst();
    gen(Op::AddrLocal, r, d->reg);
    return r;
  }
  case Desc::RefReg:
    // A reference register already holds an address; it is copied only when a particular target is
    // asked for.
    if (target >= 0 && target != d->reg) {
      gen(Op::Move, target, d->reg);
      return target;
    }
    return d->reg;
  case Desc::Global: {
    int r = dst();
    gen(Op::AddrGlobal, r, d->reg);
    return r;
  }
  // The address is built from the base's address, so writes through it change the record or array
  // in place rather than a copy.
  case Desc::Field: {
    int b = addr(d->base);
    int r = dst();
    gen(Op::AddrField, r, b, d->index);
    return r;
  }
  case Desc::Elem: {
    int b = addr(d->base);
    int r = dst();
    gen(Op::AddrElem, r, b, d->index);
    return r;
  }
  default: {
    // a value without storage (property, call result): a temporary cell
    X v = load(d);
    int cell = temp();
    gen(Op::Move, cell, v.reg);
    int r = dst();
    gen(Op::AddrLocal, r, cell);
    return r;
  }
  }
}

void Compiler::store(const std::shared_ptr<Desc> &d, X v)
{
  const Builtins &B = Builtins::get();
  if (v.t->k == TK::Void)
    fail(QStringLiteral("Expression expected"));
  switch (d->k) {
  case Desc::Reg:
    // coerce with the variable's register as target writes the converted value straight into it.
    coerce(v, d->t, d->reg);
    return;
  case Desc::RefReg: {
    X x = coerce(v, d->t);
    gen(Op::StoreRef, d->reg, x.reg);
    return;
  }
  case Desc::Global: {
    X x = coerce(v, d->t);
    gen(Op::SetGlobal, d->reg, x.reg);
    return;
  }
  case Desc::Field:
  case Desc::Elem: {
    // The value is converted before the address is computed, and the store then goes through the
    // address.
    X x = coerce(v, d->t);
    int a = addr(d);
    gen(Op::StoreRef, a, x.reg);
    return;
  }
  case Desc::StrChar: {
    X x = coerce(v, B.Char);
    // The address of the string itself is taken, so SetChar changes the variable in place at the
    // index register.
    int a = addr(d->base);
    gen(Op::SetChar, a, d->index, x.reg);
    return;
  }
  case Desc::Prop: {
    if (!d->setter)
      fail(QStringLiteral("Cannot assign to a read-only property"));
    // The value follows self and the indices. With self at 10 and two indices at 11 and 12, the
    // value goes to 13.
    int valueReg = d->reg + (d->hasSelf ? 1 : 0) + d->nargs;
    coerce(v, d->t, valueReg);
    // valueReg may lie past the registers reserved for self and indices, so both the frame size
    // and the register top are raised to cover it.
    if (valueReg >= fn_->regCount)
      fn_->regCount = valueReg + 1;
    if (freeReg_ <= valueReg)
      freeReg_ = valueReg + 1;
    HostCall h;
    h.fn = d->setter;
    h.name = d->name;
    h.argc = d->nargs;
    h.hasSelf = d->hasSelf;
    h.isSetter = true;
    h.selfClass = d->cls;
    h.resultType = B.Void;
    prog_->hostCalls.push_back(h);
    gen(Op::CallHost, -1, d->reg, int(prog_->hostCalls.size()) - 1);
    return;
  }
  case Desc::Late: {
    // A variable base is passed by address so that setting a member of a Variant variable reaches
    // the variable; any other base is passed as a loaded value. The value is stored unconverted.
    int b = isLValue(*d->base) ? addr(d->base) : load(d->base).reg;
    gen(Op::SetMemberV, b, v.reg, constIndex(Value(d->name)));
    return;
  }
  case Desc::Temp:
  case Desc::Const:
  case Desc::TypeRef:
  case Desc::None:
    // Temporaries, constants, type names and procedure calls have no storage to assign.
    fail(QStringLiteral("Left side cannot be assigned to"));
  }
}

} // namespace scr
