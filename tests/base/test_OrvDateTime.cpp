/*
 * Tests conversion between TDateTime, a double that counts days with its time of day as the
 * fraction, and QDateTime or local milliseconds. It also tests the format letters of
 * FormatDateTime, the caption helper and the format settings taken from the locale. The formatting
 * tests use fixedSettings, so their expected texts hold on any machine. The tests that use the
 * locale, the program-wide settings or the clock check only what every locale and time zone keep.
 */
#include "base/FormatSettings.h"
#include "base/OrvDateTime.h"
#include "base/OrvLib.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// In formats, '/' and ':' are replaced by DateSeparator and TimeSeparator. Both slashes in
// "d/m/yy" therefore come out as '.', as in "7.3.26".
TFormatSettings fixedSettings()
{
    TFormatSettings S;
    S.DecimalSeparator = QLatin1Char('.');
    S.DateSeparator = QLatin1Char('.');
    S.TimeSeparator = QLatin1Char(':');
    S.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    S.LongDateFormat = QStringLiteral("d mmmm yyyy");
    S.ShortTimeFormat = QStringLiteral("h:nn");
    S.LongTimeFormat = QStringLiteral("hh:nn:ss");
    S.TimeAMString = QStringLiteral("AM");
    S.TimePMString = QStringLiteral("PM");
    return S;
}

} // namespace

TEST(OrvDateTime, DaysSinceTheEndOf1899)
{
    // The integer part counts whole days from day zero. The fraction is the time of that day.
    const struct
    {
        TDateTime Value;
        QDateTime Expected;
    } Cases[] = {
        {0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {1.5, QDateTime(QDate(1899, 12, 31), QTime(12, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))}, // fraction counts forward
        {45000.75, QDateTime(QDate(2023, 3, 15), QTime(18, 0))},
        {36526 + 1.0 / 86400000, QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 1))},
    };
    // Take -1.25 as an example: it is day -1 plus a quarter day forward, which is 06:00. It is not
    // 1.25 days back.
    for (const auto &C : Cases) {
        EXPECT_EQ(DateTimeToQDateTime(C.Value), C.Expected) << C.Value;
        // The way back is checked to 1e-9 of a day, about 86 microseconds, well under the
        // millisecond the conversion keeps. One day is 86400000 ms, which is why the last case
        // adds 1/86400000.
        EXPECT_NEAR(QDateTimeToDateTime(C.Expected), C.Value, 1e-9) << C.Value;
    }
    // A NaN value gives an invalid QDateTime, and an invalid QDateTime gives 0.
    EXPECT_FALSE(DateTimeToQDateTime(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0);
}

TEST(OrvDateTime, RoundsToMillisecondsAndTakesUtcAsLocal)
{
    const QDateTime Local(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    const TDateTime D = QDateTimeToDateTime(Local);
    EXPECT_EQ(DateTimeToQDateTime(D), Local);
    // Adding 0.4 ms still gives the same millisecond, so the conversion lands on whole
    // milliseconds.
    EXPECT_EQ(DateTimeToQDateTime(D + 0.4 / 86400000), Local);
    // The same instant given in UTC gives the same value, so the conversion takes the instant in
    // local time.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(Local.toUTC()), D);
    const TDateTime Before = QDateTimeToDateTime(QDateTime::currentDateTime());
    const TDateTime N = Now();
    EXPECT_GE(N, Before);
    // Now is no earlier than a system reading just before it, and less than an hour (1/24 of a
    // day) later.
    EXPECT_LT(N - Before, 1.0 / 24);
}

TEST(OrvDateTime, FormatDateTimeLetters)
{
    const TFormatSettings S = fixedSettings();
    const TDateTime D = QDateTimeToDateTime(QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 42)));
    // The sample time is 14:05:09.042. "c" is the short date plus the long time, and "ddddd t" is
    // the short date plus the short time. After an am/pm specifier, 14 becomes 2 and the marker
    // follows the specifier's case, while "ampm" uses TimePMString. Text in single or double
    // quotes is copied as it stands.
    const struct
    {
        const char *Format;
        const char *Text;
    } Cases[] = {
        {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-07 14:05:09.042"},
        {"yymmdd", "260307"},
        {"d/m/yy h:n:s", "7.3.26 14:5:9"},
        {"hh:mm", "14:05"}, // m after an hour is the minute
        {"c", "07.03.2026 14:05:09"},
        {"ddddd t", "07.03.2026 14:05"},
        {"hh:nn am/pm", "02:05 pm"}, // an AM/PM specifier turns the hours to 1..12
        {"h a/p", "2 p"},
        {"ampm", "PM"},
        {"'dd' \"mm\" dd", "dd mm 07"},
        {"yyyymmddhhnnss", "20260307140509"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(C.Format), D, S), QString::fromLatin1(C.Text))
            << C.Format;
}

TEST(OrvDateTime, CaptionLeavesMidnightAndNonPositiveOut)
{
    const TFormatSettings S = fixedSettings();
    const TDateTime Midnight = QDateTimeToDateTime(QDateTime(QDate(2026, 3, 7), QTime(0, 0)));
    // At midnight only the date shows. Half a day later, 12:00:00 is added in LongTimeFormat.
    EXPECT_EQ(DateTimeToCaption(Midnight, S), QStringLiteral("07.03.2026"));
    EXPECT_EQ(DateTimeToCaption(Midnight + 0.5, S), QStringLiteral("07.03.2026 12:00:00"));
    // Zero and negative values give an empty caption.
    EXPECT_EQ(DateTimeToCaption(0, S), QString());
    EXPECT_EQ(DateTimeToCaption(-3.5, S), QString());
    // The overload without settings uses the program-wide settings.
    EXPECT_EQ(DateTimeToCaption(0), QString());
    EXPECT_FALSE(DateTimeToCaption(Midnight).isEmpty()); // program-wide settings
}

TEST(OrvDateTime, FormatSettingsFromTheLocaleAreUsable)
{
    const TFormatSettings S = TFormatSettings::Create();
    EXPECT_NE(S.DecimalSeparator.unicode(), 0);
    EXPECT_NE(S.DateSeparator.unicode(), 0);
    EXPECT_NE(S.TimeSeparator.unicode(), 0);
    EXPECT_FALSE(S.ShortDateFormat.isEmpty());
    EXPECT_FALSE(S.LongTimeFormat.isEmpty());
    const TDateTime D = QDateTimeToDateTime(QDateTime(QDate(2026, 11, 23), QTime(17, 45, 31)));
    const QString Caption = DateTimeToCaption(D, S);
    // Only the day and minute digits are checked, since the locale decides the order and the
    // separators.
    EXPECT_TRUE(Caption.contains(QStringLiteral("23"))) << Caption.toStdString();
    EXPECT_TRUE(Caption.contains(QStringLiteral("45"))) << Caption.toStdString();
}

TEST(OrvDateTime, LocalMillisecondsGiveTheSameDateTimeValue)
{
    // The cases fall on both sides of the Unix epoch and of day zero. They include a leap day and
    // the last millisecond of the range.
    const QDateTime Cases[] = {
        QDateTime(QDate(2024, 5, 1), QTime(7, 8, 9, 45)),    QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(1970, 1, 1), QTime(0, 0)),           QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(1899, 12, 30), QTime(0, 0)),         QDateTime(QDate(1899, 12, 29), QTime(6, 0)),
        QDateTime(QDate(1600, 2, 29), QTime(12, 0, 0, 1)),   QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
    };
    for (const QDateTime &At : Cases) {
        const qint64 Local = QDateTimeToLocalMSecs(At);
        // Going through local milliseconds must give exactly the value of the direct conversion.
        EXPECT_EQ(LocalMSecsToDateTime(Local), QDateTimeToDateTime(At)) << At.toString(Qt::ISODateWithMs).toStdString();
    }
    // An invalid QDateTime gives 0 on this route too.
    EXPECT_EQ(LocalMSecsToDateTime(QDateTimeToLocalMSecs(QDateTime())), 0.0);
}

TEST(OrvDateTime, LocalMillisecondsOfAnyTimeSpecAreTakenInLocalTime)
{
    const QDateTime Utc(QDate(2024, 7, 1), QTime(10, 0), Qt::UTC);
    // An offset of 5 h 30 min (5 * 3600 + 1800 seconds).
    const QDateTime Offset = Utc.toOffsetFromUtc(5 * 3600 + 1800);
    // Expected comes from the machine's own local time, so the test holds in any time zone.
    const qint64 Expected = QDateTimeToLocalMSecs(Utc.toLocalTime());
    EXPECT_EQ(QDateTimeToLocalMSecs(Utc), Expected);
    EXPECT_EQ(QDateTimeToLocalMSecs(Offset), Expected);
}

TEST(OrvDateTime, FastClockShowsTheLocalTime)
{
    // Bracketed by the system's own local time, so a tick between the calls does not matter.
    const TDateTime Before = QDateTimeToDateTime(QDateTime::currentDateTime());
    const TDateTime Fast = Now();
    const QDateTime FastQt = CurrentDateTime();
    const TDateTime After = QDateTimeToDateTime(QDateTime::currentDateTime());
    EXPECT_LE(Before, Fast);
    EXPECT_LE(Fast, QDateTimeToDateTime(FastQt));
    EXPECT_LE(QDateTimeToDateTime(FastQt), After);
    // The QDateTime returned carries the local offset.
    EXPECT_EQ(FastQt.offsetFromUtc(), FastQt.toLocalTime().offsetFromUtc());
}
