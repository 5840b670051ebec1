#pragma once

#include <QByteArray>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

namespace scr {

class ClassType;
class RecordType;
class Scripter;

// The dynamic kind of a script value. Typed script variables always hold their own kind;
// Variant variables and host routine arguments may hold any.
enum class Kind : quint8 {
  Empty,      // unassigned Variant
  Null,
  Integer,    // every integer type, Int64 included (payload qint64)
  Double,     // Double, Single, Extended, Real
  Currency,   // double rounded to 4 decimals
  DateTime,   // days since 1899-12-30, as Delphi
  Boolean,
  Char,       // one UTF-16 code unit
  String,     // UTF-16 text (QString, implicitly shared, copy-on-write)
  AnsiString, // 8-bit text in the ANSI code page (QByteArray)
  Object,     // host object handle or nil
  Array,      // dynamic (shared by reference) or static (copied on write) array
  Record,     // record value (copied on write)
  Set,        // set of up to 256 ordinal values 0..255 (sets of elements below 64 are Integer masks)
  Ref,        // reference to another value (var parameter cell); never seen by libraries
};

enum class Ownership : quint8 { Host, Script };

// Handle of a host object as scripts see it. Boxes are reference counted; the object
// itself lives as long as its owner says: the host, or the script (until Free, recompile
// or destruction of the scripter). A box whose object died reads as "freed" and every use
// becomes a script run-time error.
struct ObjectBox {
  int refs = 0;
  const ClassType *cls = nullptr;
  void *ptr = nullptr;
  Ownership owner = Ownership::Host;
  bool alive = true;
  bool guarded = false;   // ptr is a QObject watched by guard
  QPointer<QObject> guard;
  bool isAlive() const { return alive && (!guarded || !guard.isNull()); }
};

class Value;

struct ArrayData {
  ArrayData() = default;
  ArrayData(const ArrayData &) = delete;
  ArrayData &operator=(const ArrayData &) = delete;
  ~ArrayData();           // gives its elements back to the budget
  int refs = 0;
  bool isStatic = false;  // static arrays copy on write; dynamic ones are shared
  bool isBracket = false; // made by an array/set constructor [a, b]: converts to a set mask
  qint64 low = 0;         // index of the first element
  QVector<Value> items;
  qint64 charged = 0;     // elements counted in liveArrayElements()
  // Counts n more elements; EOutOfMemory (nothing counted) when all arrays would hold more
  // than MaxLiveArrayElements.
  void charge(qint64 n);
};

// Elements of all arrays alive in the process. Every array made or copied counts against
// MaxLiveArrayElements (Errors.h), so scripts fail with EOutOfMemory long before the
// machine's memory runs out.
qint64 liveArrayElements();

// The members of a set of up to 256 ordinal values.
struct SetBits {
  quint64 w[4] = {};
  bool has(qint64 e) const { return e >= 0 && e < 256 && ((w[e >> 6] >> (e & 63)) & 1); }
  void add(qint64 e) { w[e >> 6] |= quint64(1) << (e & 63); }   // e in 0..255
  bool operator==(const SetBits &o) const = default;
};

struct SetData {
  int refs = 0;
  SetBits bits;   // never changed once shared
};

struct RecordData {
  int refs = 0;
  const RecordType *type = nullptr;
  QVector<Value> fields;
};

// A tagged script value (32 bytes). Copies share strings, arrays, records and object
// boxes; conversions follow Delphi's Variant rules (toInt rounds half to even, an empty
// value converts to 0, '', False or nil). Conversions that fail throw scr::ScriptException
// ("EConvertError" / "EVariantTypeCastError"), which the engine turns into a script error.
class Value {
public:
  Value() : k_(Kind::Empty), i_(0) {}
  Value(int v) : k_(Kind::Integer), i_(v) {}
  Value(unsigned v) : k_(Kind::Integer), i_(v) {}
  Value(qint64 v) : k_(Kind::Integer), i_(v) {}
  Value(long v) : k_(Kind::Integer), i_(v) {}
  Value(double v) : k_(Kind::Double), d_(v) {}
  Value(bool v) : k_(Kind::Boolean), i_(0) { b_ = v; }
  Value(QChar c) : k_(Kind::Char), i_(c.unicode()) {}
  Value(char c) : k_(Kind::Char), i_(uchar(c)) {}   // a character, not its code
  Value(const QString &s) : k_(Kind::String) { new (&s_) QString(s); }
  Value(QString &&s) : k_(Kind::String) { new (&s_) QString(std::move(s)); }
  Value(const char *s) : Value(QString::fromUtf8(s)) {}
  Value(const Value &o)
  {
    if (o.ownsHeap())
      copyFrom(o);
    else {
      k_ = o.k_;
      i_ = o.i_;
    }
  }
  Value(Value &&o) noexcept { moveFrom(o); }
  ~Value() { clear(); }
  Value &operator=(const Value &o) { if (this != &o) { clear(); copyFrom(o); } return *this; }
  Value &operator=(Value &&o) noexcept { if (this != &o) { clear(); moveFrom(o); } return *this; }

  static Value null() { Value v; v.k_ = Kind::Null; return v; }
  static Value ansi(const QByteArray &bytes);
  static Value currency(double v);
  static Value dateTime(double v);
  static Value character(char16_t c) { return Value(QChar(c)); }
  // Object handles: host-owned (the host keeps it alive; a QObject is watched so a
  // destroyed one reads as freed). Script-owned objects are made by CallContext::newObject.
  static Value object(const ClassType *cls, void *ptr);
  static Value object(const ClassType *cls, QObject *ptr);
  static Value nil();
  static Value fromBox(ObjectBox *box);
  static Value array(QVector<Value> items, bool isStatic = false, qint64 low = 0);
  static Value fromStringArray(const QStringList &list);
  static Value fromBytes(const QByteArray &bytes);
  static Value record(const RecordType *type);   // every field zero
  static Value set(const SetBits &bits);
  static Value ref(Value *target);

  Kind kind() const { return k_; }
  bool isEmpty() const { return k_ == Kind::Empty; }
  bool isNull() const { return k_ == Kind::Null; }
  bool isEmptyOrNull() const { return k_ == Kind::Empty || k_ == Kind::Null; }
  bool isNumber() const { return k_ == Kind::Integer || k_ == Kind::Double || k_ == Kind::Currency || k_ == Kind::DateTime; }
  bool isText() const { return k_ == Kind::String || k_ == Kind::AnsiString || k_ == Kind::Char; }
  bool isObject() const { return k_ == Kind::Object; }
  bool isNil() const { return k_ == Kind::Object && !obj_; }

  // Conversions (Delphi Variant rules).
  QString toString() const;
  QByteArray toAnsi() const;
  qint64 toInt64() const;
  int toInt() const { return int(toInt64()); }
  double toDouble() const;
  bool toBool() const;
  QChar toChar() const;           // first character of the text ('' -> #0); 44 -> '4'
  QStringList toStringArray() const;
  QByteArray toBytes() const;
  QVector<Value> toArray() const; // the elements of an array value; another value as one element
  // The members of a set, a bit mask (Integer) or a set constructor's elements; an element
  // outside 0..255 is ERangeError. toInt64 reads a set as a mask: members above 63 are
  // ERangeError there.
  SetBits toSet() const;

  // Direct payload access; only valid for the matching kind.
  qint64 asInt() const { return i_; }
  double asDouble() const { return d_; }
  bool asBool() const { return b_; }
  char16_t asChar() const { return char16_t(i_); }
  const QString &asString() const { return s_; }
  QString &asString() { return s_; }
  const QByteArray &asAnsi() const { return a_; }
  QByteArray &asAnsi() { return a_; }
  ObjectBox *asBox() const { return obj_; }
  ArrayData *asArray() const { return arr_; }
  RecordData *asRecord() const { return rec_; }
  Value *asRef() const { return ref_; }
  const SetBits &asSet() const { return set_->bits; }

  // The object a handle points to (nullptr for nil); throws ScriptException for a freed
  // object or one not of class cls (when cls is given).
  void *objectPtr(const ClassType *cls = nullptr) const;
  const ClassType *objectClass() const;

  // In-place stores of the VM (no reallocation when the kind stays).
  void setInt(qint64 x) { if (k_ != Kind::Integer) { clear(); k_ = Kind::Integer; } i_ = x; }
  void setBool(bool x) { if (k_ != Kind::Boolean) { clear(); k_ = Kind::Boolean; } i_ = 0; b_ = x; }
  void setDouble(double x) { if (k_ != Kind::Double) { clear(); k_ = Kind::Double; } d_ = x; }

  // Record helpers (field names compared case-insensitively; unknown names throw).
  Value field(const QString &name) const;
  void setField(const QString &name, const Value &v);

  // Make shared array or record storage private before writing (copy on write).
  ArrayData *mutableArray();
  RecordData *mutableRecord();

  // Variant equality and ordering as the script's = and < on Variants.
  static bool equals(const Value &a, const Value &b);
  static int compare(const Value &a, const Value &b);

  // Delphi-style type name ("Integer", "string", "TStringList"...), for messages.
  QString typeName() const;

private:
  bool ownsHeap() const { return k_ >= Kind::String && k_ <= Kind::Set; }
  void clear()
  {
    if (ownsHeap())
      releaseHeap();
    k_ = Kind::Empty;
    i_ = 0;
  }
  void releaseHeap();
  void copyFrom(const Value &o);
  void moveFrom(Value &o) noexcept
  {
    if (o.k_ == Kind::String || o.k_ == Kind::AnsiString) {
      moveTextFrom(o);
      return;
    }
    k_ = o.k_;
    i_ = o.i_;
    o.k_ = Kind::Empty;
    o.i_ = 0;
  }
  void moveTextFrom(Value &o) noexcept;

  friend class Vm;
  Kind k_;
  union {
    qint64 i_;
    double d_;
    bool b_;
    Value *ref_;
    ObjectBox *obj_;
    ArrayData *arr_;
    RecordData *rec_;
    SetData *set_;
    QString s_;
    QByteArray a_;
  };
};

// Half-to-even rounding of the Variant and Round conversions.
qint64 roundHalfEven(double v);

} // namespace scr
