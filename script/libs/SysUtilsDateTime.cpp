/*
 * Implements Delphi's date and time routines on TDateTime. Each value is converted to a signed
 * count of milliseconds since 1899-12-30, where arithmetic and range checks are exact, and then
 * back. checkedMSecs guards the routines that read a moment, and addMSecs adds counts with
 * overflow checks. The parsers split texts into short digit groups with splitNumbers and pass the
 * numbers to TryEncodeDate or TryEncodeTime, which decide validity.
 */
#include "script/libs/SysUtilsDateTime.h"

#include "script/libs/RtlErrors.h"

#include <QDate>
#include <QStringList>

#include <chrono>
#include <cmath>

namespace rtl {

namespace {

constexpr qint64 MSecsPerDay = 86400000;

QDate epoch()
{
  return QDate(1899, 12, 30);
}

// Milliseconds since 1899-12-30 00:00 on a straight time line.
qint64 toMSecs(TDateTime Value)
{
  const double Day = std::trunc(Value);
  // The fraction is taken as a positive amount even for negative values and then added. For
  // example, -1.25 gives Day -1 and Time 21600000, so -86400000 + 21600000 = -64800000.
  const qint64 Time = qint64(std::llround(std::fabs(Value - Day) * MSecsPerDay));
  return qint64(Day) * MSecsPerDay + Time;
}

TDateTime fromMSecs(qint64 MSecs)
{
  // The division and remainder truncate, so a negative remainder is moved into the previous day to
  // give a non-negative time.
  qint64 Day = MSecs / MSecsPerDay;
  qint64 Time = MSecs % MSecsPerDay;
  if (Time < 0) {
    Time += MSecsPerDay;
    --Day;
  }
  const double Fraction = double(Time) / MSecsPerDay;
  // A negative day takes the fraction with a minus sign so that toMSecs reads it back; -64800000
  // gives Day -1, Fraction 0.25 and the result -1.25.
  return Day >= 0 ? double(Day) + Fraction : double(Day) - Fraction;
}

// The moments a TDateTime may name: 0001-01-01 00:00 to 9999-12-31 23:59:59.999.
constexpr qint64 MinMSecs = -693593 * MSecsPerDay;
// These are day counts from the epoch: -693593 for the first day, and 2958466 for the day after
// the last, less one millisecond.
constexpr qint64 MaxMSecs = 2958466 * MSecsPerDay - 1;

[[noreturn]] void invalidDate()
{
  raiseConvertError(QStringLiteral("Invalid argument to date encode"));
}

// The milliseconds of Value; the error of DecodeDate for NaN, infinities and moments
// outside the years 1 to 9999.
qint64 checkedMSecs(TDateTime Value)
{
  // The 3.0e6-day bound rejects huge values before toMSecs converts them to qint64; the exact
  // range check follows.
  if (!std::isfinite(Value) || std::fabs(Value) >= 3.0e6)
    invalidDate();
  const qint64 MSecs = toMSecs(Value);
  if (MSecs < MinMSecs || MSecs > MaxMSecs)
    invalidDate();
  return MSecs;
}

void checkValue(TDateTime Value)
{
  checkedMSecs(Value);
}

// Value moved by Count units of UnitMSecs, with the same error when the result leaves the
// years 1 to 9999 (however large Count is).
TDateTime addMSecs(TDateTime Value, qint64 Count, qint64 UnitMSecs)
{
  const qint64 From = checkedMSecs(Value);
  qint64 Delta = 0, To = 0;
  // The product and the sum are checked for 64-bit overflow, so even IncMilliSecond with the
  // largest Count raises the date error instead of wrapping.
  if (__builtin_mul_overflow(Count, UnitMSecs, &Delta) || __builtin_add_overflow(From, Delta, &To) ||
      To < MinMSecs || To > MaxMSecs)
    invalidDate();
  return fromMSecs(To);
}

// Returns an empty list for more than Max parts, an empty part, a part over four characters or any
// non-ASCII digit. For example, '12/05/2024' with '/' and Max 3 gives three parts.
QStringList splitNumbers(const QString &S, QChar Separator, int Max)
{
  const QStringList Parts = S.split(Separator);
  if (Parts.size() > Max)
    return {};
  for (const QString &P : Parts) {
    if (P.isEmpty() || P.size() > 4)
      return {};
    for (const QChar C : P)
      if (!(C >= QLatin1Char('0') && C <= QLatin1Char('9')))
        return {};
  }
  return Parts;
}

// The order of year, month and day in the short date format, e.g. "ymd".
QString dateOrder(const QString &Format)
{
  QString Order;
  for (const QChar C : Format) {
    const QChar L = C.toLower();
    if ((L == QLatin1Char('y') || L == QLatin1Char('m') || L == QLatin1Char('d')) && !Order.contains(L))
      Order += L;
  }
  // Only the first occurrence of each letter counts, and a format lacking any of the three falls
  // back to ymd; for example, 'dd.mm.yyyy' gives 'dmy'.
  return Order.size() == 3 ? Order : QStringLiteral("ymd");
}

} // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date)
{
  // Month is already known to be between 1 and 12 when DaysInAMonth runs, so that call never
  // raises here.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
    return false;
  // daysTo counts whole days from the epoch, so 1900-01-01 encodes as 2.
  Date = double(epoch().daysTo(QDate(Year, Month, Day)));
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Time)
{
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  // For example, 12:00:00.000 gives 43200000 / 86400000 = 0.5; the int arithmetic stays below
  // 86400000.
  Time = double(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
  TDateTime D = 0;
  if (!TryEncodeDate(Year, Month, Day, D))
    raiseConvertError(QStringLiteral("Invalid argument to date encode"));
  return D;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
  TDateTime T = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, T))
    raiseConvertError(QStringLiteral("Invalid argument to time encode"));
  return T;
}

void DecodeDate(TDateTime Date, int &Year, int &Month, int &Day)
{
  const qint64 MSecs = checkedMSecs(Date);
  // Floor division picks the day named by the integer part: -64800000 gives day -1.
  qint64 Days = MSecs / MSecsPerDay - (MSecs % MSecsPerDay < 0 ? 1 : 0);
  epoch().addDays(Days).getDate(&Year, &Month, &Day);
}

void DecodeTime(TDateTime Time, int &Hour, int &Min, int &Sec, int &MSec)
{
  // The remainder is made non-negative so the time counts forward from midnight; -64800000 leaves
  // 21600000, which is 06:00:00.000.
  qint64 T = checkedMSecs(Time) % MSecsPerDay;
  if (T < 0)
    T += MSecsPerDay;
  MSec = int(T % 1000);
  T /= 1000;
  Sec = int(T % 60);
  T /= 60;
  Min = int(T % 60);
  Hour = int(T / 60);
}

int DayOfWeek(TDateTime Date)
{
  int Y = 0, M = 0, D = 0;
  DecodeDate(Date, Y, M, D);
  // QDate numbers Monday 1 to Sunday 7, and % 7 + 1 turns Sunday into 1 and Monday into 2.
  return QDate(Y, M, D).dayOfWeek() % 7 + 1;
}

bool IsLeapYear(quint16 Year)
{
  // The Gregorian rule on every year a Word holds, 0 too; QDate knows no year 0.
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInAMonth(quint16 Year, quint16 Month)
{
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12)
    raiseConvertError(QStringLiteral("Invalid argument to date encode"));
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

TDateTime Date()
{
  return std::trunc(Now());
}

TDateTime Time()
{
  // Both parts come from a single Now reading, so the fraction matches that moment.
  const TDateTime N = Now();
  return N - std::trunc(N);
}

QString FormatValidDateTime(const QString &Format, TDateTime Value, const TFormatSettings &Settings)
{
  // Checking first turns an out-of-range value into the date error before formatting.
  checkValue(Value);
  return FormatDateTime(Format, Value, Settings);
}

QString DateTimeToStr(TDateTime Value, const TFormatSettings &Settings)
{
  return FormatValidDateTime(QStringLiteral("c"), Value, Settings);
}

QString DateToStr(TDateTime Value, const TFormatSettings &Settings)
{
  return FormatValidDateTime(QStringLiteral("ddddd"), Value, Settings);
}

QString TimeToStr(TDateTime Value, const TFormatSettings &Settings)
{
  return FormatValidDateTime(QStringLiteral("tt"), Value, Settings);
}

bool TryStrToDate(const QString &S, TDateTime &Value, const TFormatSettings &Settings)
{
  // At most three parts are allowed, and at least two are needed.
  const QStringList Parts = splitNumbers(S.trimmed(), Settings.DateSeparator, 3);
  if (Parts.size() < 2)
    return false;
  QString Order = dateOrder(Settings.ShortDateFormat);
  int Y = QDate::currentDate().year();
  int M = 0, D = 0;
  if (Parts.size() == 2)
    Order.remove(QLatin1Char('y'));
  for (int I = 0; I < Parts.size(); ++I) {
    const int N = Parts[I].toInt();
    // Order and Parts now have equal lengths, so Order[I] is in range; the default branch takes
    // 'd'.
    switch (Order[I].unicode()) {
    case 'y':
      Y = N;
      if (Parts[I].size() <= 2) {
        // Two-digit years fall within 50 years either side of now.
        const int This = QDate::currentDate().year();
        // The base is the current year minus 50, rounded down to the century. With This = 2030 the
        // base is 1900, so '85' gives 1985, while '20' gives 1920, which is below 1980 and becomes
        // 2020.
        Y += (This - 50) / 100 * 100;
        if (Y < This - 50)
          Y += 100;
      }
      break;
    case 'm': M = N; break;
    default: D = N; break;
    }
  }
  return TryEncodeDate(Y, M, D, Value);
}

bool TryStrToTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings)
{
  QString T = S.trimmed();
  int PmShift = -1;   // -1: 24-hour clock
  for (const auto &[Word, Shift] : {std::pair{Settings.TimeAMString, 0}, std::pair{Settings.TimePMString, 12},
                                    std::pair{QStringLiteral("AM"), 0}, std::pair{QStringLiteral("PM"), 12}}) {
    // The settings' own words are tried before the English AM and PM, and the first suffix found
    // is removed.
    if (!Word.isEmpty() && T.endsWith(Word, Qt::CaseInsensitive)) {
      T = T.chopped(Word.size()).trimmed();
      PmShift = Shift;
      break;
    }
  }
  int MSec = 0;
  const qsizetype Dot = T.indexOf(QLatin1Char('.'));
  if (Dot >= 0) {
    // The milliseconds are one to three digits after the first dot and are read literally, so
    // '10:20:30.5' gives MSec 5, not 500.
    const QStringList Ms = splitNumbers(T.mid(Dot + 1), QLatin1Char('.'), 1);
    if (Ms.size() != 1 || Ms[0].size() > 3)
      return false;
    MSec = Ms[0].toInt();
    T.truncate(Dot);
  }
  const QStringList Parts = splitNumbers(T, Settings.TimeSeparator, 3);
  // A bare hour needs an AM/PM suffix, as in '3 PM'. Past this test Parts is never empty, so
  // Parts[0] is in range.
  if (Parts.size() < 2 && !(Parts.size() == 1 && PmShift >= 0))
    return false;
  int H = Parts[0].toInt();
  if (PmShift >= 0) {
    if (H < 1 || H > 12)
      return false;
    // With a suffix, 12 AM maps to 0 and 12 PM to 12 % 12 + 12 = 12, while 3 PM gives 15.
    H = H % 12 + PmShift;
  }
  return TryEncodeTime(H, Parts.size() > 1 ? Parts[1].toInt() : 0, Parts.size() > 2 ? Parts[2].toInt() : 0, MSec,
                       Value);
}

bool TryStrToDateTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings)
{
  const QString T = S.trimmed();
  // The first blank splits the date from the time. With no blank, the text is tried as a date and
  // then as a time.
  const qsizetype Blank = T.indexOf(QLatin1Char(' '));
  TDateTime D = 0, Tm = 0;
  if (Blank < 0) {
    if (TryStrToDate(T, D, Settings)) {
      Value = D;
      return true;
    }
    if (TryStrToTime(T, Tm, Settings)) {
      Value = Tm;
      return true;
    }
    return false;
  }
  if (!TryStrToDate(T.left(Blank), D, Settings) || !TryStrToTime(T.mid(Blank + 1), Tm, Settings))
    return false;
  // For a negative date the time is subtracted, matching fromMSecs' layout for negative values.
  Value = D >= 0 ? D + Tm : D - Tm;
  return true;
}

TDateTime StrToDate(const QString &S, const TFormatSettings &Settings)
{
  TDateTime V = 0;
  if (!TryStrToDate(S, V, Settings))
    raiseConvertError(QStringLiteral("'%1' is not a valid date").arg(S));
  return V;
}

TDateTime StrToTime(const QString &S, const TFormatSettings &Settings)
{
  TDateTime V = 0;
  if (!TryStrToTime(S, V, Settings))
    raiseConvertError(QStringLiteral("'%1' is not a valid time").arg(S));
  return V;
}

TDateTime StrToDateTime(const QString &S, const TFormatSettings &Settings)
{
  TDateTime V = 0;
  if (!TryStrToDateTime(S, V, Settings))
    raiseConvertError(QStringLiteral("'%1' is not a valid date and time").arg(S));
  return V;
}

TDateTime IncMilliSecond(TDateTime Value, qint64 Count)
{
  return addMSecs(Value, Count, 1);
}

TDateTime IncSecond(TDateTime Value, qint64 Count)
{
  return addMSecs(Value, Count, 1000);
}

TDateTime IncMinute(TDateTime Value, qint64 Count)
{
  return addMSecs(Value, Count, 60000);
}

TDateTime IncHour(TDateTime Value, qint64 Count)
{
  return addMSecs(Value, Count, 3600000);
}

TDateTime IncDay(TDateTime Value, int Count)
{
  return addMSecs(Value, Count, MSecsPerDay);
}

qint64 MilliSecondsBetween(TDateTime Now, TDateTime Then)
{
  checkValue(Now);
  checkValue(Then);
  // Both moments are checked before subtracting, so the difference cannot overflow; the callers
  // below truncate it to whole units.
  return std::abs(toMSecs(Now) - toMSecs(Then));
}

qint64 SecondsBetween(TDateTime Now, TDateTime Then)
{
  return MilliSecondsBetween(Now, Then) / 1000;
}

qint64 MinutesBetween(TDateTime Now, TDateTime Then)
{
  return MilliSecondsBetween(Now, Then) / 60000;
}

qint64 HoursBetween(TDateTime Now, TDateTime Then)
{
  return MilliSecondsBetween(Now, Then) / 3600000;
}

qint64 DaysBetween(TDateTime Now, TDateTime Then)
{
  return MilliSecondsBetween(Now, Then) / MSecsPerDay;
}

quint32 GetTickCount()
{
  using namespace std::chrono;
  // Truncating the steady_clock milliseconds to 32 bits gives the wrap.
  return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace rtl
