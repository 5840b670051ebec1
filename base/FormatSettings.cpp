/*
 * Builds TFormatSettings from the system QLocale by turning Qt's date and time patterns into
 * FormatDateTime letters. It records the first punctuation of the short date and time patterns as
 * the separators, and falls back to "/" and ":" when there is none. A fixed invariant set is also
 * built here. One program-wide copy lives in a function-local static that is built on the first
 * call.
 */
#include "FormatSettings.h"

#include <QLocale>

namespace {

// A Qt date/time format ("dd.MM.yyyy", "HH:mm:ss") in FormatDateTime letters. The first
// separator found is reported in Separator (unless it is set already) and every occurrence of
// Separator is replaced by SeparatorMark.
QString fromQtFormat(const QString &Qt, QChar SeparatorMark, QChar &Separator)
{
    QString Result;
    for (qsizetype I = 0; I < Qt.size(); ++I) {
        const QChar Ch = Qt.at(I);
        // A quoted Qt literal is copied between double quotes: "'de'" gives "\"de\"". An unclosed
        // quote runs to the end of the pattern.
        if (Ch == QLatin1Char('\'')) {
            const qsizetype End = Qt.indexOf(QLatin1Char('\''), I + 1);
            const qsizetype Stop = End < 0 ? Qt.size() : End;
            Result += QLatin1Char('"') + Qt.mid(I + 1, Stop - I - 1) + QLatin1Char('"');
            I = Stop;
            continue;
        }
        switch (Ch.unicode()) {
        // Qt's M (month) becomes m, its m (minute) becomes n, and its H (24-hour) becomes h, as
        // FormatDateTime uses them.
        case 'M':
            Result += QLatin1Char('m');
            break;
        case 'm':
            Result += QLatin1Char('n');
            break;
        case 'H':
            Result += QLatin1Char('h');
            break;
        case 'A':
        case 'a':
            Result += QStringLiteral("ampm");
            // Qt's AP or ap marker becomes a single "ampm"; a lone A or a does too.
            if (I + 1 < Qt.size() && (Qt.at(I + 1) == QLatin1Char('P') || Qt.at(I + 1) == QLatin1Char('p')))
                ++I;
            break;
        case 't':
            break; // time zone: not part of a Delphi time format
        case 'd':
        case 'y':
        case 'h':
        case 's':
        case 'z':
            Result += Ch;
            break;
        default:
            // Only the first punctuation character becomes the separator, and only while the
            // caller's value is NUL. For example "dd.MM.yyyy" with a NUL Separator gives
            // "dd/mm/yyyy" and Separator '.'; other punctuation stays as it is.
            if (!Ch.isLetterOrNumber() && !Ch.isSpace() && Separator.unicode() == 0) {
                Separator = Ch;
            }
            Result += (Ch == Separator) ? SeparatorMark : Ch;
        }
    }
    // Trimming removes a space left by a dropped time zone: "HH:mm:ss t" becomes "hh:nn:ss".
    return Result.trimmed();
}

} // namespace

TFormatSettings TFormatSettings::Create()
{
    const QLocale Locale = QLocale::system();
    TFormatSettings S;
    // The locale's decimal point and group separator are strings; only their first character is
    // kept, with '.' or ',' when they are empty.
    S.DecimalSeparator = Locale.decimalPoint().isEmpty() ? QLatin1Char('.') : Locale.decimalPoint().at(0);
    S.ThousandSeparator =
        Locale.groupSeparator().isEmpty() ? QLatin1Char(',') : Locale.groupSeparator().at(0);
    S.ShortDateFormat =
        fromQtFormat(Locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'), S.DateSeparator);
    // Separators of the long date format are its own text, not the date separator.
    QChar Literal = QChar(0xFFFF);
    // Literal is not NUL, so no separator is recorded, and no character is replaced unless one is
    // U+FFFF.
    S.LongDateFormat = fromQtFormat(Locale.dateFormat(QLocale::LongFormat), QLatin1Char('/'), Literal);
    S.LongTimeFormat =
        fromQtFormat(Locale.timeFormat(QLocale::LongFormat), QLatin1Char(':'), S.TimeSeparator);
    // The long time format runs first, so the short one reuses its separator instead of recording
    // its own.
    S.ShortTimeFormat =
        fromQtFormat(Locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'), S.TimeSeparator);
    // A pattern without punctuation leaves the separator NUL, so the defaults fill it in.
    if (S.DateSeparator.unicode() == 0)
        S.DateSeparator = QLatin1Char('/');
    if (S.TimeSeparator.unicode() == 0)
        S.TimeSeparator = QLatin1Char(':');
    S.TimeAMString = Locale.amText();
    S.TimePMString = Locale.pmText();
    return S;
}

TFormatSettings TFormatSettings::Invariant()
{
    TFormatSettings S;
    S.DecimalSeparator = QLatin1Char('.');
    S.ThousandSeparator = QLatin1Char(',');
    S.DateSeparator = QLatin1Char('-');
    S.TimeSeparator = QLatin1Char(':');
    S.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    S.LongDateFormat = QStringLiteral("dddd, d mmmm yyyy");
    S.ShortTimeFormat = QStringLiteral("hh:nn");
    S.LongTimeFormat = QStringLiteral("hh:nn:ss");
    S.TimeAMString = QStringLiteral("AM");
    S.TimePMString = QStringLiteral("PM");
    return S;
}

TFormatSettings &FormatSettings()
{
    // Initialised once on the first call; a later change of the system locale is not picked up.
    static TFormatSettings Settings = TFormatSettings::Create();
    return Settings;
}
