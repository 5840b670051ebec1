/*
 * Gives the System library its string routines with 1-based positions and its number helpers.
 * Positions and counts that fall out of range are clipped instead of raising errors. Trunc is the
 * one numeric check that raises EInvalidOp, and Round, Ceil and Floor go through it.
 */
#include "script/libs/SystemRoutines.h"

#include "script/Errors.h"
#include "script/libs/FloatFormat.h"

#include "base/OrvLib.h"

#include <cmath>

namespace rtl {

QString Copy(const QString &S, qint64 Index, qint64 Count)
{
  // Copy("hello", 4, 10) gives "lo": the Count is cut to the units that remain.
  if (Index < 1)
    Index = 1;
  if (Count <= 0 || Index > S.size())
    return QString();
  return S.mid(Index - 1, qMin<qint64>(Count, S.size() - Index + 1));
}

int Pos(const QString &SubStr, const QString &S)
{
  // indexOf returns -1 when SubStr is absent, and the +1 turns that into 0.
  return SubStr.isEmpty() ? 0 : int(S.indexOf(SubStr)) + 1;
}

void Delete(QString &S, qint64 Index, qint64 Count)
{
  if (Index < 1 || Index > S.size() || Count <= 0)
    return;
  // Delete("hello", 2, 2) gives "hlo".
  S.remove(Index - 1, qMin<qint64>(Count, S.size() - Index + 1));
}

void Insert(const QString &Source, QString &S, qint64 Index)
{
  // Insert("x", "ab", 2) gives "axb".
  S.insert(Index < 1 ? 0 : qMin<qint64>(Index - 1, S.size()), Source);
}

qint64 wrappingAbs(qint64 X)
{
  // Negating in unsigned arithmetic turns the lowest Int64 into 2^63, which casts back to the same
  // lowest value.
  return X < 0 ? qint64(0 - quint64(X)) : X;
}

QString StringOfChar(QChar Ch, qint64 Count)
{
  scr::checkLength(Count, scr::MaxTextLength);
  return Count <= 0 ? QString() : QString(Count, Ch);
}

QChar UpCase(QChar Ch)
{
  return (Ch >= QLatin1Char('a') && Ch <= QLatin1Char('z')) ? QChar(Ch.unicode() - 32) : Ch;
}

void Val(const QString &S, QVariant &V, int &Code)
{
  qint32 I = 0;
  // The integer parse comes first, so "12" gives an Int and "1.5" falls through to the float
  // parse.
  if (TryStrToInt(S, I)) {
    V = I;
    Code = 0;
    return;
  }
  double D = 0;
  if (TryStrToFloat(S, D, TFormatSettings::Invariant())) {
    V = D;
    Code = 0;
    return;
  }
  V = 0;
  // The first character that cannot continue a number.
  int P = 0;
  const int N = int(S.size());
  while (P < N && S[P] == QLatin1Char(' '))
    ++P;
  if (P < N && (S[P] == QLatin1Char('+') || S[P] == QLatin1Char('-')))
    ++P;
  auto digits = [&] {
    while (P < N && S[P] >= QLatin1Char('0') && S[P] <= QLatin1Char('9'))
      ++P;
  };
  digits();
  if (P < N && S[P] == QLatin1Char('.')) {
    ++P;
    digits();
  }
  if (P < N && (S[P] == QLatin1Char('e') || S[P] == QLatin1Char('E'))) {
    ++P;
    if (P < N && (S[P] == QLatin1Char('+') || S[P] == QLatin1Char('-')))
      ++P;
    digits();
  }
  // "12x" stops at P = 2 and gives Code 3; " 1.5e" stops at its end and gives Code 6, its length +
  // 1.
  Code = P + 1;
}

double Frac(double X)
{
  return X - std::trunc(X);
}

double Int(double X)
{
  return std::trunc(X);
}

qint64 Trunc(double X)
{
  // 2^63 is the first magnitude qint64 cannot hold, so the check runs before the cast.
  if (!std::isfinite(X) || std::fabs(X) >= 9.2233720368547758e18)
    throw scr::ScriptException(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
  return qint64(X);
}

} // namespace rtl
