#pragma once

#include "script/libs/ScriptFormatSettings.h"

#include <QByteArray>
#include <QString>

namespace rtl {

// A double as decimal digits: value = 0.<Digits> * 10^Exponent, Digits without trailing
// zeros ("" for zero). Doubles carry 15 reliable significant digits; every routine here
// rounds to at most 15 digits first and then, where it needs fewer, half away from zero.
struct TFloatRec {
  bool Negative = false;
  bool Special = false;     // NaN or infinite (Digits then holds "NAN" or "INF")
  QByteArray Digits;
  int Exponent = 0;
};

TFloatRec FloatToDecimal(double Value, int Precision = 15);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Delphi's FloatToStrF: Precision significant digits (1..15 used; more pad with zeros
// in ffExponent); Digits: exponent digits (ffGeneral/ffExponent, at most 4) or decimals
// (at most 18).
QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits,
                    const TFormatSettings &Settings = DefaultFormatSettings());
// ffGeneral with 15 digits: "0.1", "1E15", "1.5E-5", "NAN", "INF", "-INF".
QString FloatToStr(double Value, const TFormatSettings &Settings = DefaultFormatSettings());
// Delphi's format strings: 0 # . , E+ E- e+ e- "text" 'text' and up to three ;-sections.
QString FormatFloat(const QString &Format, double Value, const TFormatSettings &Settings = DefaultFormatSettings());

// Float text: blanks around, sign, digits with one decimal separator, optional exponent.
bool TryStrToFloat(const QString &S, double &Value, const TFormatSettings &Settings = DefaultFormatSettings());
// EConvertError "'<S>' is not a valid floating point value".
double StrToFloat(const QString &S, const TFormatSettings &Settings = DefaultFormatSettings());
double StrToFloatDef(const QString &S, double Default, const TFormatSettings &Settings = DefaultFormatSettings());

} // namespace rtl
