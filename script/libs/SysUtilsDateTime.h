#pragma once

#include "script/libs/ScriptFormatSettings.h"

#include "base/OrvDateTime.h"

// Delphi's date and time routines on TDateTime (days since 1899-12-30, base/OrvDateTime.h).
// Decoding rounds to milliseconds; a negative value's fraction counts forward from midnight
// of the day its integer part names (-1.25 is 1899-12-29 06:00).
namespace rtl {

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime &Time);
// EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
void DecodeDate(TDateTime Date, int &Year, int &Month, int &Day);
void DecodeTime(TDateTime Time, int &Hour, int &Min, int &Sec, int &MSec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime Date);
// Years and months as a Word holds them. DaysInAMonth fails as EncodeDate does for a month
// outside 1 to 12.
bool IsLeapYear(quint16 Year);
int DaysInAMonth(quint16 Year, quint16 Month);

TDateTime Date();
TDateTime Time();

// Every routine here that reads or makes a moment fails as DecodeDate does (EConvertError
// "Invalid argument to date encode") for NaN, infinities and moments outside the years 1 to
// 9999, whatever the size of the counts added.

// FormatDateTime (base/OrvDateTime.h) with that error instead of an empty text.
QString FormatValidDateTime(const QString &Format, TDateTime Value, const TFormatSettings &Settings);
// Short date, a blank, long time; the time is left out at midnight.
QString DateTimeToStr(TDateTime Value, const TFormatSettings &Settings = DefaultFormatSettings());
QString DateToStr(TDateTime Value, const TFormatSettings &Settings = DefaultFormatSettings());
QString TimeToStr(TDateTime Value, const TFormatSettings &Settings = DefaultFormatSettings());

// Dates in the order of ShortDateFormat's letters (y, m, d) separated by DateSeparator
// (a two-digit year within the century window of 50); times h:n[:s[.z]] with TimeSeparator,
// optionally followed by AM/PM.
bool TryStrToDate(const QString &S, TDateTime &Value, const TFormatSettings &Settings = DefaultFormatSettings());
bool TryStrToTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings = DefaultFormatSettings());
bool TryStrToDateTime(const QString &S, TDateTime &Value, const TFormatSettings &Settings = DefaultFormatSettings());
// EConvertError "'<S>' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const QString &S, const TFormatSettings &Settings = DefaultFormatSettings());
TDateTime StrToTime(const QString &S, const TFormatSettings &Settings = DefaultFormatSettings());
TDateTime StrToDateTime(const QString &S, const TFormatSettings &Settings = DefaultFormatSettings());

TDateTime IncMilliSecond(TDateTime Value, qint64 Count);
TDateTime IncSecond(TDateTime Value, qint64 Count);
TDateTime IncMinute(TDateTime Value, qint64 Count);
TDateTime IncHour(TDateTime Value, qint64 Count);
TDateTime IncDay(TDateTime Value, int Count);
// Whole units between the two moments, never negative.
qint64 MilliSecondsBetween(TDateTime Now, TDateTime Then);
qint64 SecondsBetween(TDateTime Now, TDateTime Then);
qint64 MinutesBetween(TDateTime Now, TDateTime Then);
qint64 HoursBetween(TDateTime Now, TDateTime Then);
qint64 DaysBetween(TDateTime Now, TDateTime Then);

// Milliseconds since an arbitrary start, wrapping at 2^32 as the Windows counter.
quint32 GetTickCount();

} // namespace rtl
