/*
 * Builds script values and manages their heap payloads, converts them under Variant rules, copies
 * static arrays and records on write, and compares values. Strings rely on Qt's own sharing.
 * Objects, arrays, records and sets point to a heap block whose refs count is raised by copyFrom
 * and lowered by releaseHeap, which deletes the block when it reaches zero. Each array block
 * charges its element count to a process-wide counter and gives it back in its destructor, so the
 * total can be capped. Conversions look through Ref values to their target, and failed conversions
 * throw ScriptException with a Delphi-style class name.
 */
#include "script/Value.h"

#include "base/AnsiCodec.h"
#include "base/BoolWords.h"
#include "script/Errors.h"
#include "script/HostTypes.h"

#include <QDate>
#include <QTime>

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

namespace scr {

namespace {
// The running total charged by all live ArrayData blocks. Relaxed ordering is enough, because the
// counter only caps a budget and guards no other data.
std::atomic<qint64> arrayElements{0};

ScriptException setRangeError(qint64 element)
{
  return ScriptException(QStringLiteral("Set element out of range (%1)").arg(element), QStringLiteral("ERangeError"));
}
} // namespace

qint64 liveArrayElements() { return arrayElements.load(std::memory_order_relaxed); }

void ArrayData::charge(qint64 n)
{
  // The count is added first and rolled back if the limit is passed, so a failed charge leaves the
  // counter as it was and leaves this block's charged unchanged.
  if (arrayElements.fetch_add(n, std::memory_order_relaxed) + n > MaxLiveArrayElements) {
    arrayElements.fetch_sub(n, std::memory_order_relaxed);
    throw ScriptException(QStringLiteral("Out of memory"), QStringLiteral("EOutOfMemory"));
  }
  charged += n;
}

// Gives back exactly what this block charged, including charges made after construction, such as
// those in fromStringArray and fromBytes.
ArrayData::~ArrayData() { arrayElements.fetch_sub(charged, std::memory_order_relaxed); }

qint64 roundHalfEven(double v)
{
  // The ±2^63 bounds reject results that do not fit in qint64; for example, 9.3e18 throws
  // EInvalidOp.
  if (std::isnan(v) || std::isinf(v) || v >= 9.2233720368547758e18 || v < -9.2233720368547758e18)
    throw ScriptException(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
  // With ties to even, 2.5 becomes 2, 3.5 becomes 4 and -0.5 becomes 0.
  return qint64(std::nearbyint(v)); // default rounding mode: to nearest, ties to even
}

Value Value::ansi(const QByteArray &bytes)
{
  Value v;
  v.k_ = Kind::AnsiString;
  // Placement new is needed because the union's QByteArray member has not been constructed yet.
  new (&v.a_) QByteArray(bytes);
  return v;
}

Value Value::currency(double d)
{
  // The value is rounded to 4 decimals: 1.23456 * 10000 = 12345.6, which rounds to 12346 and gives
  // 1.2346.
  Value v(std::round(d * 10000.0) / 10000.0);
  v.k_ = Kind::Currency;
  return v;
}

Value Value::dateTime(double d)
{
  Value v(d);
  v.k_ = Kind::DateTime;
  return v;
}

Value Value::fromBox(ObjectBox *box)
{
  Value v;
  v.k_ = Kind::Object;
  v.obj_ = box;
  // The box's refs counts every Value holding it, and releaseHeap deletes the box when the count
  // reaches zero.
  if (box)
    ++box->refs;
  return v;
}

Value Value::nil() { return fromBox(nullptr); }

Value Value::object(const ClassType *cls, void *ptr)
{
  // A null pointer gives nil rather than an empty box.
  if (!ptr)
    return nil();
  auto *box = new ObjectBox;
  box->cls = cls;
  box->ptr = ptr;
  return fromBox(box);
}

Value Value::object(const ClassType *cls, QObject *ptr)
{
  if (!ptr)
    return nil();
  auto *box = new ObjectBox;
  box->cls = cls;
  box->ptr = ptr;
  // The QPointer clears itself when the QObject is destroyed, which makes isAlive false for every
  // holder of the box.
  box->guarded = true;
  box->guard = ptr;
  return fromBox(box);
}

Value Value::array(QVector<Value> items, bool isStatic, qint64 low)
{
  auto a = std::make_unique<ArrayData>();
  // The block is charged before it is filled. If the charge throws, the unique_ptr deletes the
  // block, and its destructor gives back nothing because charged is still 0.
  a->charge(items.size());
  a->refs = 1;
  a->isStatic = isStatic;
  a->low = low;
  a->items = std::move(items);
  Value v;
  v.k_ = Kind::Array;
  v.arr_ = a.release();
  return v;
}

Value Value::fromStringArray(const QStringList &list)
{
  // array({}) charges 0, and the block is then charged for the list's size in one step.
  Value v = array({});
  ArrayData *a = v.arr_;
  a->charge(list.size());   // before the elements take memory
  a->items.reserve(list.size());
  for (const QString &s : list)
    a->items.append(Value(s));
  return v;
}

Value Value::fromBytes(const QByteArray &bytes)
{
  Value v = array({});
  ArrayData *a = v.arr_;
  a->charge(bytes.size());
  a->items.reserve(bytes.size());
  // Each byte becomes an unsigned Integer 0..255, not a Char.
  for (char c : bytes)
    a->items.append(Value(int(uchar(c))));
  return v;
}

Value Value::record(const RecordType *type)
{
  Value v;
  v.k_ = Kind::Record;
  auto *r = new RecordData;
  r->refs = 1;
  r->type = type;
  // The fields start as copies of the type's zero values, and resize pads any missing ones with
  // Empty values.
  r->fields = type->zero;
  r->fields.resize(type->fields().size());
  v.rec_ = r;
  return v;
}

Value Value::set(const SetBits &bits)
{
  Value v;
  v.k_ = Kind::Set;
  v.set_ = new SetData{1, bits};
  return v;
}

Value Value::ref(Value *target)
{
  Value v;
  v.k_ = Kind::Ref;
  // A Ref holds a plain pointer. ownsHeap excludes Ref, so copying or destroying the Ref never
  // touches the target, and the target must outlive it.
  v.ref_ = target;
  return v;
}

void Value::releaseHeap()
{
  switch (k_) {
  case Kind::String: s_.~QString(); break;
  case Kind::AnsiString: a_.~QByteArray(); break;
  case Kind::Object:
    if (obj_ && --obj_->refs == 0)
      delete obj_;
    break;
  case Kind::Array:
    if (arr_ && --arr_->refs == 0)
      delete arr_;
    break;
  case Kind::Record:
    if (rec_ && --rec_->refs == 0)
      delete rec_;
    break;
  case Kind::Set:
    if (--set_->refs == 0)
      delete set_;
    break;
  default: break;
  }
}

void Value::copyFrom(const Value &o)
{
  k_ = o.k_;
  switch (k_) {
  // Text kinds construct their union member in place; the shared kinds copy the pointer and raise
  // the block's count.
  case Kind::String: new (&s_) QString(o.s_); break;
  case Kind::AnsiString: new (&a_) QByteArray(o.a_); break;
  case Kind::Object: obj_ = o.obj_; if (obj_) ++obj_->refs; break;
  case Kind::Array: arr_ = o.arr_; if (arr_) ++arr_->refs; break;
  case Kind::Record: rec_ = o.rec_; if (rec_) ++rec_->refs; break;
  case Kind::Set: set_ = o.set_; ++set_->refs; break;
  // The remaining kinds copy the 8-byte payload through i_, which also covers d_, b_ and ref_.
  default: i_ = o.i_; break;
  }
}

void Value::moveTextFrom(Value &o) noexcept
{
  k_ = o.k_;
  if (k_ == Kind::String) {
    new (&s_) QString(std::move(o.s_));
    // The moved-from member is destroyed here and the source is then marked Empty, so the source's
    // destructor does not destroy it a second time.
    o.s_.~QString();
  } else {
    new (&a_) QByteArray(std::move(o.a_));
    o.a_.~QByteArray();
  }
  o.k_ = Kind::Empty;
  o.i_ = 0;
}

static QString formatDouble(double d)
{
  if (std::isnan(d))
    return QStringLiteral("NAN");
  if (std::isinf(d))
    return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // Delphi's FloatToStr: 15 significant digits, general format.
  QString s = QString::number(d, 'g', 15);
  if (s.contains(QLatin1Char('e'))) {
    // Delphi writes 1E20 / 1E-5 with at least... keep the exponent without padding.
    int e = s.indexOf(QLatin1Char('e'));
    QString mant = s.left(e);
    int exp = s.mid(e + 1).toInt();
    // The exponent is rewritten without sign padding, for example "1e+20" becomes "1E20" and
    // "1e-05" becomes "1E-5".
    s = mant + QLatin1Char('E') + (exp < 0 ? QStringLiteral("-") : QString()) + QString::number(std::abs(exp));
  }
  return s;
}

static QString dateTimeText(double d)
{
  // Day 0 is 1899-12-30; the time is the fraction (also for negative days).
  double days = std::floor(d);
  // The fraction of a day is turned into milliseconds, for example 0.5 gives 43200000 ms, or
  // 12:00:00.
  qint64 ms = qint64(std::llround(std::fabs(d - days) * 86400000.0));
  if (d < 0) {
    // For negative values the day is truncated toward zero, and the time is the fraction's
    // absolute value. For example, -1.25 gives day -1 (29.12.1899) at 06:00:00.
    days = std::ceil(d);
    ms = qint64(std::llround(std::fabs(d - days) * 86400000.0));
  }
  QDate date = QDate(1899, 12, 30).addDays(qint64(days));
  // A fraction that rounds to a full day wraps to 00:00:00 and does not advance the date.
  QTime time = QTime(0, 0).addMSecs(int(ms % 86400000));
  QString s = date.toString(QStringLiteral("dd.MM.yyyy"));
  // A time of exactly midnight prints only the date.
  if (ms != 0)
    s += QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
  return s;
}

QString Value::toString() const
{
  switch (k_) {
  case Kind::Empty: return QString();
  case Kind::Null:
    // Null cannot become text, unlike Empty, which gives ''.
    throw ScriptException(QStringLiteral("Could not convert variant of type (Null) into type (String)"),
                          QStringLiteral("EVariantTypeCastError"));
  case Kind::Integer: return QString::number(i_);
  case Kind::Double: return formatDouble(d_);
  case Kind::Currency: return formatDouble(d_);
  case Kind::DateTime: return dateTimeText(d_);
  case Kind::Boolean: return b_ ? QStringLiteral("True") : QStringLiteral("False");
  case Kind::Char: return QString(QChar(char16_t(i_)));
  case Kind::String: return s_;
  case Kind::AnsiString: return AnsiCodec::decode(a_);
  case Kind::Ref: return ref_->toString();
  default: break;
  }
  throw ScriptException(QStringLiteral("Could not convert variant of type (%1) into type (String)").arg(typeName()),
                        QStringLiteral("EVariantTypeCastError"));
}

QByteArray Value::toAnsi() const
{
  if (k_ == Kind::AnsiString)
    return a_;
  return AnsiCodec::encode(toString());
}

static qint64 parseInteger(const QString &text, bool *ok)
{
  QString t = text.trimmed();
  *ok = false;
  // Blank text fails, with ok left false.
  if (t.isEmpty())
    return 0;
  bool neg = false;
  int i = 0;
  if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
    neg = t[0] == QLatin1Char('-');
    i = 1;
  }
  QStringView rest = QStringView(t).mid(i);
  qint64 v = 0;
  // The prefixes '$', '0x' and 'x' select hexadecimal, so "$FF" gives 255 and "-0x10" gives -16.
  if (rest.startsWith(QLatin1Char('$')))
    v = rest.mid(1).toLongLong(ok, 16);
  else if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = rest.mid(2).toLongLong(ok, 16);
  else if (rest.startsWith(QLatin1Char('x'), Qt::CaseInsensitive))
    v = rest.mid(1).toLongLong(ok, 16);
  else {
    // Decimal text must be digits only after the sign, so "1.5" and "1e3" fail here and are left
    // to parseFloat.
    for (QChar c : rest)
      if (!c.isDigit())
        return 0;
    v = rest.toLongLong(ok, 10);
  }
  return neg ? -v : v;
}

static double parseFloat(const QString &text, bool *ok)
{
  QString t = text.trimmed();
  *ok = false;
  if (t.isEmpty())
    return 0;
  bool iok = false;
  // Integer forms are tried first, so hexadecimal text also converts to a floating value.
  qint64 iv = parseInteger(t, &iok);
  if (iok) {
    *ok = true;
    return double(iv);
  }
  for (QChar c : t)
    if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
          c == QLatin1Char('e') || c == QLatin1Char('E')))
      return 0;
  return t.toDouble(ok);
}

static ScriptException castError(const Value &v, const char *target)
{
  return ScriptException(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                             .arg(v.typeName(), QLatin1String(target)),
                         QStringLiteral("EVariantTypeCastError"));
}

qint64 Value::toInt64() const
{
  switch (k_) {
  case Kind::Empty: return 0;
  case Kind::Integer: return i_;
  case Kind::Double:
  case Kind::Currency:
  case Kind::DateTime: return roundHalfEven(d_);
  case Kind::Boolean: return b_ ? -1 : 0;   // Variant True is -1
  case Kind::Char:
  case Kind::String:
  case Kind::AnsiString: {
    // Text is first tried as an integer and then as a float rounded half to even, so "x1F" gives
    // 31 and "2.5" gives 2; anything else throws.
    QString s = toString();
    bool ok = false;
    qint64 v = parseInteger(s, &ok);
    if (ok)
      return v;
    double d = parseFloat(s, &ok);
    if (ok)
      return roundHalfEven(d);
    throw ScriptException(QStringLiteral("Could not convert variant of type (%1) into type (Integer)").arg(typeName()),
                          QStringLiteral("EVariantTypeCastError"));
  }
  case Kind::Array:
  case Kind::Set: {
    // a set constructor [a, b] or a set as a bit mask
    const SetBits b = toSet();
    // Only w[0] fits in a 64-bit mask. The lowest member above 63 is reported, so a set holding 70
    // has bit 6 set in w[1] and throws ERangeError (70).
    for (int i = 1; i < 4; ++i)
      if (b.w[i])
        throw setRangeError(64 * i + std::countr_zero(b.w[i]));
    // The result is the mask itself, so the set [0, 3] gives 1 + 8 = 9.
    return qint64(b.w[0]);
  }
  case Kind::Ref: return ref_->toInt64();
  default: break;
  }
  throw castError(*this, "Integer");
}

double Value::toDouble() const
{
  switch (k_) {
  case Kind::Empty: return 0;
  case Kind::Integer: return double(i_);
  case Kind::Double:
  case Kind::Currency:
  case Kind::DateTime: return d_;
  // True converts to -1.0, the same as toInt64's -1.
  case Kind::Boolean: return b_ ? -1 : 0;
  case Kind::Char:
  case Kind::String:
  case Kind::AnsiString: {
    bool ok = false;
    double d = parseFloat(toString(), &ok);
    if (ok)
      return d;
    throw castError(*this, "Double");
  }
  case Kind::Ref: return ref_->toDouble();
  default: break;
  }
  throw castError(*this, "Double");
}

bool Value::toBool() const
{
  switch (k_) {
  case Kind::Empty: return false;
  case Kind::Integer: return i_ != 0;
  case Kind::Double:
  case Kind::Currency:
  case Kind::DateTime: return d_ != 0;
  case Kind::Boolean: return b_;
  case Kind::Char:
  case Kind::String:
  case Kind::AnsiString: {
    bool b = false;
    if (BoolWords::TryStrToBool(toString().trimmed(), b))
      return b;
    throw castError(*this, "Boolean");
  }
  // nil is False, and any handle is True, even one whose object has been freed.
  case Kind::Object: return obj_ != nullptr;
  case Kind::Ref: return ref_->toBool();
  default: break;
  }
  throw castError(*this, "Boolean");
}

QChar Value::toChar() const
{
  if (k_ == Kind::Char)
    return QChar(char16_t(i_));
  QString s = toString();
  // Other kinds go through toString, so Empty gives #0, and kinds that toString rejects throw.
  return s.isEmpty() ? QChar(0) : s[0];
}

QVector<Value> Value::toArray() const
{
  // The item vector is returned by value, and QVector shares it implicitly until one copy is
  // written.
  if (k_ == Kind::Array)
    return arr_ ? arr_->items : QVector<Value>();
  if (k_ == Kind::Ref)
    return ref_->toArray();
  if (k_ == Kind::Empty)
    return {};
  // Any other value becomes a one-element array.
  return {*this};
}

SetBits Value::toSet() const
{
  SetBits b;
  switch (k_) {
  case Kind::Empty: return b;
  case Kind::Set: return set_->bits;
  // The Integer is read as a mask of bits 0..63, so a negative number also sets bit 63.
  case Kind::Integer: b.w[0] = quint64(i_); return b;
  case Kind::Array:
    if (arr_)
      for (const Value &e : arr_->items) {
        // Char elements use their code unit and Booleans use 0 or 1, unlike toInt64's -1; other
        // elements go through toInt64. For example, [2, 5] sets bits 2 and 5, so w[0] = 36.
        const qint64 o = e.k_ == Kind::Char ? qint64(e.asChar()) : e.k_ == Kind::Boolean ? qint64(e.b_) : e.toInt64();
        if (o < 0 || o > 255)
          throw setRangeError(o);
        b.add(o);
      }
    return b;
  case Kind::Ref: return ref_->toSet();
  default: throw castError(*this, "Set");
  }
}

QStringList Value::toStringArray() const
{
  QStringList out;
  for (const Value &v : toArray())
    out.append(v.toString());
  return out;
}

QByteArray Value::toBytes() const
{
  if (k_ == Kind::AnsiString)
    return a_;
  QByteArray out;
  for (const Value &v : toArray())
    out.append(char(v.toInt64()));
  return out;
}

void *Value::objectPtr(const ClassType *cls) const
{
  // A Ref is followed one level only.
  const Value &v = k_ == Kind::Ref ? *ref_ : *this;
  if (v.k_ != Kind::Object)
    throw ScriptException(QStringLiteral("Object expected, found %1").arg(v.typeName()), QStringLiteral("EInvalidCast"));
  // nil returns nullptr without error, before the liveness and class checks run.
  if (!v.obj_)
    return nullptr;
  if (!v.obj_->isAlive())
    throw ScriptException(QStringLiteral("Access to a freed object"), QStringLiteral("EAccessViolation"));
  if (cls && !v.obj_->cls->inheritsFrom(cls))
    throw ScriptException(QStringLiteral("Invalid class typecast: %1 is not %2").arg(v.obj_->cls->name(), cls->name()),
                          QStringLiteral("EInvalidCast"));
  return v.obj_->ptr;
}

const ClassType *Value::objectClass() const
{
  return k_ == Kind::Object && obj_ ? obj_->cls : nullptr;
}

Value Value::field(const QString &name) const
{
  if (k_ != Kind::Record || !rec_)
    throw ScriptException(QStringLiteral("Record expected, found %1").arg(typeName()), QStringLiteral("EInvalidCast"));
  int i = rec_->type->indexOf(name);
  if (i < 0)
    throw ScriptException(QStringLiteral("Unknown field: '%1'").arg(name));
  // value() returns an Empty Value if fields is shorter than the type's field list.
  return rec_->fields.value(i);
}

static Value coerceLike(const Value &zero, const Value &v)
{
  // The incoming value is converted to the kind of the field's zero value, so typed fields keep
  // their kind. Object, Array, Record, Set and Empty zero values take the value as it is.
  switch (zero.kind()) {
  case Kind::Integer: return Value(v.toInt64());
  case Kind::Double: return Value(v.toDouble());
  case Kind::Currency: return Value::currency(v.toDouble());
  case Kind::DateTime: return Value::dateTime(v.toDouble());
  case Kind::Boolean: return Value(v.toBool());
  case Kind::Char: return Value(v.toChar());
  case Kind::String: return Value(v.toString());
  case Kind::AnsiString: return Value::ansi(v.toAnsi());
  default: return v;
  }
}

void Value::setField(const QString &name, const Value &v)
{
  RecordData *r = mutableRecord();
  if (!r)
    throw ScriptException(QStringLiteral("Record expected, found %1").arg(typeName()), QStringLiteral("EInvalidCast"));
  int i = r->type->indexOf(name);
  if (i < 0)
    throw ScriptException(QStringLiteral("Unknown field: '%1'").arg(name));
  // Fields with no entry in type->zero store the value unconverted. mutableRecord has already made
  // the record private, so other holders do not see the write.
  r->fields[i] = i < r->type->zero.size() ? coerceLike(r->type->zero[i], v) : v;
}

ArrayData *Value::mutableArray()
{
  if (k_ != Kind::Array || !arr_)
    return nullptr;
  // A dynamic array is returned still shared, so writes show in every holder. A static array with
  // other holders is copied first.
  if (arr_->isStatic && arr_->refs > 1) {
    auto copy = std::make_unique<ArrayData>();
    copy->charge(arr_->items.size());   // before the elements are copied
    copy->refs = 1;
    copy->isStatic = true;
    copy->isBracket = arr_->isBracket;
    copy->low = arr_->low;
    copy->items = arr_->items;
    // detach gives the copy its own element vector, so writes to it cannot reach the old block;
    // the elements themselves still share their payloads.
    copy->items.detach();
    // The old block is only released here, not deleted, because refs > 1 means other holders still
    // use it.
    --arr_->refs;
    arr_ = copy.release();
  }
  return arr_;
}

RecordData *Value::mutableRecord()
{
  if (k_ != Kind::Record || !rec_)
    return nullptr;
  // A shared record is always copied before a write, whatever the record type.
  if (rec_->refs > 1) {
    auto *copy = new RecordData(*rec_);
    copy->refs = 1;
    --rec_->refs;
    rec_ = copy;
  }
  return rec_;
}

static int kindRank(Kind k)
{
  // Rank 1 is Integer and Boolean, rank 2 is the floating kinds, and 0 is everything else; only
  // rank 1 is tested below.
  switch (k) {
  case Kind::Integer: return 1;
  case Kind::Boolean: return 1;
  case Kind::Double:
  case Kind::Currency:
  case Kind::DateTime: return 2;
  default: return 0;
  }
}

int Value::compare(const Value &a, const Value &b)
{
  // A Ref on either side is followed before anything else is compared.
  if (a.k_ == Kind::Ref)
    return compare(*a.ref_, b);
  if (b.k_ == Kind::Ref)
    return compare(a, *b.ref_);
  if (a.isEmpty() && b.isEmpty())
    return 0;
  if (a.k_ == Kind::Set || b.k_ == Kind::Set)   // sets are equal or not, never ordered
    return a.toSet() == b.toSet() ? 0 : 1;
  if (a.isText() && b.isText() && !(a.isEmpty() || b.isEmpty())) {
    // Two non-empty texts compare byte-wise when both are AnsiString, and otherwise as
    // case-sensitive UTF-16.
    if (a.k_ == Kind::AnsiString && b.k_ == Kind::AnsiString)
      return a.a_ < b.a_ ? -1 : (a.a_ == b.a_ ? 0 : 1);
    int c = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.k_ == Kind::Object || b.k_ == Kind::Object) {
    // A host record against nil: the record is an object that is there.
    if (a.k_ == Kind::Record || b.k_ == Kind::Record)
      return a.k_ == Kind::Record ? 1 : -1;
    // Objects compare by host pointer, with nil counted as null, so two boxes of the same object
    // are equal.
    auto pa = a.k_ == Kind::Object && a.obj_ ? a.obj_->ptr : nullptr;
    auto pb = b.k_ == Kind::Object && b.obj_ ? b.obj_->ptr : nullptr;
    return pa == pb ? 0 : (pa < pb ? -1 : 1);
  }
  if (kindRank(a.k_) == 1 && kindRank(b.k_) == 1) {
    // Integer and Boolean compare as integers, and True is -1, so True < False.
    qint64 x = a.toInt64(), y = b.toInt64();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (a.isText() && b.isText()) {   // one is empty
    // Here one side is Empty and reads as '', so Empty compared with 'a' gives -1.
    int c = QString::compare(a.toString(), b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Everything else compares as doubles, with Empty as 0, and text that does not parse throws. For
  // example, Integer 1 against Double 1.5 gives -1.
  double x = a.toDouble(), y = b.toDouble();
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool Value::equals(const Value &a, const Value &b) { return compare(a, b) == 0; }

QString Value::typeName() const
{
  switch (k_) {
  case Kind::Empty: return QStringLiteral("Empty");
  case Kind::Null: return QStringLiteral("Null");
  case Kind::Integer: return QStringLiteral("Integer");
  case Kind::Double: return QStringLiteral("Double");
  case Kind::Currency: return QStringLiteral("Currency");
  case Kind::DateTime: return QStringLiteral("Date");
  case Kind::Boolean: return QStringLiteral("Boolean");
  case Kind::Char: return QStringLiteral("Char");
  case Kind::String: return QStringLiteral("String");
  case Kind::AnsiString: return QStringLiteral("AnsiString");
  case Kind::Object: return obj_ ? obj_->cls->name() : QStringLiteral("nil");
  case Kind::Array: return QStringLiteral("Array");
  case Kind::Record: return rec_ ? rec_->type->name() : QStringLiteral("Record");
  case Kind::Set: return QStringLiteral("Set");
  case Kind::Ref: return ref_->typeName();
  }
  return {};
}

} // namespace scr
