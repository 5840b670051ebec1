#pragma once

#include "script/Value.h"

#include <QHash>
#include <QString>

#include <deque>

namespace scr {

class ClassType;
class RecordType;

// Static types of the compiler.
enum class TK : quint8 { Void, Variant, Int, Bool, Char, String, Ansi, Float, Object, Record, Array, Set, Nil, Class };

enum class FloatKind : quint8 { Double, Single, Currency, DateTime };

struct Type {
  TK k = TK::Variant;
  QString name;
  int size = 4;                   // Int: byte size 1, 2, 4 or 8
  bool isUnsigned = false;
  FloatKind fk = FloatKind::Double;
  const Type *elem = nullptr;     // Array elements, Set elements
  bool isStatic = false;          // static array
  qint64 low = 0, high = -1;      // static array bounds; with hasRange, the ordinal's bounds
  bool hasRange = false;          // Int, Char: an enumeration or subrange (Low, High)
  const ClassType *cls = nullptr; // Object, Class (a class reference: TStringList.Create)
  const RecordType *rec = nullptr;
  bool isEnum = false;
};

// Conversion targets of the CONV instruction.
enum class Conv : quint8 {
  None, I8, I16, I32, I64, U8, U16, U32, Bool, Char, String, Ansi, Double, Single, Currency, DateTime, Object,
  SetMask, Array, Record, Set
};

bool isOrdinal(const Type *t);
bool isNumeric(const Type *t);
// A set type whose members may lie outside 0..63 holds 256 members (Kind::Set); a smaller
// one is an Integer bit mask.
bool isWideSet(const Type *t);
// Values a variable of type t holds besides its own: the elements of a static array, the
// fields of a record, all the way down (saturating at MaxHeldValues).
constexpr qint64 MaxHeldValues = qint64(1) << 48;
qint64 heldValues(const Type *t);
bool sameType(const Type *a, const Type *b);
Conv convFor(const Type *target);
Value zeroValue(const Type *t);
QString typeText(const Type *t);

// Owns types; references stay valid (deque).
struct TypeStore {
  std::deque<Type> items;
  const Type *add(Type t) { items.push_back(std::move(t)); return &items.back(); }
};

// The built-in types, shared by every scripter.
struct Builtins {
  const Type *Void, *Variant, *Integer, *Int64, *Cardinal, *Byte, *Word, *SmallInt, *ShortInt, *Boolean, *Char,
      *String, *Ansi, *Double, *Single, *Currency, *DateTime, *Nil, *StringArray, *ByteArray, *VariantArray;
  static const Builtins &get();
  const Type *byName(const QString &lowerName) const;
private:
  Builtins();
  TypeStore store_;
  QHash<QString, const Type *> names_;
};

} // namespace scr
