#pragma once

#include <QDateTime>
#include <QString>

struct TFormatSettings;

// Days since 30 December 1899, the fraction being the time of day, in local time.
// For days before that date the fraction still counts forward from midnight:
// -1.25 is 29 December 1899, 06:00.
using TDateTime = double;

// Invalid for NaN, infinities and days outside the years 1 to 9999. Rounds to milliseconds.
QDateTime DateTimeToQDateTime(TDateTime Value);
// 0 for an invalid QDateTime; the value is taken in local time.
TDateTime QDateTimeToDateTime(const QDateTime &Value);
TDateTime Now();

// Local wall-clock time as milliseconds since 1970-01-01 00:00 local time: the fast system
// clock plus the UTC offset, which is looked up again only when the second changes (daylight
// saving switches fall on whole seconds, so the value is exact).
qint64 LocalMSecsNow();
// The same instant as a QDateTime with a fixed UTC offset: date() and time() are local, and
// no time-zone lookup is made.
QDateTime CurrentDateTime();
// The local milliseconds of Value, taken in local time like QDateTimeToDateTime; an invalid
// Value gives the moment of TDateTime 0.
qint64 QDateTimeToLocalMSecs(const QDateTime &Value);
// Equal to QDateTimeToDateTime of the local time LocalMSecs stands for.
TDateTime LocalMSecsToDateTime(qint64 LocalMSecs);
// The day (since 1970-01-01) and the second (since its start) LocalMSecs falls in; times
// before 1970 count down, so a day or second always starts at a multiple.
qint64 LocalMSecsToDay(qint64 LocalMSecs);
qint64 LocalMSecsToSecond(qint64 LocalMSecs);
// The date of a day counted by LocalMSecsToDay.
QDate LocalDayToDate(qint64 Day);

// Delphi's FormatDateTime: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after an
// hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" the date separator,
// ":" the time separator, text in single or double quotes verbatim; other characters stay.
// An invalid Value (see DateTimeToQDateTime) gives an empty text.
QString FormatDateTime(const QString &Format, TDateTime Value, const TFormatSettings &Settings);
QString FormatDateTime(const QString &Format, TDateTime Value);
