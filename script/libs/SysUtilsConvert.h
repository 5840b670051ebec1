#pragma once

#include <QString>

namespace rtl {

QString IntToStr(qint64 Value);
// Values of the Integer range as 32-bit patterns ("FFFFFFFF" for -1), others as 64-bit;
// at least Digits digits.
QString IntToHex(qint64 Value, int Digits);

// The system's integer text (base/OrvLib.h); EConvertError "'<S>' is not a valid integer value".
qint32 StrToInt(const QString &S);
// The same syntax with 64-bit values ("$" and "0x" take up to 16 hexadecimal digits).
bool TryStrToInt64(const QString &S, qint64 &Value);
qint64 StrToInt64(const QString &S);
qint64 StrToInt64Def(const QString &S, qint64 Default);

// On the shared word lists (base/BoolWords.h);
// EConvertError "'<S>' is not a valid boolean value".
bool StrToBool(const QString &S);
bool StrToBoolDef(const QString &S, bool Default);

} // namespace rtl
