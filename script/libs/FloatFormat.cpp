/*
 * Converts doubles to text and parses text back to doubles, using the script run-time's formats.
 * FloatToDecimal turns a double into a TFloatRec of significant digits and a decimal exponent.
 * FloatToStrF, FloatToStr and FormatFloat then round that record with roundDigits and build text
 * from integerPart, fractionPart and the separators in a TFormatSettings. FormatFloat splits its
 * pattern into ;-sections, analyses the chosen section into placeholder counts, and walks the
 * pattern a second time to emit digits and literal text. Parsing goes through StrToDouble, where a
 * NaN result counts as failure.
 */
#include "script/libs/FloatFormat.h"

#include "script/libs/RtlErrors.h"

#include "base/OrvLib.h"

#include <cmath>
#include <cstdlib>

namespace rtl {

namespace {

// Upper bound on the significant digits FloatToDecimal produces, and the digit count FloatToStr
// asks for.
constexpr int MaxDigits = 15;
// Fixed notation up to this many integer digits, as Delphi's extended-precision formats.
constexpr int MaxFixedExponent = 18;

// Keeps the record's rule that Digits has no trailing zeros. When no digits remain the value is
// zero and Exponent resets to 0, so every zero record is identical.
void stripTrailingZeros(TFloatRec &Rec)
{
  int N = int(Rec.Digits.size());
  while (N > 0 && Rec.Digits[N - 1] == '0')
    --N;
  Rec.Digits.truncate(N);
  if (N == 0)
    Rec.Exponent = 0;
}

// Keeps Count leading digits, rounding half away from zero.
void roundDigits(TFloatRec &Rec, int Count)
{
  // NaN and INF records hold text rather than digits. When Count already covers every digit there
  // is nothing to round.
  if (Rec.Special || Count >= Rec.Digits.size())
    return;
  // A negative Count means the value lies wholly below the last kept decimal, so it rounds to
  // zero. For example, 0.05 (Digits "5", Exponent -1) with 0 decimals gives Count -1 and an empty
  // record.
  if (Count < 0) {
    Rec.Digits.clear();
    Rec.Exponent = 0;
    return;
  }
  // Only the first dropped digit decides the direction. For example, "125" with Count 2 keeps
  // "12", sees '5', and becomes "13".
  const bool Up = Rec.Digits[Count] >= '5';
  Rec.Digits.truncate(Count);
  if (Up) {
    int I = Count - 1;
    // The carry turns trailing 9s into 0s. For example, "1995" with Count 3 becomes "200", which
    // stripTrailingZeros shortens to "2".
    while (I >= 0 && Rec.Digits[I] == '9') {
      Rec.Digits[I] = '0';
      --I;
    }
    if (I >= 0) {
      Rec.Digits[I] = char(Rec.Digits[I] + 1);
    } else {
      // Every kept digit was 9, so the value gains a digit. For example, "96" with Count 1 becomes
      // "1" with Exponent one higher, so 0.96 becomes 1.
      Rec.Digits.prepend('1');
      ++Rec.Exponent;
    }
  }
  stripTrailingZeros(Rec);
}

QString specialText(const TFloatRec &Rec)
{
  // Text of a NaN or infinite record. Only infinity carries a sign.
  return QString::fromLatin1((Rec.Negative && Rec.Digits == "INF") ? "-INF" : Rec.Digits.constData());
}

QChar digitAt(const TFloatRec &Rec, int Index)
{
  // Positions outside the stored digits read as '0'. This pads the integer part of large values
  // and supplies the zeros of fixed decimals.
  return (Index >= 0 && Index < Rec.Digits.size()) ? QChar::fromLatin1(Rec.Digits[Index]) : QLatin1Char('0');
}

// Exponent counts the digits before the point. For example, Digits "12" with Exponent 4 gives
// "1200"; values below 1 and zero give "0".
QString integerPart(const TFloatRec &Rec)
{
  if (Rec.Exponent <= 0 || Rec.Digits.isEmpty())
    return QStringLiteral("0");
  QString S;
  for (int I = 0; I < Rec.Exponent; ++I)
    S += digitAt(Rec, I);
  return S;
}

QString fractionPart(const TFloatRec &Rec, int Decimals)
{
  QString S;
  for (int I = 0; I < Decimals; ++I)
    S += Rec.Digits.isEmpty() ? QLatin1Char('0') : digitAt(Rec, Rec.Exponent + I);
  return S;
}

QString groupThousands(const QString &Int, QChar Separator)
{
  if (Separator.isNull())
    return Int;
  QString S;
  const int N = int(Int.size());
  for (int I = 0; I < N; ++I) {
    // Puts a separator before each position that still has a multiple of three digits after it, so
    // "1234567" becomes "1,234,567". A null separator returns the digits ungrouped.
    if (I > 0 && (N - I) % 3 == 0)
      S += Separator;
    S += Int[I];
  }
  return S;
}

QString exponentText(int E, bool PlusSign, int MinDigits)
{
  // Sign, then the absolute exponent zero-padded to MinDigits. '+' appears only when PlusSign is
  // set; for example, E 5, PlusSign, MinDigits 3 gives "+005".
  QString S = E < 0 ? QStringLiteral("-") : (PlusSign ? QStringLiteral("+") : QString());
  S += QString::number(std::abs(E)).rightJustified(MinDigits, QLatin1Char('0'));
  return S;
}

QString generalText(TFloatRec Rec, int Precision, int ExpDigits, const TFormatSettings &Settings)
{
  if (Rec.Digits.isEmpty())
    return QStringLiteral("0");
  QString S = Rec.Negative ? QStringLiteral("-") : QString();
  // Uses scientific form when there are more integer digits than Precision or the value is below
  // 0.0001. For example, 1.5E-5 has Exponent -4, while 0.0001 has Exponent -3 and stays plain.
  if (Rec.Exponent > Precision || Rec.Exponent < -3) {
    S += QChar::fromLatin1(Rec.Digits[0]);
    if (Rec.Digits.size() > 1)
      S += Settings.DecimalSeparator + QString::fromLatin1(Rec.Digits.mid(1));
    // The exponent is one less than Exponent because the record reads 0.ddd while the text keeps
    // one digit before the point.
    S += QLatin1Char('E') + exponentText(Rec.Exponent - 1, false, ExpDigits);
    return S;
  }
  S += integerPart(Rec);
  // The decimals are the digits the integer part does not use. For example, "125" with Exponent 1
  // gives 2 decimals, printed as "1.25".
  const int Decimals = int(Rec.Digits.size()) - Rec.Exponent;
  if (Decimals > 0)
    S += Settings.DecimalSeparator + fractionPart(Rec, Decimals);
  return S;
}

// English currency forms: "$1,234.50" and "($1,234.50)".
QString currencyText(bool Negative, const QString &Number)
{
  // Negative amounts go in parentheses instead of taking a minus sign.
  return Negative ? QStringLiteral("($%1)").arg(Number) : QLatin1Char('$') + Number;
}

} // namespace

TFloatRec FloatToDecimal(double Value, int Precision)
{
  TFloatRec Rec;
  if (std::isnan(Value)) {
    Rec.Special = true;
    Rec.Digits = "NAN";
    return Rec;
  }
  if (std::isinf(Value)) {
    Rec.Special = true;
    Rec.Negative = Value < 0;
    Rec.Digits = "INF";
    return Rec;
  }
  // Zero, including negative zero, returns the default record: empty digits and Negative false.
  if (Value == 0)
    return Rec;
  // Precision is clamped to 1..15, and 'e' format prints Precision-1 digits after the first one.
  Precision = qBound(1, Precision, MaxDigits);
  // QByteArray::number is correctly rounded and independent of the C locale.
  const QByteArray Buf = QByteArray::number(std::fabs(Value), 'e', Precision - 1);
  Rec.Negative = Value < 0;
  const char *P = Buf.constData();
  // Collects the mantissa digits up to the 'e', skipping the point. The exponent after 'e' belongs
  // to d.ddd form, so adding one gives 0.ddd form; for example, "1.50e+02" gives Digits "150" and
  // Exponent 3, stripped to "15".
  for (; *P && *P != 'e'; ++P)
    if (*P >= '0' && *P <= '9')
      Rec.Digits += *P;
  Rec.Exponent = (*P == 'e') ? std::atoi(P + 1) + 1 : 1;
  stripTrailingZeros(Rec);
  return Rec;
}

QString FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings &Settings)
{
  // Digits are first rounded to Precision significant digits, which FloatToDecimal caps at 15.
  TFloatRec Rec = FloatToDecimal(Value, Precision);
  if (Rec.Special)
    return specialText(Rec);
  // This second clamp, 1..18, decides when the fixed formats fall back to general text and how
  // many mantissa digits ffExponent prints. digitAt pads the digits beyond the record with zeros.
  Precision = qBound(1, Precision, MaxFixedExponent);
  if (Format == ffGeneral || Format == ffExponent)
    Digits = qBound(0, Digits, 4);   // the exponent's digits
  switch (Format) {
  case ffGeneral:
    return generalText(Rec, Precision, Digits, Settings);
  case ffExponent: {
    QString S = Rec.Negative ? QStringLiteral("-") : QString();
    S += digitAt(Rec, 0);
    // Prints exactly Precision mantissa digits. For example, 1234.5 with Precision 3 and Digits 2
    // gives "1.23E+03".
    if (Precision > 1) {
      S += Settings.DecimalSeparator;
      for (int I = 1; I < Precision; ++I)
        S += digitAt(Rec, I);
    }
    // Zero has no digits, so its exponent prints as 0.
    return S + QLatin1Char('E') + exponentText(Rec.Digits.isEmpty() ? 0 : Rec.Exponent - 1, true, Digits);
  }
  case ffFixed:
  case ffNumber:
  case ffCurrency: {
    // Values with more integer digits than Precision fall back to general text with no exponent
    // padding.
    if (Rec.Exponent > Precision)
      return generalText(Rec, Precision, 0, Settings);
    Digits = qBound(0, Digits, 18);
    // Rounds to Digits decimals; for example, 1234.567 with 2 decimals gives Count 6 and digits
    // "123457".
    roundDigits(Rec, Rec.Exponent + Digits);
    QString Int = integerPart(Rec);
    if (Format != ffFixed)
      Int = groupThousands(Int, Settings.ThousandSeparator);
    QString Number = Int;
    if (Digits > 0)
      Number += Settings.DecimalSeparator + fractionPart(Rec, Digits);
    // Rounding can remove every digit, so -0.001 with 2 decimals prints "0.00" with no sign.
    const bool Negative = Rec.Negative && !Rec.Digits.isEmpty();
    if (Format == ffCurrency)
      return currencyText(Negative, Number);
    return Negative ? QLatin1Char('-') + Number : Number;
  }
  }
  return QString();
}

QString FloatToStr(double Value, const TFormatSettings &Settings)
{
  // Exponent digits 0 means the exponent gets no zero padding.
  return FloatToStrF(Value, ffGeneral, MaxDigits, 0, Settings);
}

namespace {

// One section of a FormatFloat pattern, analysed.
struct TFormatSection {
  QString Text;
  int IntPlaces = 0;        // placeholders before the decimal point
  int MinInt = 0;           // placeholders from the first '0' to the decimal point
  int MinDec = 0;           // decimals up to the last '0'
  int MaxDec = 0;           // decimals up to the last placeholder
  // Set by a ',' before the decimal point; applySection then inserts ThousandSeparator between
  // digit groups.
  bool Grouping = false;
  bool HasPoint = false;
  // Set by an E or e followed by a sign. analyse stops there, so any '0's after it count as
  // exponent digits, not placeholders.
  bool Scientific = false;
  // True when at least one '0' or '#' appears outside quotes.
  bool Placeholders = false;
};

// Splits at each ';' outside quotes. Quote characters stay in the section text for the later
// passes, and a trailing ';' yields an empty section.
QStringList splitSections(const QString &Format)
{
  QStringList Sections;
  QString Cur;
  QChar Quote;
  for (const QChar C : Format) {
    if (!Quote.isNull()) {
      if (C == Quote)
        Quote = QChar();
    } else if (C == QLatin1Char('"') || C == QLatin1Char('\'')) {
      Quote = C;
    } else if (C == QLatin1Char(';')) {
      Sections << Cur;
      Cur.clear();
      continue;
    }
    Cur += C;
  }
  Sections << Cur;
  return Sections;
}

// An E or e counts as an exponent only when a '+' or '-' follows it.
bool isExponentAt(const QString &S, int I)
{
  return (S[I] == QLatin1Char('E') || S[I] == QLatin1Char('e')) && I + 1 < S.size()
         && (S[I + 1] == QLatin1Char('+') || S[I + 1] == QLatin1Char('-'));
}

TFormatSection analyse(const QString &Text)
{
  TFormatSection F;
  F.Text = Text;
  QChar Quote;
  int FirstZero = -1;
  int Dec = 0;
  for (int I = 0; I < Text.size(); ++I) {
    const QChar C = Text[I];
    if (!Quote.isNull()) {
      if (C == Quote)
        Quote = QChar();
      continue;
    }
    if (C == QLatin1Char('"') || C == QLatin1Char('\'')) {
      Quote = C;
    } else if (C == QLatin1Char('0') || C == QLatin1Char('#')) {
      F.Placeholders = true;
      if (F.HasPoint) {
        ++Dec;
        F.MaxDec = Dec;
        if (C == QLatin1Char('0'))
          F.MinDec = Dec;
      } else {
        if (C == QLatin1Char('0') && FirstZero < 0)
          FirstZero = F.IntPlaces;
        ++F.IntPlaces;
      }
    } else if (C == QLatin1Char('.')) {
      F.HasPoint = true;
    } else if (C == QLatin1Char(',') && !F.HasPoint) {
      F.Grouping = true;
    } else if (isExponentAt(Text, I)) {
      F.Scientific = true;
      break;
    }
  }
  // MinInt counts the integer places from the first '0' onward. For example, "#,#00.0#" has
  // IntPlaces 4 and FirstZero 2, giving MinInt 2, MinDec 1 and MaxDec 2.
  F.MinInt = FirstZero < 0 ? 0 : F.IntPlaces - FirstZero;
  return F;
}

QString applySection(const TFormatSection &F, double Value, bool WithSign, const TFormatSettings &Settings)
{
  const double A = std::fabs(Value);
  TFloatRec Rec;
  int Exponent = 0;
  // Rounds to IntDigits+MaxDec significant digits and shifts the point so exactly IntDigits digits
  // come before it. For example, 12345 with "0.00E+00" gives digits "123", Exponent 5, printed
  // exponent 4 and Rec.Exponent 1.
  if (F.Scientific) {
    const int IntDigits = qMax(1, F.IntPlaces);
    Rec = FloatToDecimal(A, IntDigits + F.MaxDec);
    if (!Rec.Digits.isEmpty()) {
      Exponent = Rec.Exponent - IntDigits;
      Rec.Exponent = IntDigits;
    }
  } else {
    // Non-scientific sections take 15 significant digits, then round them to MaxDec decimals.
    Rec = FloatToDecimal(A, MaxDigits);
    roundDigits(Rec, Rec.Exponent + F.MaxDec);
  }
  QString Int = integerPart(Rec);
  // A lone zero integer part is dropped when no '0' placeholder requires it, so "#.##" prints 0.5
  // as ".5".
  if (Int == QLatin1String("0") && F.MinInt == 0)
    Int.clear();
  Int = Int.rightJustified(F.MinInt, QLatin1Char('0'));
  QString Frac = fractionPart(Rec, F.MaxDec);
  // Trims optional decimals ('#' places) but never below MinDec.
  while (Frac.size() > F.MinDec && Frac.endsWith(QLatin1Char('0')))
    Frac.chop(1);

  QString Out;
  // The minus sign is written only for section 0 and only when the rounded value is non-zero. The
  // negative and zero sections supply their own text.
  if (WithSign && !Rec.Digits.isEmpty())
    Out += QLatin1Char('-');
  const QString &T = F.Text;
  QChar Quote;
  int IntPlace = 0;
  int DecPlace = 0;
  bool InFraction = false;
  // A positive Lead means the integer part has more digits than placeholders, and they all print
  // at the first placeholder. A negative Lead means the first -Lead placeholders print nothing;
  // for example, Int "5" under "###" gives Lead -2.
  const int Lead = int(Int.size()) - F.IntPlaces;   // digits beyond the placeholders
  // Adds a separator after a digit when a positive multiple of three digits follows it in Int.
  auto emitIntDigit = [&](int Index) {
    Out += Int[Index];
    const int Rest = int(Int.size()) - 1 - Index;
    if (F.Grouping && Rest > 0 && Rest % 3 == 0)
      Out += Settings.ThousandSeparator;
  };
  for (int I = 0; I < T.size(); ++I) {
    const QChar C = T[I];
    if (!Quote.isNull()) {
      if (C == Quote)
        Quote = QChar();
      else
        Out += C;
      continue;
    }
    if (C == QLatin1Char('"') || C == QLatin1Char('\'')) {
      Quote = C;
    } else if (C == QLatin1Char('0') || C == QLatin1Char('#')) {
      if (InFraction) {
        // Decimal placeholders beyond the trimmed fraction print nothing.
        if (DecPlace < Frac.size())
          Out += Frac[DecPlace];
        ++DecPlace;
      } else {
        if (IntPlace == 0)
          for (int K = 0; K < Lead; ++K)
            emitIntDigit(K);
        const int Index = Lead + IntPlace;
        if (Index >= 0)
          emitIntDigit(Index);
        ++IntPlace;
      }
    } else if (C == QLatin1Char('.')) {
      // without integer placeholders ('.00') the integer digits stand before the point
      if (!InFraction && IntPlace == 0)
        for (int K = 0; K < Lead; ++K)
          emitIntDigit(K);
      // The separator appears only when some decimals survive trimming, so "0.##" prints 3 as "3".
      if (!InFraction && !Frac.isEmpty())
        Out += Settings.DecimalSeparator;
      InFraction = true;
    } else if (C == QLatin1Char(',') && !InFraction) {
      // grouping marker, not output
    } else if (F.Scientific && isExponentAt(T, I)) {
      // Counts the '0's after the sign as the exponent's minimum digit count. The loop index then
      // skips past them so they are not treated as placeholders.
      int Zeros = 0;
      int J = I + 2;
      while (J < T.size() && T[J] == QLatin1Char('0')) {
        ++Zeros;
        ++J;
      }
      // Keeps the pattern's own E or e in the output.
      Out += C + exponentText(Exponent, T[I + 1] == QLatin1Char('+'), Zeros);
      I = J - 1;
    } else {
      Out += C;
    }
  }
  return Out;
}

} // namespace

QString FormatFloat(const QString &Format, double Value, const TFormatSettings &Settings)
{
  if (std::isnan(Value) || std::isinf(Value))
    return FloatToStr(Value, Settings);
  const QStringList Sections = splitSections(Format);
  int Index = 0;
  // Negative values use a non-empty second section and zero uses a non-empty third; every other
  // case uses the first section.
  if (Value < 0 && Sections.size() > 1 && !Sections[1].isEmpty())
    Index = 1;
  else if (Value == 0 && Sections.size() > 2 && !Sections[2].isEmpty())
    Index = 2;
  const TFormatSection F = analyse(Sections[Index]);
  const TFloatRec Rec = FloatToDecimal(Value);
  // A section with no placeholders and nothing but blanks falls back to FloatToStr.
  if (!F.Placeholders && F.Text.trimmed().isEmpty())
    return FloatToStr(Value, Settings);
  // Values with more than 18 integer digits under a non-scientific section also fall back to
  // FloatToStr.
  if (Rec.Exponent > MaxFixedExponent && !F.Scientific)
    return FloatToStr(Value, Settings);
  return applySection(F, Value, Index == 0 && Value < 0, Settings);
}

bool TryStrToFloat(const QString &S, double &Value, const TFormatSettings &Settings)
{
  const double V = StrToDouble(S, Settings);
  // A NaN result counts as failure and leaves Value unchanged.
  if (std::isnan(V))
    return false;
  Value = V;
  return true;
}

double StrToFloat(const QString &S, const TFormatSettings &Settings)
{
  double V = 0;
  if (!TryStrToFloat(S, V, Settings))
    raiseConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(S));
  return V;
}

double StrToFloatDef(const QString &S, double Default, const TFormatSettings &Settings)
{
  double V = 0;
  // Returns Default whenever the text does not parse.
  return TryStrToFloat(S, V, Settings) ? V : Default;
}

} // namespace rtl
