/*
 * Checks whether a script value already has the form a Conv target asks for, and otherwise
 * converts it to that form. convertValue first looks through one level of reference, then either
 * returns the value unchanged, narrows or wraps numbers through the target's C++ type, or throws
 * ScriptException with class EInvalidCast when no conversion exists.
 */
#include "script/Convert.h"

#include "script/Errors.h"

namespace scr {

bool fitsConv(const Value &v, Conv c)
{
  switch (c) {
  case Conv::None: return true;
  // The value fits only if it survives a round trip through qint32: 2147483648 becomes -2147483648
  // and so fails.
  case Conv::I32: return v.kind() == Kind::Integer && v.asInt() == qint32(v.asInt());
  case Conv::I64: return v.kind() == Kind::Integer;
  case Conv::Bool: return v.kind() == Kind::Boolean;
  case Conv::String: return v.kind() == Kind::String;
  case Conv::Ansi: return v.kind() == Kind::AnsiString;
  case Conv::Double: return v.kind() == Kind::Double;
  case Conv::Object: return v.kind() == Kind::Object;
  case Conv::Set: return v.kind() == Kind::Set;
  // Every other target, such as I8, U16, Char or Array, reports false, so callers always pass
  // those values through convertValue.
  default: return false;
  }
}

Value convertValue(const Value &in, Conv c)
{
  // Only one level of reference is followed; the input itself is never changed.
  const Value &v = in.kind() == Kind::Ref ? *in.asRef() : in;
  switch (c) {
  case Conv::None: return v;
  // Wraps to the width: 300 becomes qint8 44 (300 - 256) and is stored back as a 64-bit integer.
  case Conv::I8: return Value(qint64(qint8(v.toInt64())));
  case Conv::I16: return Value(qint64(qint16(v.toInt64())));
  case Conv::I32: return Value(qint64(qint32(v.toInt64())));
  case Conv::I64: return Value(v.toInt64());
  // Unsigned widths stay non-negative: -1 becomes 255.
  case Conv::U8: return Value(qint64(quint8(v.toInt64())));
  case Conv::U16: return Value(qint64(quint16(v.toInt64())));
  case Conv::U32: return Value(qint64(quint32(v.toInt64())));
  case Conv::Bool: return Value(v.toBool());
  case Conv::Char: return Value(v.toChar());
  case Conv::String: return v.kind() == Kind::String ? v : Value(v.toString());
  case Conv::Ansi: return v.kind() == Kind::AnsiString ? v : Value::ansi(v.toAnsi());
  case Conv::Double: return Value(v.toDouble());
  // Rounds to float precision, then keeps the result as a double.
  case Conv::Single: return Value(double(float(v.toDouble())));
  case Conv::Currency: return Value::currency(v.toDouble());
  case Conv::DateTime: return Value::dateTime(v.toDouble());
  case Conv::Object:
    if (v.kind() == Kind::Object)
      return v;
    // Empty or null becomes nil; any other kind cannot be cast to an object.
    if (v.isEmptyOrNull())
      return Value::nil();
    throw ScriptException(QStringLiteral("Invalid class typecast"), QStringLiteral("EInvalidCast"));
  case Conv::SetMask: return Value(v.toInt64());
  case Conv::Set: return v.kind() == Kind::Set ? v : Value::set(v.toSet());
  case Conv::Array:
    if (v.kind() == Kind::Array)
      return v;
    // Empty, null and nil all give an empty array here.
    if (v.isEmptyOrNull() || v.isNil())
      return Value::array({});
    throw ScriptException(QStringLiteral("Incompatible types: array expected, found %1").arg(v.typeName()),
                          QStringLiteral("EInvalidCast"));
  case Conv::Record:
    if (v.kind() == Kind::Record)
      return v;
    throw ScriptException(QStringLiteral("Incompatible types: record expected, found %1").arg(v.typeName()),
                          QStringLiteral("EInvalidCast"));
  }
  // Reached only for a Conv value that no case above handles; the value is then returned as it is.
  return v;
}

} // namespace scr
