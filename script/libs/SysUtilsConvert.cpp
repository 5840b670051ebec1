/*
 * Converts between integers, booleans and their script texts. 32-bit parsing is left to
 * TryStrToInt, and the 64-bit reader tries it first before reading the same syntax with 64-bit
 * limits. The Str* forms raise EConvertError through raiseConvertError, and the *Def forms return
 * the default instead.
 */
#include "script/libs/SysUtilsConvert.h"

#include "script/libs/RtlErrors.h"

#include "base/BoolWords.h"
#include "base/OrvLib.h"

#include <climits>

namespace rtl {

QString IntToStr(qint64 Value)
{
  return QString::number(Value);
}

QString IntToHex(qint64 Value, int Digits)
{
  // Narrowing to quint32 keeps the 32-bit pattern, so -1 prints as FFFFFFFF rather than sixteen
  // Fs.
  const quint64 U = (Value >= INT_MIN && Value <= INT_MAX) ? quint64(quint32(Value)) : quint64(Value);
  // Digits is clamped to the range 0 to 32, and a longer number is never cut; for example,
  // IntToHex(255, 4) gives 00FF.
  return QString::number(U, 16).toUpper().rightJustified(qBound(0, Digits, 32), QLatin1Char('0'));
}

qint32 StrToInt(const QString &S)
{
  qint32 V = 0;
  if (!TryStrToInt(S, V))
    raiseConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
  return V;
}

bool TryStrToInt64(const QString &S, qint64 &Value)
{
  qint32 Small = 0;
  if (TryStrToInt(S, Small)) {
    Value = Small;
    return true;
  }
  // Beyond 32 bits: the same syntax, read with 64-bit limits.
  int I = 0;
  const int N = int(S.size());
  // Leading blanks are skipped, then an optional sign is read, then a base prefix of '$', 'x',
  // 'X', '0x' or '0X'.
  while (I < N && S[I] == QLatin1Char(' '))
    ++I;
  bool Negative = false;
  if (I < N && (S[I] == QLatin1Char('+') || S[I] == QLatin1Char('-')))
    Negative = S[I++] == QLatin1Char('-');
  int Base = 10;
  if (I < N && (S[I] == QLatin1Char('$') || S[I] == QLatin1Char('x') || S[I] == QLatin1Char('X'))) {
    Base = 16;
    ++I;
  } else if (I + 1 < N && S[I] == QLatin1Char('0') && (S[I + 1] == QLatin1Char('x') || S[I + 1] == QLatin1Char('X'))) {
    Base = 16;
    I += 2;
  }
  const QString Digits = S.mid(I);
  // More than 16 hexadecimal digits cannot fit in 64 bits. Exactly 16 digits wrap into the sign,
  // so $FFFFFFFFFFFFFFFF reads as -1.
  if (Digits.isEmpty() || (Base == 16 && Digits.size() > 16))
    return false;
  for (const QChar C : Digits)
    if (!(C.isDigit() && C.unicode() < 128) && !(Base == 16 && QStringLiteral("abcdefABCDEF").contains(C)))
      return false;
  bool Ok = false;
  qint64 V = 0;
  if (Base == 16) {
    V = qint64(Digits.toULongLong(&Ok, 16));
  } else {
    const quint64 U = Digits.toULongLong(&Ok, 10);
    // A negative magnitude may be one more than LLONG_MAX, so -9223372036854775808 is accepted.
    Ok = Ok && U <= quint64(LLONG_MAX) + (Negative ? 1 : 0);
    V = qint64(U);
  }
  if (!Ok)
    return false;
  // Negating in unsigned arithmetic avoids overflow: a magnitude of 2^63 wraps to LLONG_MIN.
  Value = Negative ? qint64(0 - quint64(V)) : V;
  return true;
}

qint64 StrToInt64(const QString &S)
{
  qint64 V = 0;
  if (!TryStrToInt64(S, V))
    raiseConvertError(QStringLiteral("'%1' is not a valid integer value").arg(S));
  return V;
}

qint64 StrToInt64Def(const QString &S, qint64 Default)
{
  qint64 V = 0;
  return TryStrToInt64(S, V) ? V : Default;
}

bool StrToBool(const QString &S)
{
  bool B = false;
  if (!BoolWords::TryStrToBool(S, B))
    raiseConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(S));
  return B;
}

bool StrToBoolDef(const QString &S, bool Default)
{
  bool B = Default;
  return BoolWords::TryStrToBool(S, B) ? B : Default;
}

} // namespace rtl
