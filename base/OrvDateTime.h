#pragma once

#include <QDateTime>
#include <QString>

struct TFormatSettings;

// Days since 30 December 1899, the fraction being the time of day, in local time.
// For days before that date the fraction still counts forward from midnight:
// -1.25 is 29 December 1899, 06:00.
using TDateTime = double;

// Invalid for NaN, infinities and days outside the range QDate holds. Rounds to milliseconds.
QDateTime DateTimeToQDateTime(TDateTime Value);
// 0 for an invalid QDateTime; the value is taken in local time.
TDateTime QDateTimeToDateTime(const QDateTime &Value);
TDateTime Now();

// Delphi's FormatDateTime: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes right after an
// hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" the date separator,
// ":" the time separator, text in single or double quotes verbatim; other characters stay.
QString FormatDateTime(const QString &Format, TDateTime Value, const TFormatSettings &Settings);
QString FormatDateTime(const QString &Format, TDateTime Value);
