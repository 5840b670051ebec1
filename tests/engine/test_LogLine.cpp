/*
 * Tests how one entry becomes text. VTLogLine formats the millisecond stamp, builds source names
 * with one or two leading blanks for flows and tasks, and pads a name to 25 columns. It also
 * cleans a message: it cuts at 200 characters, trims and replaces line breaks. A TVTLogRecord
 * joins stamp, two blanks, padded name, two blanks and message into one memory-log line. The time
 * separator comes from the global FormatSettings, so tests that change it put it back.
 */
#include "engine/VTLogLine.h"

#include "base/FormatSettings.h"
#include "base/OrvDateTime.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

const QDateTime Stamp(QDate(2024, 5, 1), QTime(7, 8, 9, 45));

// The stamp goes through local milliseconds, as records store it.
QString stampOf(const QDateTime &At)
{
    return VTLogLine::TimeStampStr(QDateTimeToLocalMSecs(At));
}

// The memory-log line of an entry from AName at At.
QString lineOf(const QDateTime &At, const QString &AName, const QString &AMsg)
{
    const TVTLogRecord Record{QDateTimeToLocalMSecs(At), stampOf(At), std::make_shared<const TVTLogSource>(AName),
                              AMsg};
    return Record.Line();
}

// One cleaning case: In should become Out. What names the case in test output.
struct CleanCase
{
    const char *What;
    QString In;
    QString Out;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const CleanCase &C, std::ostream *Os)
{
    *Os << C.What;
}

class CleanMessageTest : public testing::TestWithParam<CleanCase>
{
};

TEST_P(CleanMessageTest, FollowsTheCleaningOrder)
{
    // The expected results show the order: cut at 200 characters, then trim blanks and control
    // characters at both ends, then replace CR, LF and U+00FF inside with blanks.
    const QString Out = VTLogLine::CleanMessage(GetParam().In);
    EXPECT_EQ(Out, GetParam().Out);
    // A message with nothing to clean is handed back, not copied.
    if (Out == GetParam().In && !Out.isEmpty())
        EXPECT_TRUE(Out.isSharedWith(GetParam().In));
}

// U+00FF is replaced even after trimming, so a final one becomes a trailing blank.
const QString Ch_y = QString(QChar(0x00FF));

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanMessageTest,
    testing::Values(
        CleanCase{"plain text stays", "message received", "message received"},
        CleanCase{"empty stays empty", "", ""},
        CleanCase{"250 characters keep the first 200", QString(200, u'a') + QString(50, u'b'),
                  QString(200, u'a')},
        CleanCase{"cut before the trim: the kept part ends in a blank", QString(199, u'a') + "  b",
                  QString(199, u'a')},
        CleanCase{"cut counts leading blanks", QString(10, u' ') + QString(195, u'x'),
                  QString(190, u'x')},
        CleanCase{"CR LF beyond the cut is gone", QString(200, u'a') + "\r\n", QString(200, u'a')},
        CleanCase{"CR LF inside becomes two blanks", "a\r\nb", "a  b"},
        CleanCase{"LF inside becomes a blank", "a\nb", "a b"},
        CleanCase{"CR inside becomes a blank", "a\rb", "a b"},
        CleanCase{"trailing CR LF is dropped", "abc\r\n", "abc"},
        CleanCase{"leading LF is trimmed, not replaced", "\nabc", "abc"},
        CleanCase{"blanks alone give an empty message", "     ", ""},
        CleanCase{"control characters at the ends are trimmed", QString("\t\x01") + "abc\x1f ",
                  "abc"},
        CleanCase{"NUL at the end is trimmed", QString("abc") + QChar(0), "abc"},
        CleanCase{"tab inside stays", "a\tb", "a\tb"},
        CleanCase{"y-diaeresis inside becomes a blank", "a" + Ch_y + "b", "a b"},
        CleanCase{"y-diaeresis at the end is replaced after the trim", "ab" + Ch_y, "ab "},
        CleanCase{"no-break space is not trimmed", QString("ab") + QChar(0x00A0),
                  QString("ab") + QChar(0x00A0)},
        CleanCase{"empty event text leaves the detail alone",
                  VTLogLine::EventMessage("", "free text"), "free text"},
        CleanCase{"flow detail beginning with a comma keeps the blank before it",
                  VTLogLine::EventMessage("message completed", ", id: 7"),
                  "message completed , id: 7"}));

// Every field is zero-padded and hours run 00 to 23.
TEST(LogLineTest, TimeStampIsZeroPaddedOn24Hours)
{
    EXPECT_EQ(stampOf(Stamp), "2024-05-01 07:08:09.045");
    EXPECT_EQ(stampOf(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))),
              "2024-12-31 23:59:59.999");
    EXPECT_EQ(stampOf(QDateTime(QDate(2025, 1, 1), QTime(0, 0))),
              "2025-01-01 00:00:00.000");
}

TEST(LogLineTest, TimeStampUsesTheTimeSeparator)
{
    // The separator is global state, so it is saved and put back before the check.
    const QChar Saved = FormatSettings().TimeSeparator;
    FormatSettings().TimeSeparator = u'.';
    const QString Text = stampOf(Stamp);
    FormatSettings().TimeSeparator = Saved;
    EXPECT_EQ(Text, "2024-05-01 07.08.09.045");
}

// The memory-log line has two blanks where the file line has " = ".
TEST(LogLineTest, LineOfAnApplicationEntry)
{
    EXPECT_EQ(lineOf(Stamp, "MorvoVantrel", "application started (version 1.0.0)"),
              "2024-05-01 07:08:09.045  MorvoVantrel               "
              "application started (version 1.0.0)");
}

struct PadCase
{
    QString Name;
    int MessageColumn;
};

// 23 + 2 + 25 + 2 = 52 for names up to 25 characters; a longer name adds its surplus, so 30
// characters give 57.
TEST(LogLineTest, NameIsPaddedTo25AndLongerNamesStayWhole)
{
    // The message column: 23 characters of time stamp, two blanks, name, two blanks.
    const PadCase Cases[] = {
        {"", 52},
        {"MorvoVantrel", 52},
        {QString(24, u'n'), 52},
        {QString(25, u'n'), 52},
        {QString(26, u'n'), 53},
        {QString(30, u'n'), 57},
    };
    for (const PadCase &C : Cases) {
        const QString Line = lineOf(Stamp, C.Name, "msg");
        EXPECT_EQ(Line.indexOf("msg"), C.MessageColumn) << C.Name.size() << " characters";
        // The name always starts at column 25, right after stamp and two blanks.
        EXPECT_EQ(Line.mid(25, C.Name.size()), C.Name);
        EXPECT_EQ(VTLogLine::PadName(C.Name).size(), std::max<qsizetype>(25, C.Name.size()));
    }
}

// The application name is the file part of its path; a flow gets one leading blank, a task two, so
// they indent under it.
TEST(LogLineTest, SourceNamesShiftFlowAndTaskColumns)
{
    const QString App = VTLogLine::AppSourceName("/opt/hub/MorvoVantrel");
    const QString Flow = VTLogLine::FlowSourceName("Plant A");
    const QString Task = VTLogLine::TaskSourceName("TCP/IP server (1)");
    EXPECT_EQ(App, "MorvoVantrel");
    EXPECT_EQ(Flow, " Plant A");
    EXPECT_EQ(Task, "  TCP/IP server (1)");

    // One leading blank moves "Plant A" from 25 to 26, and two move "TCP/IP" to 27.
    EXPECT_EQ(lineOf(Stamp, Flow, "m").indexOf("Plant A"), 26);
    EXPECT_EQ(lineOf(Stamp, Task, "m").indexOf("TCP/IP"), 27);
}

// The stamp must match the general date formatter, including for times before 1970 and 1900 and
// for times that step back within a second.
TEST(LogLineTest, TimeStampOfLocalMillisecondsIsTheFormattedTime)
{
    // Around midnight, before 1970 and before 1900, twice in one second and back again.
    const QDateTime Cases[] = {
        QDateTime(QDate(2024, 5, 1), QTime(7, 8, 9, 45)),   QDateTime(QDate(2024, 5, 1), QTime(7, 8, 9, 999)),
        QDateTime(QDate(2024, 5, 1), QTime(7, 8, 10, 0)),   QDateTime(QDate(2024, 5, 1), QTime(7, 8, 9, 1)),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)), QDateTime(QDate(2024, 3, 1), QTime(0, 0)),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999)), QDateTime(QDate(1950, 6, 15), QTime(12, 30, 0, 500)),
        QDateTime(QDate(1899, 12, 30), QTime(0, 0)),        QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59, 9)),
    };
    for (const QDateTime &At : Cases) {
        const QString Expected =
            FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), QDateTimeToDateTime(At));
        EXPECT_EQ(stampOf(At), Expected);
    }
}

// All three stamps fall in second 07:08:09. A new separator, and then the old one again, must show
// even inside one second.
TEST(LogLineTest, TimeStampFollowsAChangedSeparatorWithinTheSameSecond)
{
    const QChar Saved = FormatSettings().TimeSeparator;
    EXPECT_EQ(stampOf(Stamp), "2024-05-01 07:08:09.045");
    FormatSettings().TimeSeparator = u'.';
    const QString Dotted = stampOf(Stamp.addMSecs(1));
    FormatSettings().TimeSeparator = Saved;
    EXPECT_EQ(Dotted, "2024-05-01 07.08.09.046");
    EXPECT_EQ(stampOf(Stamp.addMSecs(2)), "2024-05-01 07:08:09.047");
}

// PaddedAnsi is the name in ANSI bytes already padded: "  Export (é)" is 12 characters, so 13
// blanks follow, and the line has 15 blanks before the message.
TEST(LogLineTest, RecordLineIsTheLineOfItsParts)
{
    const auto Source = std::make_shared<const TVTLogSource>(VTLogLine::TaskSourceName("Export (\u00e9)"));
    EXPECT_EQ(Source->PaddedAnsi, QByteArray("  Export (\xe9)") + QByteArray(13, ' '));
    const TVTLogRecord Record{QDateTimeToLocalMSecs(Stamp), stampOf(Stamp), Source, "file saved"};
    EXPECT_EQ(Record.Line(), QStringLiteral("2024-05-01 07:08:09.045    Export (\u00e9)") + QString(15, u' ') + "file saved");
}

} // namespace
