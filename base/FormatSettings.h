#pragma once

#include <QChar>
#include <QString>

// Number and date-time formats of Delphi's TFormatSettings. Date and time formats use the
// FormatDateTime letters (base/OrvDateTime.h); "/" and ":" in them stand for DateSeparator and
// TimeSeparator. A default-constructed record is blank: every separator NUL, every format empty.
struct TFormatSettings
{
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;

    // From the user's locale (QLocale::system()).
    static TFormatSettings Create();
    // "." and ",", ISO-like dates "yyyy/mm/dd" with "-", times "hh:nn:ss" with ":".
    static TFormatSettings Invariant();
};

// The program-wide format settings, taken from the user's locale at first use. Only the GUI
// thread may change them.
TFormatSettings &FormatSettings();
