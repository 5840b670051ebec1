/*
 * Tests how message numbers lost on a connection are turned into log lines. Lines takes a head,
 * the numbers, a tail and a width. It writes the count and then the numbers, with ascending runs
 * joined as ranges. When the text is too long for the width, it goes on over more lines, each
 * carrying the full count. LossTest::ReadLossLines reads the lines back, to check that the parts
 * add up and that a missing part shows.
 */
#include "LossLineSupport.h"

#include "engine/VTLogLine.h"
#include "engine/VTLossLines.h"
#include "engine/VTTaskNames.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

const QString Head = QStringLiteral("127.0.0.1:50000 disconnected, ");
const QString Tail = QStringLiteral(" not sent");
// The room an error event's text has, so each line passes the log's cut.
const int Width = VTLossLines::Width(etError);

// ACount numbers from AFirst in steps of two: no two are consecutive, so no ranges form.
QList<qint32> EveryOther(qint32 AFirst, int ACount)
{
    QList<qint32> Ids;
    for (int I = 0; I < ACount; ++I)
        Ids.append(AFirst + 2 * I);
    return Ids;
}

// Runs of consecutive ascending numbers become "a-b" and the given order is kept. INT_MAX followed
// by INT_MIN is not a run, and -2 to 1 prints as "-2-1".
TEST(LossLines, OneLineWhenItFits)
{
    const struct
    {
        QList<qint32> Ids;
        const char *Line;
    } Cases[] = {
        {{7}, "127.0.0.1:50000 disconnected, 1 message not sent: 7"},
        {{3, 4}, "127.0.0.1:50000 disconnected, 2 messages not sent: 3-4"},
        {{5, 6, 7, 9, 12, 13}, "127.0.0.1:50000 disconnected, 6 messages not sent: 5-7, 9, 12-13"},
        {{4, 3}, "127.0.0.1:50000 disconnected, 2 messages not sent: 4, 3"},
        {{-2, -1, 0, 1, INT_MAX, INT_MIN}, "127.0.0.1:50000 disconnected, 6 messages not sent: -2-1, 2147483647, -2147483648"},
    };
    for (const auto &Case : Cases)
        EXPECT_EQ(VTLossLines::Lines(Head, Case.Ids, Tail, Width), QStringList({QString::fromLatin1(Case.Line)}));
    // No numbers give no line at all.
    EXPECT_EQ(VTLossLines::Lines(Head, {}, Tail, Width), QStringList());
}

// Every line passes the log's cut unchanged, and the lines read back to every number, in
// order, under the count they all carry.
TEST(LossLines, ManyNumbersGoOnOverLinesThatAddUp)
{
    QList<qint32> Consecutive;
    for (qint32 Id = 100000; Id < 120000; ++Id)
        Consecutive.append(Id);
    const struct
    {
        const char *Name;
        QList<qint32> Ids;
        int MinLines;
    } Cases[] = {
        {"a parser dropping every other message", EveryOther(1494, 753), 2},
        {"parts counted in three digits", EveryOther(1000000, 5000), 100},
        {"one long range", Consecutive, 1},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const QStringList Lines = VTLossLines::Lines(Head, Case.Ids, Tail, Width);
        // 753 single numbers cannot fit on one line, while 20000 consecutive numbers fit as a
        // single range.
        EXPECT_GE(Lines.size(), Case.MinLines);
        for (const QString &Line : Lines) {
            const QString Message = VTLogLine::EventMessage(TaskEventTypeToStr(etError), Line);
            // Wrapped as an error event, each line must come out of cleaning unchanged: not cut
            // and not altered.
            EXPECT_EQ(VTLogLine::CleanMessage(Message), Message);
            EXPECT_TRUE(Line.startsWith(Head + QString::number(Case.Ids.size()) + QStringLiteral(" messages not sent")))
                << Line.toStdString();
        }
        // The reader joins the lines into one report holding the count and every number in order.
        const QList<LossTest::TLossReport> Reports = LossTest::ReadLossLines(Lines);
        ASSERT_EQ(Reports.size(), 1);
        EXPECT_TRUE(Reports.first().Whole);
        EXPECT_EQ(Reports.first().Head, Head);
        EXPECT_EQ(Reports.first().Tail, Tail);
        EXPECT_EQ(Reports.first().Count, Case.Ids.size());
        EXPECT_EQ(Reports.first().Ids, Case.Ids);
    }
}

// A part that went missing shows: the reader is never left with numbers that seem complete.
TEST(LossLines, AMissingPartShows)
{
    // 400 single numbers need at least three lines, so a middle one can be dropped.
    QStringList Lines = VTLossLines::Lines(Head, EveryOther(1, 400), Tail, Width);
    ASSERT_GE(Lines.size(), 3);
    Lines.removeAt(1);
    const QList<LossTest::TLossReport> Reports = LossTest::ReadLossLines(Lines);
    ASSERT_FALSE(Reports.isEmpty());
    // With a part gone, the report is marked as not whole.
    EXPECT_FALSE(Reports.first().Whole);
}

} // namespace
