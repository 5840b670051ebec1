/*
 * Tests the in-memory log behind "Recent.log". Add puts each record's line at the front, so index
 * 0 is the newest. When the count passes MaxLogLineCount, the oldest lines are dropped. SaveToFile
 * writes the lines newest first as ANSI with CR LF.
 */
#include "engine/VTMemoryLog.h"

#include "LogTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

using LogTest::ReadBytes;

// Entries of one source at one time: their lines differ only in the message.
const QString Prefix = QStringLiteral("2024-05-10 12:00:00.000  A                          ");

// The source is static and shared; time 0 is never used here, as the stamp text is given.
TVTLogRecord Entry(const QString &AMsg)
{
    static const auto Source = std::make_shared<const TVTLogSource>(QStringLiteral("A"));
    return {0, QStringLiteral("2024-05-10 12:00:00.000"), Source, AMsg};
}

// Expected lines for messages, in the order given.
QStringList LinesOf(const QStringList &AMsgs)
{
    QStringList Lines;
    for (const QString &Msg : AMsgs)
        Lines.append(Prefix + Msg);
    return Lines;
}

// Adds messages From to To, both ends included.
void AddNumbered(TVTMemoryLog &Log, int From, int To)
{
    for (int I = From; I <= To; ++I)
        Log.Add(Entry(QString::number(I)));
}

TEST(MemoryLogTest, NewestLineComesFirst)
{
    TVTMemoryLog Log;
    AddNumbered(Log, 1, 3);
    EXPECT_EQ(Log.Lines(), LinesOf({"3", "2", "1"}));
    EXPECT_EQ(Log.Count(), 3);
    EXPECT_EQ(Log.Line(0), Prefix + "3");
    EXPECT_EQ(Log.Line(2), Prefix + "1");
}

// With 10002 added and a limit of 10000, messages 1 and 2 are gone: the list runs from 10002 down
// to 3.
TEST(MemoryLogTest, DefaultLimitDropsTheOldestLines)
{
    TVTMemoryLog Log;
    EXPECT_EQ(Log.MaxLogLineCount(), 10000);
    AddNumbered(Log, 1, 10002);
    ASSERT_EQ(Log.Lines().size(), 10000);
    EXPECT_EQ(Log.Lines().first(), Prefix + "10002");
    EXPECT_EQ(Log.Lines().last(), Prefix + "3");
}

// A limit of zero or below is treated as no limit.
TEST(MemoryLogTest, LimitOfZeroOrLessMeansNoLimit)
{
    for (const int Limit : {0, -1}) {
        TVTMemoryLog Log;
        Log.SetMaxLogLineCount(Limit);
        AddNumbered(Log, 1, 10005);
        EXPECT_EQ(Log.Lines().size(), 10005) << "limit " << Limit;
    }
}

// Lowering the limit does not trim at once; the next Add cuts down to the newest three.
TEST(MemoryLogTest, LoweredLimitAppliesAtTheNextLine)
{
    TVTMemoryLog Log;
    AddNumbered(Log, 1, 10);
    Log.SetMaxLogLineCount(3);
    EXPECT_EQ(Log.Lines().size(), 10);
    Log.Add(Entry("11"));
    EXPECT_EQ(Log.Lines(), LinesOf({"11", "10", "9"}));
}

// The 500 old bytes are gone, so saving replaces the file instead of adding to it.
TEST(MemoryLogTest, SavesNewestFirstAsAnsiWithCrLf)
{
    QTemporaryDir Dir;
    const QString FileName = Dir.filePath("Recent.log");
    {
        QFile Old(FileName);
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        Old.write(QByteArray(500, 'o'));
    }
    TVTMemoryLog Log;
    Log.Add(Entry("first caf\u00e9"));
    Log.Add(Entry(QString("second \u20ac ") + QChar(0x4E2D)));
    ASSERT_TRUE(Log.SaveToFile(FileName));
    const std::string P = Prefix.toStdString();
    // The euro sign became 0x80, é became 0xE9 and the CJK character became "?".
    EXPECT_EQ(ReadBytes(FileName), P + "second \x80 ?\r\n" + P + "first caf\xe9\r\n");
}

TEST(MemoryLogTest, EmptyLogSavesAnEmptyFile)
{
    QTemporaryDir Dir;
    TVTMemoryLog Log;
    ASSERT_TRUE(Log.SaveToFile(Dir.filePath("Recent.log")));
    EXPECT_EQ(ReadBytes(Dir.filePath("Recent.log")), "");
}

// The parent "Log" is a file, so the save cannot create its target and returns false.
TEST(MemoryLogTest, SaveIntoAFolderThatIsAFileFails)
{
    QTemporaryDir Dir;
    QFile Blocker(Dir.filePath("Log"));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    TVTMemoryLog Log;
    Log.Add(Entry("line"));
    EXPECT_FALSE(Log.SaveToFile(Dir.filePath("Log/Recent.log")));
}

} // namespace
