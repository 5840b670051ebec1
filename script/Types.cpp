/*
 * Answers questions about static script types: how they are classified, how many nested values
 * they hold, when two are the same, and which CONV target, zero value and display text belong to
 * each. Builtins builds one table of the built-in types on first use. It keeps them in a TypeStore
 * so their addresses stay fixed, and maps lower-case names and aliases to them for byName.
 * sameType, convFor and zeroValue all ask isWideSet how a set is represented, so that choice is
 * made in one place.
 */
#include "script/Types.h"

#include "script/HostTypes.h"

namespace scr {

bool isOrdinal(const Type *t) { return t->k == TK::Int || t->k == TK::Bool || t->k == TK::Char; }
bool isNumeric(const Type *t) { return t->k == TK::Int || t->k == TK::Float; }

bool isWideSet(const Type *t)
{
  const Type *e = t->elem;
  if (e && e->k == TK::Bool)
    return false;
  // A set stays a narrow Integer mask only when its element type is a Boolean, or an Int or Char
  // subrange inside 0..63. For example, set of 0..63 is narrow, while set of 0..64, or an Int
  // element without a range, is wide. A set with no element type is wide.
  return !(e && e->hasRange && (e->k == TK::Int || e->k == TK::Char) && e->low >= 0 && e->high <= 63);
}

qint64 heldValues(const Type *t)
{
  if (t->k == TK::Array && t->isStatic) {
    // Each element counts itself plus whatever it holds. For example, array[1..3] of a record with
    // two Integer fields gives each = 1 + 2 = 3 and n = 3, so the result is 9.
    const qint64 n = t->high - t->low + 1, each = 1 + heldValues(t->elem);
    // Testing each > MaxHeldValues / n before multiplying keeps n * each from overflowing. An
    // inverted range (high < low) holds nothing.
    return n <= 0 ? 0 : each > MaxHeldValues / n ? MaxHeldValues : n * each;
  }
  qint64 sum = 0;
  if (t->k == TK::Record && t->rec)
    for (const auto &f : t->rec->fields())
      sum = qMin(MaxHeldValues, sum + 1 + (f.type ? heldValues(f.type) : 0));
  return sum;
}

bool sameType(const Type *a, const Type *b)
{
  // Identical pointers, such as two uses of the same Builtins entry, match at once; otherwise the
  // kinds and their details are compared.
  if (a == b)
    return true;
  if (a->k != b->k)
    return false;
  switch (a->k) {
  case TK::Int: return a->size == b->size && a->isUnsigned == b->isUnsigned;
  case TK::Float: return a->fk == b->fk;
  case TK::Object: return a->cls == b->cls;
  case TK::Record: return a->rec == b->rec;
  // Two sets match when both are wide or both are narrow, whatever their element types.
  case TK::Set: return isWideSet(a) == isWideSet(b);
  // Recursion compares element types at any depth. The bounds are compared even for dynamic
  // arrays, which keep the defaults 0 and -1.
  case TK::Array: return a->isStatic == b->isStatic && sameType(a->elem, b->elem) && a->low == b->low && a->high == b->high;
  // Bool, Char, String, Ansi, Variant, Void, Nil and Class match on kind alone.
  default: return true;
  }
}

Conv convFor(const Type *t)
{
  switch (t->k) {
  case TK::Int:
    if (t->isUnsigned)
      return t->size == 1 ? Conv::U8 : t->size == 2 ? Conv::U16 : t->size == 4 ? Conv::U32 : Conv::I64;
    return t->size == 1 ? Conv::I8 : t->size == 2 ? Conv::I16 : t->size == 4 ? Conv::I32 : Conv::I64;
  case TK::Bool: return Conv::Bool;
  case TK::Char: return Conv::Char;
  case TK::String: return Conv::String;
  case TK::Ansi: return Conv::Ansi;
  case TK::Float:
    switch (t->fk) {
    case FloatKind::Double: return Conv::Double;
    case FloatKind::Single: return Conv::Single;
    case FloatKind::Currency: return Conv::Currency;
    case FloatKind::DateTime: return Conv::DateTime;
    }
    // Reached only when fk holds a value outside the four FloatKind enumerators.
    return Conv::Double;
  case TK::Object: return Conv::Object;
  case TK::Set: return isWideSet(t) ? Conv::Set : Conv::SetMask;
  case TK::Array: return Conv::Array;
  case TK::Record: return Conv::Record;
  default: return Conv::None;
  }
}

Value zeroValue(const Type *t)
{
  switch (t->k) {
  case TK::Int: return Value(0);
  // A narrow set starts as Integer 0, which fits the SetMask conversion convFor picks for it.
  case TK::Set: return isWideSet(t) ? Value::set({}) : Value(0);
  case TK::Bool: return Value(false);
  case TK::Char: return Value(QChar(0));
  case TK::String: return Value(QString());
  case TK::Ansi: return Value::ansi({});
  case TK::Float:
    switch (t->fk) {
    case FloatKind::Currency: return Value::currency(0);
    case FloatKind::DateTime: return Value::dateTime(0);
    default: return Value(0.0);
    }
  case TK::Object:
  case TK::Nil: return Value::nil();
  case TK::Record: return Value::record(t->rec);
  case TK::Array:
    if (t->isStatic) {
      // Every slot gets the element type's zero value, built recursively, and an inverted range
      // gives no slots. Value::array charges the count against the live-element budget, so a huge
      // static array can throw EOutOfMemory here.
      QVector<Value> items(qMax<qint64>(0, t->high - t->low + 1), zeroValue(t->elem));
      return Value::array(std::move(items), true, t->low);
    } else {
      Value v = Value::array({});
      return v;
    }
  default: return Value();
  }
}

QString typeText(const Type *t)
{
  // A named type prints its name. An anonymous one prints its structure, so the unnamed
  // VariantArray reads "array of Variant".
  if (!t->name.isEmpty())
    return t->name;
  switch (t->k) {
  case TK::Array: return QStringLiteral("array of ") + typeText(t->elem);
  case TK::Set: return QStringLiteral("set");
  case TK::Record: return QStringLiteral("record");
  default: return QStringLiteral("?");
  }
}

const Builtins &Builtins::get()
{
  // A function-local static is built once, on the first call, and the language makes its
  // initialisation thread-safe.
  static const Builtins b;
  return b;
}

const Type *Builtins::byName(const QString &lowerName) const { return names_.value(lowerName); }

Builtins::Builtins()
{
  // mk stores a copy in store_ and registers its lower-cased name. Aliases added later are extra
  // keys that point to the same Type.
  auto mk = [&](TK k, const char *name, int size = 4, bool uns = false, FloatKind fk = FloatKind::Double) {
    Type t;
    t.k = k;
    t.name = QString::fromLatin1(name);
    t.size = size;
    t.isUnsigned = uns;
    t.fk = fk;
    const Type *p = store_.add(t);
    names_.insert(t.name.toLower(), p);
    return p;
  };
  Void = mk(TK::Void, "");
  // mk registered Void under the empty name, and removing that key keeps byName from finding Void.
  names_.remove(QString());
  Variant = mk(TK::Variant, "Variant");
  names_.insert("olevariant", Variant);
  Integer = mk(TK::Int, "Integer", 4);
  names_.insert("longint", Integer);
  names_.insert("nativeint", Integer);
  names_.insert("tcolor", Integer);
  names_.insert("hwnd", Integer);
  Int64 = mk(TK::Int, "Int64", 8);
  names_.insert("uint64", Int64);
  Cardinal = mk(TK::Int, "Cardinal", 4, true);
  names_.insert("longword", Cardinal);
  names_.insert("dword", Cardinal);
  Byte = mk(TK::Int, "Byte", 1, true);
  Word = mk(TK::Int, "Word", 2, true);
  SmallInt = mk(TK::Int, "SmallInt", 2);
  ShortInt = mk(TK::Int, "ShortInt", 1);
  Boolean = mk(TK::Bool, "Boolean");
  Char = mk(TK::Char, "Char");
  names_.insert("widechar", Char);
  names_.insert("ansichar", Char);
  String = mk(TK::String, "string");
  names_.insert("unicodestring", String);
  names_.insert("widestring", String);
  names_.insert("shortstring", String);
  names_.insert("pwidechar", String);
  names_.insert("pchar", String);
  Ansi = mk(TK::Ansi, "AnsiString");
  names_.insert("rawbytestring", Ansi);
  Double = mk(TK::Float, "Double");
  names_.insert("extended", Double);
  names_.insert("real", Double);
  Single = mk(TK::Float, "Single", 4, false, FloatKind::Single);
  // For Float kinds, fk rather than size tells the types apart.
  Currency = mk(TK::Float, "Currency", 4, false, FloatKind::Currency);
  DateTime = mk(TK::Float, "TDateTime", 4, false, FloatKind::DateTime);
  names_.insert("tdate", DateTime);
  names_.insert("ttime", DateTime);
  Nil = mk(TK::Nil, "nil");
  // Removing "nil" keeps it from being found by name, although the Nil type still exists.
  names_.remove("nil");
  Type sa;
  sa.k = TK::Array;
  sa.name = QStringLiteral("TStringDynArray");
  sa.elem = String;
  StringArray = store_.add(sa);
  names_.insert("tstringdynarray", StringArray);
  Type ba;
  ba.k = TK::Array;
  ba.name = QStringLiteral("TBytes");
  ba.elem = Byte;
  ByteArray = store_.add(ba);
  names_.insert("tbytes", ByteArray);
  Type va;
  va.k = TK::Array;
  va.elem = Variant;
  // VariantArray has no name and is never inserted into names_, so byName cannot return it.
  VariantArray = store_.add(va);
}

} // namespace scr
