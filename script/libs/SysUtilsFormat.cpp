/*
 * Implements Format by scanning the format string once in TFormatter::run, copying plain text and
 * expanding each '%' specifier in turn. Each specifier reads an optional index, '-', width and
 * precision, then takes one argument through next(), which advances a cursor FArgIndex shared by
 * all specifiers; an explicit index resets that cursor, so later specifiers continue from there.
 * integerArg, floatArg and stringArg convert the variant argument to what the type letter needs,
 * and anything malformed or unconvertible ends in invalid(). The formatter only holds references
 * to the caller's format, arguments and settings, so it must not outlive the single Format call
 * that builds it.
 */
#include "script/libs/SysUtilsFormat.h"

#include "script/libs/FloatFormat.h"
#include "script/libs/RtlErrors.h"

#include <cmath>

namespace rtl {

namespace {

// Decimal count %m uses when the specifier gives no precision.
constexpr int CurrencyDecimals = 2;

class TFormatter
{
public:
  TFormatter(const QString &Fmt, const QList<TFormatArg> &Args, const TFormatSettings &Settings)
    : FFmt(Fmt), FArgs(Args), FSettings(Settings) {}

  QString run();

private:
  // Every malformed specifier and every argument that cannot convert ends here, so all of them
  // raise EConvertError with the same message naming the whole format string.
  [[noreturn]] void invalid() const
  {
    raiseConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(FFmt));
  }
  const TFormatArg &next()
  {
    // The cursor can be negative after a '*:' index taken from a negative argument, or past the
    // end after a large explicit index; both report a missing argument instead of reading out of
    // range.
    if (FArgIndex < 0 || FArgIndex >= FArgs.size())
      raiseConvertError(QStringLiteral("No argument for format '%1'").arg(FFmt));
    return FArgs[FArgIndex++];
  }
  int readNumber(int &I) const
  {
    int N = 0;
    while (I < FFmt.size() && FFmt[I].isDigit() && FFmt[I].unicode() < 128) {
      N = qMin(N * 10 + (FFmt[I].unicode() - '0'), 100000);
      ++I;
    }
    return N;
  }
  // A '*' consumes the next argument, which must be an integer variant; it is clamped to
  // -100000..100000 like literal numbers, and a float, string or bool argument here is invalid.
  int starArgument()
  {
    const TFormatArg &A = next();
    if (const qint64 *V = std::get_if<qint64>(&A))
      return int(qBound(qint64(-100000), *V, qint64(100000)));
    invalid();
  }
  qint64 integerArg(const TFormatArg &A) const;
  double floatArg(const TFormatArg &A) const;
  QString stringArg(const TFormatArg &A) const;

  const QString &FFmt;
  const QList<TFormatArg> &FArgs;
  const TFormatSettings &FSettings;
  int FArgIndex = 0;
};

// Booleans follow the Variant rule True = -1. Doubles are rounded by nearbyint and must lie within
// about ±9.2e18 so the cast to qint64 cannot overflow. Strings are trimmed before parsing, so ' 7
// ' gives 7. An empty variant gives 0.
qint64 TFormatter::integerArg(const TFormatArg &A) const
{
  if (const qint64 *V = std::get_if<qint64>(&A))
    return *V;
  if (const bool *B = std::get_if<bool>(&A))
    return *B ? -1 : 0;
  if (const double *D = std::get_if<double>(&A)) {
    if (std::isfinite(*D) && std::fabs(*D) < 9.2e18)
      return qint64(std::nearbyint(*D));
    invalid();
  }
  if (const QString *S = std::get_if<QString>(&A)) {
    bool Ok = false;
    const qint64 V = S->trimmed().toLongLong(&Ok);
    if (Ok)
      return V;
    invalid();
  }
  return 0;
}

// String arguments are parsed with the settings' separators through TryStrToFloat, so '1,5' is
// valid only where the decimal separator is ','. An empty variant gives 0.
double TFormatter::floatArg(const TFormatArg &A) const
{
  if (const double *D = std::get_if<double>(&A))
    return *D;
  if (const qint64 *V = std::get_if<qint64>(&A))
    return double(*V);
  if (const bool *B = std::get_if<bool>(&A))
    return *B ? -1 : 0;
  if (const QString *S = std::get_if<QString>(&A)) {
    double V = 0;
    if (TryStrToFloat(*S, V, FSettings))
      return V;
    invalid();
  }
  return 0;
}

// Only doubles depend on the settings, through FloatToStr; an empty variant gives empty text.
QString TFormatter::stringArg(const TFormatArg &A) const
{
  if (const QString *S = std::get_if<QString>(&A))
    return *S;
  if (const qint64 *V = std::get_if<qint64>(&A))
    return QString::number(*V);
  if (const double *D = std::get_if<double>(&A))
    return FloatToStr(*D, FSettings);
  if (const bool *B = std::get_if<bool>(&A))
    return *B ? QStringLiteral("True") : QStringLiteral("False");
  return QString();
}

QString TFormatter::run()
{
  QString Out;
  const int N = int(FFmt.size());
  int I = 0;
  while (I < N) {
    const QChar C = FFmt[I++];
    if (C != QLatin1Char('%')) {
      Out += C;
      continue;
    }
    // A '%' as the last character of the format has no type letter and is invalid.
    if (I >= N)
      invalid();
    if (FFmt[I] == QLatin1Char('%')) {
      Out += QLatin1Char('%');
      ++I;
      continue;
    }
    // [index:]
    int J = I;
    if (FFmt[J] == QLatin1Char('*')) {
      ++J;
      if (J < N && FFmt[J] == QLatin1Char(':')) {
        FArgIndex = starArgument();
        I = J + 1;
      }
    } else {
      const int Index = readNumber(J);
      if (J > I && J < N && FFmt[J] == QLatin1Char(':')) {
        FArgIndex = Index;
        I = J + 1;
      }
    }
    bool LeftAlign = false;
    if (I < N && FFmt[I] == QLatin1Char('-')) {
      LeftAlign = true;
      ++I;
    }
    // -1 marks that no width and no precision were given.
    int Width = -1;
    if (I < N && FFmt[I] == QLatin1Char('*')) {
      Width = starArgument();
      ++I;
    } else if (I < N && FFmt[I].isDigit()) {
      Width = readNumber(I);
    }
    int Prec = -1;
    if (I < N && FFmt[I] == QLatin1Char('.')) {
      ++I;
      if (I < N && FFmt[I] == QLatin1Char('*')) {
        Prec = starArgument();
        ++I;
      } else {
        // A '.' with no digits gives precision 0, so '%.s' prints nothing.
        Prec = readNumber(I);
      }
    }
    if (I >= N)
      invalid();
    const QChar Type = FFmt[I++].toUpper();
    QString Text;
    switch (Type.unicode()) {
    case 'D': {
      const qint64 V = integerArg(next());
      // The magnitude is formatted as unsigned so the smallest qint64 negates without overflow;
      // precision pads the digits with zeros before the sign is added, e.g. -42 with '%.5d' gives
      // '-00042'.
      Text = QString::number(V < 0 ? -quint64(V) : quint64(V));
      if (Prec > 0)
        Text = Text.rightJustified(Prec, QLatin1Char('0'));
      if (V < 0)
        Text.prepend(QLatin1Char('-'));
      break;
    }
    case 'U':
    case 'X': {
      const qint64 V = integerArg(next());
      // Values of the Integer range format as 32-bit, as Delphi's Integer arguments.
      const quint64 U = (V >= INT_MIN && V <= INT_MAX) ? quint64(quint32(V)) : quint64(V);
      // For -1, U is 4294967295, so %u gives '4294967295' and %x gives 'FFFFFFFF'; a value outside
      // the Integer range keeps all 64 bits.
      Text = Type == QLatin1Char('U') ? QString::number(U) : QString::number(U, 16).toUpper();
      if (Prec > 0)
        Text = Text.rightJustified(Prec, QLatin1Char('0'));
      break;
    }
    // Precision is the count of significant digits for e and g (default 15) but the count of
    // decimals for f, n and m (default 2), where the precision handed to FloatToStrF is 18.
    case 'E':
      Text = FloatToStrF(floatArg(next()), ffExponent, Prec < 0 ? 15 : Prec, 3, FSettings);
      break;
    case 'F':
      Text = FloatToStrF(floatArg(next()), ffFixed, 18, Prec < 0 ? 2 : Prec, FSettings);
      break;
    case 'G':
      Text = FloatToStrF(floatArg(next()), ffGeneral, Prec < 0 ? 15 : Prec, 0, FSettings);
      break;
    case 'N':
      Text = FloatToStrF(floatArg(next()), ffNumber, 18, Prec < 0 ? 2 : Prec, FSettings);
      break;
    case 'M':
      Text = FloatToStrF(floatArg(next()), ffCurrency, 18, Prec < 0 ? CurrencyDecimals : Prec, FSettings);
      break;
    case 'S':
      Text = stringArg(next());
      // Precision cuts strings, e.g. '%.3s' of 'abcdef' gives 'abc'.
      if (Prec >= 0)
        Text.truncate(Prec);
      break;
    default:
      invalid();
    }
    // Width only pads and never shortens; with '-' spaces go on the right, e.g. '%5d' of 42 gives
    // '   42' and '%-5d' gives '42   '.
    if (Width > Text.size())
      Text = LeftAlign ? Text.leftJustified(Width) : Text.rightJustified(Width);
    Out += Text;
  }
  return Out;
}

} // namespace

// A fresh formatter per call, so the argument cursor always starts at 0.
QString Format(const QString &Fmt, const QList<TFormatArg> &Args, const TFormatSettings &Settings)
{
  return TFormatter(Fmt, Args, Settings).run();
}

} // namespace rtl
