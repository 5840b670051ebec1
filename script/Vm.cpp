// Runs Function code (Bytecode.h) on frames of Function::regCount registers taken from
// fixed segments. A call hands the callee the caller's argument registers, which are moved
// into its first registers; Function::init then sets Result and the locals to their zero
// values. A register may hold a Ref (a var parameter): deref() reads through it.

#include "script/Vm.h"

#include "base/AnsiCodec.h"
#include "script/Convert.h"
#include "script/Env.h"

#include <cmath>
#include <limits>

namespace scr {

namespace {

// Builds the C++ exception that script-level errors are raised as. The class name defaults to the
// base script exception, and translate later turns it into a script exception object of that
// class.
ScriptException error(const QString &msg, const char *cls = "Exception")
{
  return ScriptException(msg, QString::fromLatin1(cls));
}

// Follows a Ref only one level. The returned reference points into the referenced cell, so it
// stays valid only while that cell lives.
inline const Value &deref(const Value &v) { return v.kind() == Kind::Ref ? *v.asRef() : v; }

// Text of a value in a text operation (strings stay as they are).
inline QString textOf(const Value &v)
{
  // A String is used directly without deref. Any other kind, including a Ref, is dereferenced once
  // and then converted to text.
  return v.kind() == Kind::String ? v.asString() : deref(v).toString();
}

// idx names an element of d (no overflow for any idx and lower bound).
bool inBounds(qint64 idx, const ArrayData &d)
{
  // Unsigned subtraction gives the offset from low without signed overflow. Example: low -2 with 3
  // items; idx 0 gives offset 2, which is in range, and idx 1 gives offset 3, which is out. With
  // low at the smallest Int64 and idx at the largest, the offset is 2^64-1, which is never below
  // the size.
  return idx >= d.low && quint64(idx) - quint64(d.low) < quint64(d.items.size());
}

// Char counts as text here, so the Char 'a' added to a String concatenates in variantArith.
bool isTextKind(Kind k) { return k == Kind::String || k == Kind::AnsiString || k == Kind::Char; }
// Currency and DateTime operands push variantArith onto its double path like Double does.
bool isFloatKind(Kind k) { return k == Kind::Double || k == Kind::Currency || k == Kind::DateTime; }

// Delphi Variant arithmetic.
Value variantArith(Op op, const Value &x, const Value &y)
{
  // Dereferencing once makes a register holding a Ref behave as the value it points at.
  const Value &a = deref(x), &b = deref(y);
  // Null is checked before any operator. So Null div 0 gives Null instead of raising division by
  // zero.
  if (a.isNull() || b.isNull())
    return Value::null();
  // Only AddV with two text operands concatenates. Text mixed with a number falls through to the
  // numeric paths below.
  if (op == Op::AddV && isTextKind(a.kind()) && isTextKind(b.kind()))
    return Value(a.toString() + b.toString());
  // Two Booleans give a Boolean result. Any other mix, including one Boolean with one number, is
  // combined bitwise on the toInt64 values.
  if (op == Op::AndV || op == Op::OrV || op == Op::XorV) {
    if (a.kind() == Kind::Boolean && b.kind() == Kind::Boolean) {
      bool p = a.asBool(), q = b.asBool();
      return Value(op == Op::AndV ? (p && q) : op == Op::OrV ? (p || q) : (p != q));
    }
    qint64 p = a.toInt64(), q = b.toInt64();
    return Value(op == Op::AndV ? (p & q) : op == Op::OrV ? (p | q) : (p ^ q));
  }
  if (op == Op::ShlV || op == Op::ShrV) {
    qint64 p = a.toInt64(), q = b.toInt64();
    // The shift count is masked to 0..63, so 1 shl 65 shifts by 1. The shift works on the unsigned
    // bits, so shr is logical: -8 shr 1 gives a large positive number.
    return Value(op == Op::ShlV ? qint64(quint64(p) << (q & 63)) : qint64(quint64(p) >> (q & 63)));
  }
  if (op == Op::IDivV || op == Op::ModV) {
    qint64 p = a.toInt64(), q = b.toInt64();
    if (q == 0)
      throw error(QStringLiteral("Division by zero"), "EDivByZero");
    // Dividing the smallest Int64 by -1 overflows in C++. Negating through unsigned wraps that
    // value to itself instead, and the remainder is 0 for any p.
    if (q == -1)
      return Value(op == Op::IDivV ? qint64(0 - quint64(p)) : qint64(0));
    // C++ division truncates toward zero, so -7 div 2 gives -3 and -7 mod 2 gives -1.
    return Value(op == Op::IDivV ? p / q : p % q);
  }
  // DivV always takes the double path, so 7 / 2 gives 3.5.
  bool floats = op == Op::DivV || isFloatKind(a.kind()) || isFloatKind(b.kind());
  if (!floats && (isTextKind(a.kind()) || isTextKind(b.kind()))) {
    // A numeric text takes part as the number it reads as.
    bool intText = true;
    for (const Value *v : {&a, &b})
      if (isTextKind(v->kind())) {
        bool ok = false;
        v->toString().trimmed().toLongLong(&ok);
        intText = intText && ok;
      }
    floats = !intText;
  }
  if (floats) {
    double p = a.toDouble(), q = b.toDouble();
    // Of the operators dispatched here, only DivV reaches the default branch. A zero divisor
    // raises EZeroDivide even for 0 / 0.
    switch (op) {
    case Op::AddV: return Value(p + q);
    case Op::SubV: return Value(p - q);
    case Op::MulV: return Value(p * q);
    default:
      if (q == 0)
        throw error(QStringLiteral("Division by zero"), "EZeroDivide");
      return Value(p / q);
    }
  }
  // Int64 arithmetic wraps, as in typed code
  const quint64 p = quint64(a.toInt64()), q = quint64(b.toInt64());
  switch (op) {
  case Op::AddV: return Value(qint64(p + q));
  case Op::SubV: return Value(qint64(p - q));
  default: return Value(qint64(p * q));
  }
}

} // namespace

Vm::~Vm() = default;

// Late binding for Variant receivers: record fields, object properties and methods by name.
static ObjectBox *liveBox(const Value &o, const QString &name)
{
  // Checks run in order: wrong kind, nil box, freed box. Each gives its own message naming the
  // member, and only a live box is returned.
  if (o.kind() != Kind::Object)
    throw error(QStringLiteral("Object or record expected for '%1', found %2").arg(name, o.typeName()), "EInvalidCast");
  ObjectBox *box = o.asBox();
  if (!box)
    throw error(QStringLiteral("Access violation: '%1' called on a nil object").arg(name), "EAccessViolation");
  if (!box->isAlive())
    throw error(QStringLiteral("Access violation: '%1' called on a freed object").arg(name), "EAccessViolation");
  return box;
}

Value Vm::lateGet(const Value &o, const QString &name)
{
  // A record answers from its own fields by name, without any host lookup.
  if (o.kind() == Kind::Record)
    return o.field(name);
  ObjectBox *box = liveBox(o, name);
  // A property wins over a method of the same name. Only an unindexed property that has a getter
  // is read here; indexed or write-only properties fall through to the method lookup.
  if (const HostProperty *prop = box->cls->findProperty(name); prop && prop->indexCount == 0 && prop->getter) {
    // The getter gets the object pointer and class with no arguments. Its value is taken from
    // ctx.result() after it runs.
    CallContext ctx(s_, box->ptr, box->cls, nullptr, nullptr, 0);
    prop->getter(ctx);
    return ctx.result();
  }
  if (const HostMethod *m = box->cls->findMethod(name))
    return lateCall(o, m->name, nullptr, 0);
  throw error(QStringLiteral("Unknown member '%1' of %2").arg(name, box->cls->name()));
}

void Vm::lateSet(Value &target, const QString &name, const Value &v)
{
  // Following a Ref here writes into the caller's variable itself, so a record field set through a
  // var parameter or an address is not lost on a copy.
  Value *t = target.kind() == Kind::Ref ? target.asRef() : &target;
  if (t->kind() == Kind::Record) {
    t->setField(name, v);
    return;
  }
  ObjectBox *box = liveBox(*t, name);
  const HostProperty *prop = box->cls->findProperty(name);
  // Indexed properties cannot be set by name alone, so they are reported as unknown members.
  if (!prop || prop->indexCount != 0)
    throw error(QStringLiteral("Unknown member '%1' of %2").arg(name, box->cls->name()));
  if (!prop->setter)
    throw error(QStringLiteral("Cannot assign to a read-only property"));
  // The value is copied because CallContext takes a writable argument array. The setter sees it as
  // its only argument.
  Value arg = v;
  CallContext ctx(s_, box->ptr, box->cls, &arg, nullptr, 1);
  prop->setter(ctx);
}

Value Vm::lateCall(const Value &o, const QString &name, Value *args, int argc)
{
  // A record with no arguments reads a field. A record with arguments reaches liveBox and raises
  // EInvalidCast.
  if (o.kind() == Kind::Record && argc == 0)
    return o.field(name);
  ObjectBox *box = liveBox(o, name);
  const HostMethod *m = box->cls->findMethod(name);
  if (!m) {
    // A call with no arguments to a name that is not a method is retried as a property read.
    // lateGet then finds the property or raises "Unknown member".
    if (argc == 0)
      return lateGet(o, name);
    throw error(QStringLiteral("Unknown member '%1' of %2").arg(name, box->cls->name()));
  }
  // Optional trailing parameters widen the accepted count. Example: argCount 3 with
  // optionalTrailing 1 accepts 2 or 3 arguments.
  if (argc < m->argCount - m->optionalTrailing || argc > m->argCount)
    throw error(QStringLiteral("Wrong number of arguments for '%1'").arg(name));
  // The host gets dereferenced copies and no ref array. A method that tries to write back through
  // an argument is therefore reported below as needing a variable reference.
  std::vector<Value> argv(argc);
  for (int i = 0; i < argc; ++i)
    argv[i] = deref(args[i]);
  // A class method gets a null self but still receives the receiver's class.
  CallContext ctx(s_, m->isClassMethod ? nullptr : box->ptr, box->cls, argv.data(), nullptr, argc);
  m->fn(ctx);
  if (ctx.pendingRefError() >= 0)
    throw error(QStringLiteral("Method expects argument %1 as variable reference").arg(ctx.pendingRefError()));
  return ctx.result();
}

Value *Vm::alloc(int n, Mark &m)
{
  // The mark records the position before this frame, so release can hand back exactly this frame
  // and everything allocated after it.
  m = {seg_, top_};
  if (segs_.empty()) {
    segs_.push_back(std::make_unique<Value[]>(SegSize));
    segSizes_.push_back(SegSize);
  }
  // A frame must be contiguous. If it does not fit in what remains of the current segment, it
  // starts at offset 0 of the next segment, and the tail of the current one stays unused until
  // release moves back below it.
  if (top_ + n > segSizes_[seg_]) {
    ++seg_;
    // A later segment is reused if it is big enough. Otherwise it is replaced or appended with
    // room for max(n, SegSize) values, so an oversized frame gets a segment of its own. Replacing
    // is possible because enter releases frames in reverse order, leaving no live frame beyond
    // seg_.
    if (seg_ >= int(segs_.size()) || segSizes_[seg_] < n) {
      int size = std::max(n, SegSize);
      if (seg_ < int(segs_.size())) {
        segs_[seg_] = std::make_unique<Value[]>(size);
        segSizes_[seg_] = size;
      } else {
        segs_.push_back(std::make_unique<Value[]>(size));
        segSizes_.push_back(size);
      }
    }
    top_ = 0;
  }
  Value *p = segs_[seg_].get() + top_;
  top_ += n;
  return p;
}

void Vm::release(Value *frame, int n, const Mark &m)
{
  // Registers are cleared so that held strings, arrays and boxes are let go at frame exit. The
  // next frame placed here then starts from Empty registers, apart from what enter writes.
  for (int i = 0; i < n; ++i)
    if (frame[i].kind() != Kind::Empty)
      frame[i] = Value();
  seg_ = m.seg;
  top_ = m.top;
}

Value Vm::makeException(const QString &className, const QString &message)
{
  auto &env = s_.env();
  // Class names are looked up in lower case. An unknown name, or a class that does not descend
  // from the base exception, falls back to the base exception class.
  const ClassType *cls = env.classByName.value(className.toLower());
  if (!cls || !cls->inheritsFrom(env.exception))
    cls = env.exception;
  return Value::fromBox(s_.registerOwned(cls, new ExceptionData{message}));
}

QString Vm::exceptionMessage(const Value &exc)
{
  // The payload of any live object is read as ExceptionData, so callers pass only exception
  // objects. A nil, freed or non-object value gives an empty message.
  if (exc.kind() == Kind::Object && exc.asBox() && exc.asBox()->isAlive())
    return static_cast<ExceptionData *>(exc.asBox()->ptr)->message;
  return QString();
}

ScriptThrow Vm::translate(std::exception_ptr e)
{
  // Every C++ exception becomes a ScriptThrow holding a script exception object. A ScriptThrow
  // passes through unchanged, keeping its location flags.
  try {
    std::rethrow_exception(e);
  } catch (ScriptThrow &t) {
    return t;
  } catch (ScriptException &x) {
    return ScriptThrow{makeException(x.className, x.message)};
  } catch (SilentAbort &) {
    // SilentAbort becomes an EAbort object, and callFromHost turns that class back into
    // SilentAbort at the host boundary.
    return ScriptThrow{makeException(QStringLiteral("EAbort"), QStringLiteral("Operation aborted"))};
  } catch (RuntimeError &x) {
    return ScriptThrow{makeException(x.className, x.message)};
  } catch (std::bad_alloc &) {
    // This handler comes before the std::exception one, so out-of-memory keeps its own class
    // instead of the generic one.
    return ScriptThrow{makeException(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"))};
  } catch (std::exception &x) {
    return ScriptThrow{makeException(QStringLiteral("Exception"), QString::fromUtf8(x.what()))};
  } catch (...) {
    return ScriptThrow{makeException(QStringLiteral("Exception"), QStringLiteral("Unknown host exception"))};
  }
}

// The countdown ends after a whole chunk of CalloutSteps steps when there is a callout, or
// after the steps still allowed plus one, whichever comes first.
void Vm::armCountdown()
{
  // A negative steps_ means no limit, leaving only the callout chunk or no practical bound.
  // Example: steps_ 5 with no callout gives a start of 6, and the countdown is armed at 5.
  countdownStart_ = callout_ ? CalloutSteps : std::numeric_limits<qint64>::max();
  if (steps_ >= 0)
    countdownStart_ = std::min(countdownStart_, steps_ + 1);
  countdown_ = countdownStart_ - 1;
}

void Vm::countdownOut()
{
  // The whole chunk countdownStart_ is charged at once. With steps_ 5 and a start of 6, steps_
  // becomes -1 and the limit fires.
  if (steps_ >= 0) {
    steps_ -= countdownStart_;
    if (steps_ < 0) {
      // ends the run (takes()); what cleanup remains runs on an allowance that, spent in
      // turn, stops every further step
      limit_ = limit_ == Limit::Running ? Limit::Fired : Limit::Spent;
      steps_ = limit_ == Limit::Fired ? CleanupSteps : 0;
      armCountdown();
      throw error(QStringLiteral("Script step limit exceeded"));
    }
  }
  // Armed again first: the callout may run this machine.
  armCountdown();
  // Each callout receives a running count, which callFromHost resets at the start of an outermost
  // run.
  if (callout_)
    callout_(callouts_++);
}

bool Vm::takes(const Handler &h) const
{
  switch (h.kind) {
  case TryKind::Guard: return true;   // runs no script code and takes no step
  // A finally block still runs after the limit fires, so cleanup can happen on the CleanupSteps
  // allowance, but not once that allowance is spent too.
  case TryKind::Finally: return limit_ != Limit::Spent;
  case TryKind::Except: break;
  }
  // once the limit fired, only a handler the cleanup itself started takes an exception
  return limit_ == Limit::Running || (limit_ == Limit::Fired && h.cleanup);
}

Value Vm::invoke(const Program &p, const Function &f, Value *args)
{
  // Charging a step before entering makes each call count against the step limit; run skips this
  // charge.
  step();
  return enter(p, f, args);
}

Value Vm::enter(const Program &p, const Function &f, Value *args)
{
  // A routine with no code is rejected before any frame is allocated.
  if (f.code.empty())
    throw error(QStringLiteral("Routine '%1' has no body").arg(f.name));
  // The frame budget is tested as a subtraction so that frameValues_ + frameCost cannot overflow.
  if (depth_ >= MaxDepth || f.frameCost > MaxFrameValues - frameValues_)
    throw error(QStringLiteral("Stack overflow"), "EStackOverflow");
  Mark m;
  Value *R = alloc(f.regCount, m);
  const int np = int(f.params.size());
  // Parameters fill the first registers. The caller's argument registers are left moved-from.
  for (int i = 0; i < np; ++i)
    R[i] = std::move(args[i]);
  // Result and locals are set to their zero values after the parameters, so an entry for a
  // parameter register would overwrite the argument.
  for (const auto &[reg, v] : f.init)
    R[reg] = v;
  ++depth_;
  frameValues_ += f.frameCost;
  // The guard undoes depth, frame budget and registers on both normal return and exception, always
  // in reverse order of allocation.
  struct Guard {
    Vm *vm; Value *R; int n; Mark m; qint64 cost;
    ~Guard() { --vm->depth_; vm->frameValues_ -= cost; vm->release(R, n, m); }
  } guard{this, R, f.regCount, m, f.frameCost};
  execute(p, f, R);
  if (f.resultReg >= 0)
    return std::move(R[f.resultReg]);
  return Value();
}

// A constant expression takes no step of a call that may be running.
Value Vm::run(const Program &p, const Function &f, Value *args) { return enter(p, f, args); }

Value Vm::callFromHost(const Program &p, const Function &f, std::span<const Arg> args)
{
  const int np = int(f.params.size());
  // The host must pass exactly one Arg per parameter, with no defaults filled in here.
  if (int(args.size()) != np)
    throw RuntimeError(QStringLiteral("Routine '%1' expects %2 arguments, the host passed %3")
                           .arg(f.name).arg(np).arg(args.size()),
                       QStringLiteral("Exception"), p.unitName, f.declRow, f.declCol);
  // parameter slots and cells for var parameters given by value, on the stack for the
  // usual hook shapes
  constexpr int Small = 8;
  // Up to 8 parameters use stack arrays. More parameters use vectors of the same role.
  Value smallSlots[Small], smallTemps[Small];
  std::vector<Value> bigSlots, bigTemps;
  Value *argSlots = smallSlots, *temps = smallTemps;
  if (np > Small) {
    bigSlots.resize(np);
    bigTemps.resize(np);
    argSlots = bigSlots.data();
    temps = bigTemps.data();
  }
  try {
    for (int i = 0; i < np; ++i) {
      const ParamInfo &pi = f.params[i];
      const Conv c = pi.conv;
      if (pi.isRef) {
        // A var parameter without a host cell gets a temporary cell. Writes to it then end with
        // this call.
        Value *cell = args[i].ref;
        if (!cell) {
          temps[i] = args[i].value;
          cell = &temps[i];
        }
        // The conversion is written into the host's own cell, so the host variable may change kind
        // before the routine even runs.
        if (!fitsConv(*cell, c))
          *cell = convertValue(*cell, c);
        argSlots[i] = Value::ref(cell);
      } else {
        const Value &v = args[i].ref ? *args[i].ref : args[i].value;
        argSlots[i] = fitsConv(v, c) ? v : convertValue(v, c);
      }
    }
    // Only the outermost entry starts a fresh step budget, limit state and callout count. Script
    // code called back from a host routine shares the running budget.
    if (depth_ == 0) {
      steps_ = stepLimit_;
      limit_ = Limit::Running;
      callouts_ = 0;
      armCountdown();
    }
    return invoke(p, f, argSlots);
  } catch (...) {
    ScriptThrow t = translate(std::current_exception());
    // a fired step limit is what ended the run, whatever cleanup raised after it
    const bool limited = limit_ != Limit::Running;
    const ClassType *cls = t.exception.objectClass();
    QString text = limited ? QStringLiteral("Script step limit exceeded") : exceptionMessage(t.exception);
    QString clsName = cls && !limited ? cls->name() : QStringLiteral("Exception");
    // Message and class are read before the exception object is freed. The host then receives only
    // text and position.
    if (t.exception.asBox())
      s_.freeObject(t.exception.asBox());
    if (clsName == QLatin1String("EAbort"))
      throw SilentAbort();
    // An exception never located inside a frame, such as a conversion failure or stack overflow,
    // is reported at the routine's declaration.
    throw RuntimeError(text, clsName, p.unitName, t.located ? t.row : f.declRow, t.located ? t.col : f.declCol);
  }
}

void Vm::callHost(const HostCall &h, Value *R, int a, int b)
{
  // Arguments start at register b. With a receiver, base[0] is the receiver and the arguments
  // follow it.
  Value *base = R + b;
  void *self = nullptr;
  const ClassType *cls = h.selfClass;
  if (h.hasSelf) {
    const Value &o = deref(base[0]);
    if (o.kind() != Kind::Object)
      throw error(QStringLiteral("Object expected in call of '%1'").arg(h.name), "EInvalidCast");
    ObjectBox *box = o.asBox();
    if (!box)
      throw error(QStringLiteral("Access violation: '%1' called on a nil object").arg(h.name), "EAccessViolation");
    if (!box->isAlive())
      throw error(QStringLiteral("Access violation: '%1' called on a freed object").arg(h.name), "EAccessViolation");
    // The static class in the call must be an ancestor of the receiver's class. The host routine
    // then gets the receiver's actual class, not the declared one.
    if (h.selfClass && !box->cls->inheritsFrom(h.selfClass))
      throw error(QStringLiteral("Invalid class typecast: %1 is not %2").arg(box->cls->name(), h.selfClass->name()),
                  "EInvalidCast");
    self = box->ptr;
    cls = box->cls;
    ++base;
  }
  // A setter gets the assigned value as one extra argument after the index arguments.
  const int n = h.argc + (h.isSetter ? 1 : 0);
  if (h.varMask == 0) {
    // no variables passed: the host reads the argument registers themselves (call-site
    // temporaries, so a write-back attempt there changes nothing of the script's)
    CallContext ctx(s_, self, cls, base, nullptr, n);
    (*h.fn)(ctx);
    finishHost(h, ctx, R, a);
    return;
  }
  // For at most 8 arguments, Values are built in raw storage only as needed instead of
  // default-constructing 8 of them.
  alignas(Value) unsigned char raw[8 * sizeof(Value)];
  Value *refsStack[8] = {};
  std::vector<Value> heapArgs;
  std::vector<Value *> heapRefs;
  Value *argv = reinterpret_cast<Value *>(raw);
  Value **refs = refsStack;
  if (n > 8) {
    heapArgs.resize(n);
    heapRefs.assign(n, nullptr);
    argv = heapArgs.data();
    refs = heapRefs.data();
  }
  struct Destroy {
    Value *v;
    int n;
    // Only the n Values already constructed are destroyed, including when a copy throws partway
    // through the loop. In the vector case n stays 0 because the vectors clean up themselves.
    ~Destroy()
    {
      for (int i = 0; i < n; ++i)
        v[i].~Value();
    }
  } destroy{argv, 0};
  for (int i = 0; i < n; ++i) {
    // Bit i of varMask marks argument i as a var parameter whose register holds a Ref. Only the
    // first 64 arguments can be marked.
    const bool isVar = i < 64 && ((h.varMask >> i) & 1);
    if (isVar)
      refs[i] = base[i].asRef();
    const Value &src = isVar ? *refs[i] : base[i];
    if (n <= 8) {
      new (&argv[i]) Value(src);
      destroy.n = i + 1;
    } else {
      argv[i] = src;
    }
  }
  CallContext ctx(s_, self, cls, argv, refs, n);
  (*h.fn)(ctx);
  finishHost(h, ctx, R, a);
}

void Vm::finishHost(const HostCall &h, const CallContext &ctx, Value *R, int a)
{
  // A negative a means the call's result is discarded.
  if (a >= 0) {
    // A typed result is converted to the declared type unless it already fits; Variant or untyped
    // results are stored as returned.
    if (h.resultType && h.resultType->k != TK::Variant && h.resultType->k != TK::Void) {
      Conv c = convFor(h.resultType);
      R[a] = fitsConv(ctx.result(), c) ? ctx.result() : convertValue(ctx.result(), c);
    } else {
      R[a] = ctx.result();
    }
  }
  // The result is stored before the ref error is raised, so a value the host set is kept in a.
  if (ctx.pendingRefError() >= 0)
    throw error(QStringLiteral("Method expects argument %1 as variable reference").arg(ctx.pendingRefError()));
}

#define RA R[I.a]
#define RB R[I.b]
#define RC R[I.c]

static inline void setInt(Value &v, qint64 x) { v.setInt(x); }
static inline void setBool(Value &v, bool x) { v.setBool(x); }
static inline void setDouble(Value &v, double x) { v.setDouble(x); }

void Vm::execute(const Program &p, const Function &f, Value *R)
{
  const Instr *code = f.code.data();
  const Value *K = f.consts.data();
  int pc = 0;
  // Try regions of this frame only. A frame called from here has its own list in its own execute.
  std::vector<Handler> handlers;
  // After a handler is chosen, the outer loop restarts dispatch at the handler's pc with this same
  // frame.
  for (;;) {
    try {
      for (;;) {
        const Instr &I = code[pc++];
        switch (I.op) {
        case Op::Nop: break;
        case Op::Move: RA = RB; break;
        case Op::LoadK: RA = K[I.b]; break;
        // The immediate is taken from operand b, not from the constant table.
        case Op::LoadI: setInt(RA, I.b); break;
        case Op::GetGlobal: RA = p.globals[I.b]; break;
        case Op::SetGlobal: p.globals[I.a] = RB; break;
        case Op::LoadRef: RA = *RB.asRef(); break;
        case Op::StoreRef: *RA.asRef() = RB; break;
        // The Ref points into this frame's registers, so it is valid only while this frame is
        // live.
        case Op::AddrLocal: RA = Value::ref(&RB); break;
        case Op::AddrGlobal: RA = Value::ref(&p.globals[I.b]); break;
        case Op::AddrField: {
          Value *rec = RB.asRef();
          // RB holds a Ref to the record variable, so the field address points into that
          // variable's own record data.
          RecordData *d = rec->mutableRecord();
          if (!d || I.c >= d->fields.size())
            throw error(QStringLiteral("Record expected"), "EInvalidCast");
          RA = Value::ref(&d->fields[I.c]);
          break;
        }
        case Op::AddrElem: {
          Value *arr = RB.asRef();
          ArrayData *d = arr->kind() == Kind::Array ? arr->mutableArray() : nullptr;
          qint64 idx = RC.toInt64();
          if (!d || !inBounds(idx, *d))
            throw error(QStringLiteral("Array index out of bounds (%1)").arg(idx), "ERangeError");
          // Elements are addressed relative to the lower bound. Example: low 1 and idx 3 give
          // items[2].
          RA = Value::ref(&d->items[idx - d->low]);
          break;
        }
        case Op::GetField: {
          const Value &r = deref(RB);
          if (r.kind() != Kind::Record || !r.asRecord() || I.c >= r.asRecord()->fields.size())
            throw error(QStringLiteral("Record expected"), "EInvalidCast");
          // The field is copied into v first because RA may be RB. Assigning straight into RA
          // could destroy the record being read.
          Value v = r.asRecord()->fields[I.c];
          RA = std::move(v);
          break;
        }
        case Op::GetElem: {
          const Value &arr = deref(RB);
          ArrayData *d = arr.kind() == Kind::Array ? arr.asArray() : nullptr;
          qint64 idx = RC.toInt64();
          if (!d || !inBounds(idx, *d))
            throw error(QStringLiteral("Array index out of bounds (%1)").arg(idx), "ERangeError");
          // The element is copied into v first because RA may be RB, the register that holds the
          // array.
          Value v = d->items[idx - d->low];
          RA = std::move(v);
          break;
        }
        case Op::CharAt: {
          const Value &s = deref(RB);
          // Indexes are 1-based: 'abc' at 1 gives 'a'. An AnsiString byte is decoded to a
          // character through AnsiCodec.
          qint64 idx = RC.asInt();
          if (s.kind() == Kind::String) {
            if (idx < 1 || idx > s.asString().size())
              throw error(QStringLiteral("String index out of range (%1)").arg(idx), "ERangeError");
            RA = Value(s.asString().at(idx - 1));
          } else if (s.kind() == Kind::AnsiString) {
            if (idx < 1 || idx > s.asAnsi().size())
              throw error(QStringLiteral("String index out of range (%1)").arg(idx), "ERangeError");
            RA = Value(AnsiCodec::decodeByte(uchar(s.asAnsi().at(idx - 1))));
          } else {
            QString t = s.toString();
            if (idx < 1 || idx > t.size())
              throw error(QStringLiteral("String index out of range (%1)").arg(idx), "ERangeError");
            RA = Value(t.at(idx - 1));
          }
          break;
        }
        case Op::SetChar: {
          // RA holds a Ref to the string variable, so the character is changed in the caller's
          // storage.
          Value *s = RA.asRef();
          qint64 idx = RB.toInt64();
          QChar c = RC.toChar();
          if (s->kind() == Kind::AnsiString) {
            if (idx < 1 || idx > s->asAnsi().size())
              throw error(QStringLiteral("String index out of range (%1)").arg(idx), "ERangeError");
            s->asAnsi()[idx - 1] = AnsiCodec::encodeChar(c);
          } else {
            // A variable of another kind is first turned into a String in place, and the index is
            // then checked against that text.
            if (s->kind() != Kind::String)
              *s = Value(s->toString());
            if (idx < 1 || idx > s->asString().size())
              throw error(QStringLiteral("String index out of range (%1)").arg(idx), "ERangeError");
            s->asString()[idx - 1] = c;
          }
          break;
        }
        // Unsigned arithmetic makes overflow wrap; for example, the largest Int64 + 1 gives the
        // smallest one.
        case Op::AddI: setInt(RA, qint64(quint64(RB.asInt()) + quint64(RC.asInt()))); break;
        case Op::SubI: setInt(RA, qint64(quint64(RB.asInt()) - quint64(RC.asInt()))); break;
        case Op::MulI: setInt(RA, qint64(quint64(RB.asInt()) * quint64(RC.asInt()))); break;
        // The 32-bit forms wrap and then sign-extend: 2147483647 + 1 gives -2147483648.
        case Op::AddI32: setInt(RA, qint32(quint32(RB.asInt()) + quint32(RC.asInt()))); break;
        case Op::SubI32: setInt(RA, qint32(quint32(RB.asInt()) - quint32(RC.asInt()))); break;
        case Op::MulI32: setInt(RA, qint32(quint32(RB.asInt()) * quint32(RC.asInt()))); break;
        case Op::DivI:
        case Op::ModI: {
          qint64 x = RB.asInt(), y = RC.asInt();
          if (y == 0)
            throw error(QStringLiteral("Division by zero"), "EDivByZero");
          // Division by -1 negates with wraparound, so the smallest Int64 div -1 gives itself, and
          // mod -1 gives 0.
          if (y == -1)
            setInt(RA, I.op == Op::DivI ? qint64(0 - quint64(x)) : 0);
          else
            setInt(RA, I.op == Op::DivI ? x / y : x % y);
          break;
        }
        case Op::DivI32: {
          qint64 x = RB.asInt(), y = RC.asInt();
          if (y == 0)
            throw error(QStringLiteral("Division by zero"), "EDivByZero");
          // In 32-bit form, -2147483648 div -1 wraps to -2147483648.
          setInt(RA, y == -1 ? qint32(0 - quint32(x)) : x / y);
          break;
        }
        case Op::AndI: setInt(RA, RB.asInt() & RC.asInt()); break;
        case Op::OrI: setInt(RA, RB.asInt() | RC.asInt()); break;
        case Op::XorI: setInt(RA, RB.asInt() ^ RC.asInt()); break;
        // The shift count is masked to 0..63, and to 0..31 in the 32-bit forms, so a count of 65
        // shifts by 1.
        case Op::ShlI: setInt(RA, qint64(quint64(RB.asInt()) << (RC.asInt() & 63))); break;
        case Op::ShrI: setInt(RA, qint64(quint64(RB.asInt()) >> (RC.asInt() & 63))); break;
        case Op::ShlI32: setInt(RA, qint32(quint32(RB.asInt()) << (RC.asInt() & 31))); break;
        case Op::ShrI32: setInt(RA, qint32(quint32(RB.asInt()) >> (RC.asInt() & 31))); break;
        case Op::NegI: setInt(RA, qint64(0 - quint64(RB.asInt()))); break;
        case Op::NegI32: setInt(RA, qint32(0 - quint32(RB.asInt()))); break;
        case Op::NotI: setInt(RA, ~RB.asInt()); break;
        // The immediate I.c is sign-extended before the wrapping add.
        case Op::AddK: setInt(RA, qint64(quint64(RB.asInt()) + quint64(qint64(I.c)))); break;
        case Op::AddK32: setInt(RA, qint32(quint32(RB.asInt()) + quint32(I.c))); break;
        case Op::MulK32: setInt(RA, qint32(quint32(RB.asInt()) * quint32(I.c))); break;
        case Op::DivK: setInt(RA, RB.asInt() / I.c); break;
        case Op::ModK: setInt(RA, RB.asInt() % I.c); break;
        case Op::AndK: setInt(RA, RB.asInt() & I.c); break;
        case Op::EqK: setBool(RA, RB.asInt() == I.c); break;
        case Op::NeK: setBool(RA, RB.asInt() != I.c); break;
        case Op::LtK: setBool(RA, RB.asInt() < I.c); break;
        case Op::LeK: setBool(RA, RB.asInt() <= I.c); break;
        case Op::GtK: setBool(RA, RB.asInt() > I.c); break;
        case Op::GeK: setBool(RA, RB.asInt() >= I.c); break;
        // fused compare and jump: pc = a when the comparison is false
        case Op::JnEqI: if (!(RB.asInt() == RC.asInt())) pc = I.a; break;
        case Op::JnNeI: if (!(RB.asInt() != RC.asInt())) pc = I.a; break;
        case Op::JnLtI: if (!(RB.asInt() < RC.asInt())) pc = I.a; break;
        case Op::JnLeI: if (!(RB.asInt() <= RC.asInt())) pc = I.a; break;
        case Op::JnGtI: if (!(RB.asInt() > RC.asInt())) pc = I.a; break;
        case Op::JnGeI: if (!(RB.asInt() >= RC.asInt())) pc = I.a; break;
        case Op::JnEqK: if (!(RB.asInt() == I.c)) pc = I.a; break;
        case Op::JnNeK: if (!(RB.asInt() != I.c)) pc = I.a; break;
        case Op::JnLtK: if (!(RB.asInt() < I.c)) pc = I.a; break;
        case Op::JnLeK: if (!(RB.asInt() <= I.c)) pc = I.a; break;
        case Op::JnGtK: if (!(RB.asInt() > I.c)) pc = I.a; break;
        case Op::JnGeK: if (!(RB.asInt() >= I.c)) pc = I.a; break;
        case Op::AddD: setDouble(RA, RB.asDouble() + RC.asDouble()); break;
        case Op::SubD: setDouble(RA, RB.asDouble() - RC.asDouble()); break;
        case Op::MulD: setDouble(RA, RB.asDouble() * RC.asDouble()); break;
        case Op::DivD: {
          double y = RC.asDouble();
          if (y == 0) {
            // 0/0 and NaN/0 raise EInvalidOp, while any other x/0, such as 1.0/0, raises
            // EZeroDivide.
            if (RB.asDouble() == 0 || std::isnan(RB.asDouble()))
              throw error(QStringLiteral("Invalid floating point operation"), "EInvalidOp");
            throw error(QStringLiteral("Floating point division by zero"), "EZeroDivide");
          }
          setDouble(RA, RB.asDouble() / y);
          break;
        }
        case Op::NegD: setDouble(RA, -RB.asDouble()); break;
        case Op::NotB: setBool(RA, !RB.asBool()); break;
        case Op::XorB: setBool(RA, RB.asBool() != RC.asBool()); break;
        case Op::EqI: setBool(RA, RB.asInt() == RC.asInt()); break;
        case Op::NeI: setBool(RA, RB.asInt() != RC.asInt()); break;
        case Op::LtI: setBool(RA, RB.asInt() < RC.asInt()); break;
        case Op::LeI: setBool(RA, RB.asInt() <= RC.asInt()); break;
        case Op::GtI: setBool(RA, RB.asInt() > RC.asInt()); break;
        case Op::GeI: setBool(RA, RB.asInt() >= RC.asInt()); break;
        case Op::EqD: setBool(RA, RB.asDouble() == RC.asDouble()); break;
        case Op::NeD: setBool(RA, RB.asDouble() != RC.asDouble()); break;
        case Op::LtD: setBool(RA, RB.asDouble() < RC.asDouble()); break;
        case Op::LeD: setBool(RA, RB.asDouble() <= RC.asDouble()); break;
        case Op::GtD: setBool(RA, RB.asDouble() > RC.asDouble()); break;
        case Op::GeD: setBool(RA, RB.asDouble() >= RC.asDouble()); break;
        case Op::EqS:
        case Op::NeS:
        case Op::LtS:
        case Op::LeS:
        case Op::GtS:
        case Op::GeS: {
          int c;
          const Value &x = deref(RB), &y = deref(RC);
          // Two Strings compare by UTF-16 code units, since QString::compare defaults to
          // case-sensitive. Two AnsiStrings compare their bytes, and any other pair is compared as
          // text.
          if (x.kind() == Kind::String && y.kind() == Kind::String)
            c = QString::compare(x.asString(), y.asString());
          else if (x.kind() == Kind::AnsiString && y.kind() == Kind::AnsiString)
            c = x.asAnsi() < y.asAnsi() ? -1 : (x.asAnsi() == y.asAnsi() ? 0 : 1);
          else
            c = QString::compare(textOf(x), textOf(y));
          bool r = false;
          switch (I.op) {
          case Op::EqS: r = c == 0; break;
          case Op::NeS: r = c != 0; break;
          case Op::LtS: r = c < 0; break;
          case Op::LeS: r = c <= 0; break;
          case Op::GtS: r = c > 0; break;
          default: r = c >= 0; break;
          }
          setBool(RA, r);
          break;
        }
        // Value::compare gets the raw registers without a deref here.
        case Op::EqV: setBool(RA, Value::compare(RB, RC) == 0); break;
        case Op::NeV: setBool(RA, Value::compare(RB, RC) != 0); break;
        case Op::LtV: setBool(RA, Value::compare(RB, RC) < 0); break;
        case Op::LeV: setBool(RA, Value::compare(RB, RC) <= 0); break;
        case Op::GtV: setBool(RA, Value::compare(RB, RC) > 0); break;
        case Op::GeV: setBool(RA, Value::compare(RB, RC) >= 0); break;
        case Op::Concat: {
          // Appending in place avoids copying the left string. It is used when the destination is
          // the left operand and already a String, and not when the right operand is the same
          // register, which would make the appended text the string being grown.
          if (I.a == I.b && RA.kind() == Kind::String && I.a != I.c) {
            const Value &y = RC;
            QString &s = RA.asString();
            if (y.kind() == Kind::String) {
              // The length is checked before appending, so text over MaxTextLength raises before
              // any memory is grown.
              checkLength(s.size() + y.asString().size(), MaxTextLength);
              s.append(y.asString());
            } else if (y.kind() == Kind::Char) {
              checkLength(s.size() + 1, MaxTextLength);
              s.append(QChar(y.asChar()));
            } else {
              const QString t = textOf(y);
              checkLength(s.size() + t.size(), MaxTextLength);
              s.append(t);
            }
          } else {
            const Value &x = RB, &y = RC;
            QString r;
            QString xs = textOf(x), ys = textOf(y);
            // Both operands are converted first, so the length check and the reserve cover the
            // exact result size.
            checkLength(xs.size() + ys.size(), MaxTextLength);
            r.reserve(xs.size() + ys.size());
            r.append(xs);
            r.append(ys);
            RA = Value(std::move(r));
          }
          break;
        }
        case Op::ConcatA: RA = Value::ansi(deref(RB).toAnsi() + deref(RC).toAnsi()); break;
        case Op::AddV:
        case Op::SubV:
        case Op::MulV:
        case Op::DivV:
        case Op::IDivV:
        case Op::ModV:
        case Op::AndV:
        case Op::OrV:
        case Op::XorV:
        case Op::ShlV:
        case Op::ShrV: RA = variantArith(I.op, RB, RC); break;
        case Op::NegV: {
          const Value &x = deref(RB);
          // Integers and Booleans negate as wrapping Int64. Every other kind is negated as a
          // double.
          if (x.kind() == Kind::Integer || x.kind() == Kind::Boolean)
            RA = Value(qint64(0 - quint64(x.toInt64())));
          else
            RA = Value(-x.toDouble());
          break;
        }
        case Op::NotV: {
          const Value &x = deref(RB);
          // A Boolean gives logical not; any other kind gives the bitwise complement of its Int64
          // value.
          if (x.kind() == Kind::Boolean)
            RA = Value(!x.asBool());
          else
            RA = Value(~x.toInt64());
          break;
        }
        case Op::Conv: RA = convertValue(RB, Conv(I.c)); break;
        case Op::CastCls: {
          const Value &o = deref(RB);
          // Empty, Null and nil all cast to nil without error.
          if (o.isEmptyOrNull()) {
            RA = Value::nil();
            break;
          }
          if (o.kind() != Kind::Object)
            throw error(QStringLiteral("Invalid class typecast"), "EInvalidCast");
          // A nil box passes the cast unchanged. Otherwise the object's class must descend from
          // the target class in p.classes[I.c].
          if (o.asBox() && !o.asBox()->cls->inheritsFrom(p.classes[I.c]))
            throw error(QStringLiteral("Invalid class typecast: %1 is not %2")
                            .arg(o.asBox()->cls->name(), p.classes[I.c]->name()),
                        "EInvalidCast");
          RA = o;
          break;
        }
        case Op::IsCls: {
          const Value &o = deref(RB);
          // A nil, freed or non-object value tests false rather than raising.
          setBool(RA, o.kind() == Kind::Object && o.asBox() && o.asBox()->isAlive() &&
                          o.asBox()->cls->inheritsFrom(p.classes[I.c]));
          break;
        }
        case Op::Ord: {
          const Value &x = deref(RB);
          switch (x.kind()) {
          case Kind::Char: setInt(RA, x.asChar()); break;
          case Kind::Boolean: setInt(RA, x.asBool() ? 1 : 0); break;
          case Kind::Integer: setInt(RA, x.asInt()); break;
          case Kind::String:
            // A one-character String gives that character's code. Longer or empty strings go
            // through toInt64 like other kinds.
            if (x.asString().size() == 1) {
              setInt(RA, x.asString()[0].unicode());
              break;
            }
            [[fallthrough]];
          default: setInt(RA, x.toInt64()); break;
          }
          break;
        }
        // The number is cut to 16 bits: Chr(65601) gives 'A', since 65601 is 65536 + 65.
        case Op::Chr: RA = Value(QChar(char16_t(deref(RB).toInt64()))); break;
        case Op::Jmp:
          // Only backward jumps charge a step, so each loop iteration counts while forward jumps
          // are free.
          if (I.a < pc)
            step();
          pc = I.a;
          break;
        case Op::JmpF:
          if (!RB.asBool()) {
            if (I.a < pc)
              step();
            pc = I.a;
          }
          break;
        case Op::JmpT:
          // JmpT never charges a step, even when jumping backward.
          if (RB.asBool())
            pc = I.a;
          break;
        case Op::ForPrep:
          // The loop is skipped entirely, with a jump to I.c, when the start is already past the
          // limit. ForPrepD does the same for a downward loop.
          if (RA.asInt() > RB.asInt())
            pc = I.c;
          break;
        case Op::ForPrepD:
          if (RA.asInt() < RB.asInt())
            pc = I.c;
          break;
        case Op::ForLoop:
          step();
          // The counter is advanced only while below the limit, so it ends equal to the limit and
          // never steps past the largest Int64. Example: 1 to 3 leaves the counter at 3.
          if (RA.asInt() < RB.asInt()) {
            setInt(RA, RA.asInt() + 1);
            pc = I.c;
          }
          break;
        case Op::ForLoopD:
          step();
          if (RA.asInt() > RB.asInt()) {
            setInt(RA, RA.asInt() - 1);
            pc = I.c;
          }
          break;
        case Op::Call: {
          const Function &g = *p.funcs[I.c];
          // The callee's arguments are the registers from I.b upward, moved into the callee's
          // frame.
          Value r = invoke(p, g, R + I.b);
          if (I.a >= 0)
            RA = std::move(r);
          break;
        }
        case Op::CallHost: callHost(p.hostCalls[I.c], R, I.a, I.b); break;
        case Op::Ret: return;
        case Op::LenS: {
          const Value &s = deref(RB);
          setInt(RA, s.kind() == Kind::String ? s.asString().size()
                     : s.kind() == Kind::AnsiString ? s.asAnsi().size() : s.toString().size());
          break;
        }
        case Op::LenA: {
          const Value &a = deref(RB);
          // A value that is not an array, or a nil array, has length 0.
          setInt(RA, a.kind() == Kind::Array && a.asArray() ? a.asArray()->items.size() : 0);
          break;
        }
        case Op::LenV: {
          const Value &a = deref(RB);
          if (a.kind() == Kind::Array)
            setInt(RA, a.asArray() ? a.asArray()->items.size() : 0);
          else if (a.kind() == Kind::AnsiString)
            setInt(RA, a.asAnsi().size());
          else
            setInt(RA, a.toString().size());
          break;
        }
        case Op::HighA:
        case Op::LowA: {
          const Value &a = deref(RB);
          qint64 low = 0, n = 0;
          if (a.kind() == Kind::Array && a.asArray()) {
            low = a.asArray()->low;
            n = a.asArray()->items.size();
          } else if (a.kind() == Kind::String || a.kind() == Kind::AnsiString) {
            low = 1;
            n = a.kind() == Kind::String ? a.asString().size() : a.asAnsi().size();
          }
          // High is low + n - 1, so an empty array with low 0 gives -1. A String or AnsiString has
          // low 1, and any other kind gives low 0 and high -1.
          setInt(RA, I.op == Op::LowA ? low : low + n - 1);
          break;
        }
        case Op::CopyS: {
          const Value &src = deref(R[I.b]);
          // The source, index and count sit in three consecutive registers starting at I.b.
          qint64 idx = R[I.b + 1].toInt64(), cnt = R[I.b + 2].toInt64();
          if (I.c == 1) {
            QVector<Value> items;
            if (src.kind() == Kind::Array && src.asArray()) {
              const auto &all = src.asArray()->items;
              // Arrays use a 0-based index, clamped with the count to the items available.
              qint64 from = qBound<qint64>(0, idx, all.size());
              qint64 len = qBound<qint64>(0, cnt, all.size() - from);
              items = all.mid(from, len);
            }
            RA = Value::array(std::move(items));
          } else if (src.kind() == Kind::AnsiString) {
            const QByteArray &s = src.asAnsi();
            qint64 from = qMax<qint64>(1, idx);
            // Strings use a 1-based index, and an index below 1 counts as 1. Example:
            // Copy('hello', 2, 10) gives 'ello', and Copy('abc', 5, 1) gives ''.
            qint64 len = from > s.size() ? 0 : qBound<qint64>(0, cnt, s.size() - from + 1);
            RA = Value::ansi(s.mid(from - 1, len));
          } else {
            QString s = textOf(src);
            qint64 from = qMax<qint64>(1, idx);
            qint64 len = from > s.size() ? 0 : qBound<qint64>(0, cnt, s.size() - from + 1);
            RA = Value(s.mid(from - 1, len));
          }
          break;
        }
        case Op::RebaseA: {
          Value v = deref(RB);
          // A new array with the same items and low I.c is made only when the bound differs.
          // Otherwise the value is passed on as it is.
          if (v.kind() == Kind::Array && v.asArray() && v.asArray()->low != I.c) {
            const ArrayData *d = v.asArray();
            v = Value::array(d->items, d->isStatic, I.c);
          }
          RA = std::move(v);
          break;
        }
        case Op::SetLen: {
          Value *target = RA.asRef();
          // A negative length is clamped to 0. I.c below 0 means text; otherwise K[I.c] is the
          // fill value for new array elements.
          qint64 n = qMax<qint64>(0, RB.toInt64());
          checkLength(n, I.c < 0 ? MaxTextLength : MaxArrayLength);
          if (I.c < 0) {
            if (target->kind() == Kind::AnsiString)
              target->asAnsi().resize(n, '\0');
            else {
              QString s = target->toString();
              s.resize(n, QChar(0));
              *target = Value(std::move(s));
            }
          } else {
            QVector<Value> items;
            // Any target that is not an array starts from no items, and the result is always a new
            // array value.
            if (target->kind() == Kind::Array && target->asArray())
              items = target->asArray()->items;
            items.resize(n, K[I.c]);
            *target = Value::array(std::move(items));
          }
          break;
        }
        case Op::NewArr: {
          QVector<Value> items;
          items.reserve(I.c);
          // Elements are dereferenced, so the array holds values rather than Refs to the
          // registers.
          for (int i = 0; i < I.c; ++i)
            items.append(deref(R[I.b + i]));
          Value v = Value::array(std::move(items));
          v.asArray()->isBracket = true;
          RA = std::move(v);
          break;
        }
        case Op::SetIn: {
          const Value &x = deref(RB);
          // A Char tests by its code and a Boolean by 0 or 1.
          qint64 e = x.kind() == Kind::Char ? x.asChar() : x.kind() == Kind::Boolean ? x.asBool() : x.toInt64();
          const Value &set = deref(RC);
          bool in = false;
          // An array is searched element by element, a Set tests its bit, and any other value is
          // read as a 64-bit mask, so e outside 0..63 is never a member.
          if (set.kind() == Kind::Array) {
            if (set.asArray())
              for (const Value &v : set.asArray()->items)
                if ((v.kind() == Kind::Char ? v.asChar() : v.toInt64()) == e) {
                  in = true;
                  break;
                }
          } else if (set.kind() == Kind::Set) {
            in = set.asSet().has(e);
          } else {
            in = e >= 0 && e < 64 && ((set.toInt64() >> e) & 1);
          }
          setBool(RA, in);
          break;
        }
        case Op::SetAdd:
        case Op::SetSub:
        case Op::SetMul: {
          const SetBits x = RB.toSet(), y = RC.toSet();
          SetBits r;
          // Sets are 4 words, or 256 bits. SetSub keeps the bits of x that are absent from y.
          for (int i = 0; i < 4; ++i)
            r.w[i] = I.op == Op::SetAdd ? x.w[i] | y.w[i] : I.op == Op::SetMul ? x.w[i] & y.w[i] : x.w[i] & ~y.w[i];
          RA = Value::set(r);
          break;
        }
        case Op::SetEq: setBool(RA, RB.toSet() == RC.toSet()); break;
        case Op::SetNe: setBool(RA, !(RB.toSet() == RC.toSet())); break;
        case Op::SetLe:
        case Op::SetGe: {
          SetBits x = RB.toSet(), y = RC.toSet();
          // Swapping the operands turns the superset test into a subset test.
          if (I.op == Op::SetGe)
            std::swap(x, y);
          bool subset = true;
          for (int i = 0; i < 4; ++i)
            subset = subset && !(x.w[i] & ~y.w[i]);
          setBool(RA, subset);
          break;
        }
        case Op::RangeAppend: {
          const Value &lo = deref(RB), &hi = deref(RC);
          qint64 a = lo.kind() == Kind::Char ? lo.asChar() : lo.toInt64();
          qint64 b = hi.kind() == Kind::Char ? hi.asChar() : hi.toInt64();
          // A range may hold at most 65536 elements. An empty range, where hi is below lo, appends
          // nothing.
          if (b >= a && quint64(b) - quint64(a) > 65535)
            throw error(QStringLiteral("Set range too large"), "ERangeError");
          ArrayData *d = RA.asArray();
          if (b >= a)
            d->charge(b - a + 1);
          // The lower bound's kind decides whether the elements are Chars or Integers.
          bool chars = lo.kind() == Kind::Char;
          for (qint64 i = a; i <= b; ++i) {
            d->items.append(chars ? Value(QChar(char16_t(i))) : Value(i));
            if (i == b)
              break;   // b may be the largest Int64
          }
          break;
        }
        case Op::GetMemberV: RA = lateGet(deref(RB), K[I.c].asString()); break;
        case Op::SetMemberV: lateSet(RA, K[I.c].asString(), deref(RB)); break;
        case Op::CallMemberV: {
          const LateCall &lc = p.lateCalls[I.c];
          // The receiver is in register I.b, and its lc.argc arguments follow it.
          Value r = lateCall(deref(R[I.b]), lc.name, R + I.b + 1, lc.argc);
          if (I.a >= 0)
            RA = std::move(r);
          break;
        }
        case Op::Assigned: {
          const Value &o = deref(RB);
          // A freed object still counts as assigned because its box is non-nil. An array counts
          // only when non-empty, and other kinds count when not Empty or Null.
          setBool(RA, o.kind() == Kind::Object ? o.asBox() != nullptr
                      : o.kind() == Kind::Array ? (o.asArray() && !o.asArray()->items.isEmpty())
                      : !o.isEmptyOrNull());
          break;
        }
        case Op::Free: {
          const Value &o = deref(RA);
          if (o.kind() != Kind::Object)
            throw error(QStringLiteral("Object expected"), "EInvalidCast");
          if (o.asBox()) {
            if (!o.asBox()->isAlive()) {
              // With I.b set to 1, freeing an already freed object is quietly ignored.
              if (I.b == 1)
                break;
              throw error(QStringLiteral("Invalid pointer operation: object already freed"), "EInvalidPointer");
            }
            // A host-owned object of a class shared by the host is skipped without error. Other
            // host-owned objects raise.
            if (o.asBox()->owner != Ownership::Script && o.asBox()->cls->isSharedByHost())
              break;
            if (o.asBox()->owner != Ownership::Script)
              throw error(QStringLiteral("Cannot free an object that the script does not own (%1)")
                              .arg(o.asBox()->cls->name()),
                          "EInvalidPointer");
            s_.freeObject(o.asBox());
          }
          break;
        }
        case Op::FreeHandled: {
          ObjectBox *box = RA.kind() == Kind::Object ? RA.asBox() : nullptr;
          // The box is freed only if the script owns it and RB does not hold the same box.
          if (box && box->isAlive() && box->owner == Ownership::Script &&
              !(RB.kind() == Kind::Object && RB.asBox() == box))
            s_.freeObject(box);
          break;
        }
        // The handler records its target pc, its kind, its exception register, and whether the
        // limit had already fired when the region began.
        case Op::Try: handlers.push_back({I.a, TryKind(I.b), I.c, limit_ != Limit::Running}); break;
        // The handler is popped when its region is left normally.
        case Op::PopTry: handlers.pop_back(); break;
        case Op::EndFin:
          // A pending exception is rethrown with its saved position. The position is packed as row
          // << 20 | col, so row 12, col 5 is 12582917.
          if (RA.kind() == Kind::Object && RA.asBox()) {
            ScriptThrow t{RA};
            RA = Value();
            t.located = true;
            t.row = int(R[I.a + 1].asInt() >> 20);
            t.col = int(R[I.a + 1].asInt() & 0xFFFFF);
            throw t;
          }
          // A non-negative integer in RB is the pc at which to continue. The catch below sets it
          // to -1 when a finally is entered on an exception.
          if (RB.kind() == Kind::Integer && RB.asInt() >= 0)
            pc = int(RB.asInt());
          break;
        case Op::Raise: {
          const Value &o = deref(RA);
          if (o.kind() != Kind::Object || !o.asBox() || !o.asBox()->isAlive() ||
              !o.asBox()->cls->inheritsFrom(s_.env().exception))
            throw error(QStringLiteral("Only exception objects can be raised"), "EInvalidCast");
          // Thrown unlocated, so the catch below gives it this instruction's position.
          throw ScriptThrow{o};
        }
        case Op::Reraise: {
          ScriptThrow t{RA};
          t.located = true;
          t.row = int(R[I.a + 1].asInt() >> 20);
          t.col = int(R[I.a + 1].asInt() & 0xFFFFF);
          throw t;
        }
        case Op::ExcMsg: RA = Value(exceptionMessage(deref(RB))); break;
        case Op::Halt: throw error(K[I.a].toString());
        case Op::FrameRef: RA = Value::ref(R); break;
        // RB holds a Ref to a frame base, as made by FrameRef, and I.c indexes a register in that
        // frame.
        case Op::LoadUp: RA = RB.asRef()[I.c]; break;
        case Op::AddrUp: RA = Value::ref(RB.asRef() + I.c); break;
        }
      }
    } catch (...) {
      ScriptThrow t = translate(std::current_exception());
      if (!t.located) {
        // pc has already moved past the instruction that threw, so pc - 1 is its position entry.
        int at = pc - 1;
        if (at >= 0 && at < int(f.pos.size())) {
          t.row = f.pos[at].first;
          t.col = f.pos[at].second;
        }
        // Once located, an exception keeps this innermost position as it passes out through the
        // frames of the routines that called this one.
        t.located = true;
      }
      // Handlers that refuse the exception under the step limit are discarded. If none is left,
      // the exception leaves this frame, and enter's guard releases the frame.
      while (!handlers.empty() && !takes(handlers.back()))
        handlers.pop_back();
      if (handlers.empty())
        throw t;
      Handler h = handlers.back();
      handlers.pop_back();
      R[h.excReg] = t.exception;
      // The position is packed the same way EndFin and Reraise unpack it.
      R[h.excReg + 1] = Value(qint64(t.row) << 20 | (t.col & 0xFFFFF));
      if (h.kind == TryKind::Finally)
        R[h.excReg + 2] = Value(qint64(-1));
      pc = h.pc;
    }
  }
}

} // namespace scr
