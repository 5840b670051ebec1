/*
 * Tests the writer of the daily log files. Each entry becomes a record holding its local time in
 * milliseconds, a ready-made stamp, a shared source and a message. Append keeps records in memory.
 * Flush, Close, the first entry of a new day or a full buffer writes them to the day's
 * "yymmdd.log" in the folder given to SetDirectory. A new file starts with an "[Events]" header.
 * Each entry is an ANSI line of the form "stamp = padded name  message" ending in CR LF, so an ini
 * reader can read the file. The tests also cover existing bytes, torn lines, removed files, a
 * blocked folder, a full disk and entries that could not be kept.
 */
#include "engine/VTLogFile.h"

#include "LogTestSupport.h"

#include "base/IniFile.h"
#include "base/OrvDateTime.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

namespace {

using LogTest::ReadBytes;
using LogTest::WriteBytes;

// Builds a local date and time to the millisecond; the arguments run from year down to
// millisecond.
QDateTime At(int Y, int M, int D, int H, int N, int S, int Z)
{
    return QDateTime(QDate(Y, M, D), QTime(H, N, S, Z));
}

// Makes a record the way the writer expects one: the stamp text is formatted from the same
// milliseconds, so the two always agree.
TVTLogRecord Record(const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg)
{
    TVTLogRecord R;
    R.Time = QDateTimeToLocalMSecs(ATimeStamp);
    R.Stamp = VTLogLine::TimeStampStr(R.Time);
    // The source is shared and const, so many records can point at one name without copying it.
    R.Source = std::make_shared<const TVTLogSource>(AName);
    R.Msg = AMsg;
    return R;
}

// One entry written at once.
bool Write(TVTLogFile &AFile, const QDateTime &ATimeStamp, const QString &AName, const QString &AMsg)
{
    // Append only queues the record; the result that counts is whether Flush got it onto disk.
    AFile.Append(Record(ATimeStamp, AName, AMsg));
    return AFile.Flush();
}

// Each test gets its own temporary folder, so files from one test never show up in another.
class LogFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        // The "Log" subfolder is named but not created, which leaves the writer to make it.
        Dir = Tmp.filePath("Log");
        File.SetDirectory(Dir);
    }
    // Full path of a file inside the log folder, for comparing with FileName and reading bytes
    // back.
    QString PathOf(const QString &Name) const { return QDir(Dir).filePath(Name); }

    QTemporaryDir Tmp;
    QString Dir;
    TVTLogFile File;
};

// Two-digit year, month and day, zero-padded: 2009-12-31 gives "091231.log".
TEST(LogFileNameTest, DailyFileNameIsTwoDigitYearMonthDay)
{
    EXPECT_EQ(TVTLogFile::DailyFileName(QDate(2024, 5, 1)), "240501.log");
    EXPECT_EQ(TVTLogFile::DailyFileName(QDate(2009, 12, 31)), "091231.log");
    EXPECT_EQ(TVTLogFile::DailyFileName(QDate(2000, 1, 1)), "000101.log");
}

// Only a name of exactly six ASCII digits plus ".log" that forms a real date is taken. Wrong
// length, case, padding, a trailing newline, month 13, Feb 30 and all zeros give a null date.
TEST(LogFileNameTest, DailyFileDateAcceptsOnlyDailyNames)
{
    // The two-digit year is read against this date: with 2024 as today, "730101" gives 2073 but
    // "740101" gives 1974.
    const QDate Today(2024, 5, 10);
    const struct
    {
        const char *Name;
        QDate Date;
    } Cases[] = {
        {"240502.log", QDate(2024, 5, 2)},
        {"240510.log", QDate(2024, 5, 10)},
        {"991231.log", QDate(1999, 12, 31)},
        {"730101.log", QDate(2073, 1, 1)},
        {"740101.log", QDate(1974, 1, 1)},
        {"Recent.log", {}},
        {"app.log", {}},
        {"0.log", {}},
        {"24050.log", {}},
        {"2405021.log", {}},
        {"240502.LOG", {}},
        {"240502.log.bak", {}},
        {" 240502.log", {}},
        {"240502.log\n", {}},
        {"a40502.log", {}},
        {"241301.log", {}},
        {"240230.log", {}},
        {"000000.log", {}},
        {"\u0662\u0664\u0660\u0665\u0660\u0662.log", {}},
    };
    // The name is streamed with each failure, so the failing case can be seen.
    for (const auto &C : Cases)
        EXPECT_EQ(TVTLogFile::DailyFileDate(C.Name, Today), C.Date) << C.Name;
}

// Two entries in the same millisecond both get their own line; nothing is merged or dropped.
TEST_F(LogFileTest, NewFileGetsSectionAndEveryEntryEvenWithTheSameMillisecond)
{
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 12, 0, 0, 7), "MorvoVantrel", "application started"));
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 12, 0, 0, 7), " Plant A", "configuration loaded"));
    // A 30-character name is longer than the 25-character column, so it stays whole and pushes the
    // message right. The euro sign and the CJK character show how text outside the ANSI code page
    // is written.
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 12, 0, 1, 0), QString(30, u'T'),
                           QString("caf\u00e9 \u20ac ") + QChar(0x4E2D)));
    EXPECT_EQ(File.FileName(), PathOf("240501.log"));
    // In the expected bytes the euro sign became 0x80, é became 0xE9 and the CJK character became
    // "?". The header line comes before the first entry.
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n"
              "2024-05-01 12:00:00.007 = MorvoVantrel               application started\r\n"
              "2024-05-01 12:00:00.007 =  Plant A                   configuration loaded\r\n"
              "2024-05-01 12:00:01.000 = TTTTTTTTTTTTTTTTTTTTTTTTTTTTTT  caf\xe9 \x80 ?\r\n");
}

// Checks that the file reads as an ini section, with the stamp as key and the padded name plus
// message as value.
TEST_F(LogFileTest, IniReaderFindsEntriesAndTakesTheFirstOfTheSameMillisecond)
{
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 12, 0, 0, 7), "MorvoVantrel", "first"));
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 12, 0, 0, 7), "MorvoVantrel", "second"));
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 12, 0, 0, 8), "  Task", "third"));
    // Close releases the file before the ini reader opens it.
    File.Close();
    const TMemIniFile Ini(PathOf("240501.log"));
    // For the duplicate key the first value wins, so "second" can be found only by reading the
    // file as lines.
    EXPECT_EQ(Ini.ReadString("Events", "2024-05-01 12:00:00.007", ""),
              "MorvoVantrel               first");
    // The reader trims leading blanks of a value. "  Task" is padded to 25 with 19 blanks, plus
    // two more, so 21 blanks remain between "Task" and "third".
    EXPECT_EQ(Ini.ReadString("Events", "2024-05-01 12:00:00.008", ""),
              "Task                     third");
}

// The writer only appends. The existing bytes, including the header that is already there, are
// never parsed, rewritten or given a second header.
TEST_F(LogFileTest, AppendsToAnExistingFileAndLeavesItsBytesAlone)
{
    // What an ini rewrite would change: a comment, a duplicate key, odd spacing, a bare line.
    const QByteArray Old = "[Events]\r\n; kept\r\nk=1\r\nk = 2\r\n   bare line\r\n";
    // The folder must exist before the old file can be placed in it.
    QDir().mkpath(Dir);
    WriteBytes(PathOf("240501.log"), Old);
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 0, 0), "A", "one"));
    File.Close();
    // A second writer on the same folder stands for a restart; it must also append rather than
    // start the file again.
    TVTLogFile Restarted;
    Restarted.SetDirectory(Dir);
    ASSERT_TRUE(Write(Restarted, At(2024, 5, 1, 9, 0, 0, 0), "A", "two"));
    // Old bytes come first, unchanged, then both entries in the order written.
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              Old.toStdString()
                  + "2024-05-01 08:00:00.000 = A                          one\r\n"
                    "2024-05-01 09:00:00.000 = A                          two\r\n");
}

// A file whose last line has no CR LF, as after a write that broke off partway.
TEST_F(LogFileTest, EntryStartsOnItsOwnLineAfterATornLine)
{
    QDir().mkpath(Dir);
    WriteBytes(PathOf("240501.log"), "[Events]\r\n2024-05-01 07:00:00.000 = A  half");
    // The writer first ends the torn line with CR LF, so the new entry does not run into "half".
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 0, 0), "A", "whole"));
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n2024-05-01 07:00:00.000 = A  half\r\n"
              "2024-05-01 08:00:00.000 = A                          whole\r\n");
}

// A file is chosen by each entry's own date, not by which file is open at the moment.
TEST_F(LogFileTest, EntryAfterMidnightGoesToTheNewDaysFile)
{
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 23, 59, 59, 999), "A", "late"));
    ASSERT_TRUE(Write(File, At(2024, 5, 2, 0, 0, 0, 0), "A", "early"));
    // The first entry stamped on 2 May switched the open file.
    EXPECT_EQ(File.FileName(), PathOf("240502.log"));
    // An entry stamped before midnight but logged after it still goes to its own day.
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 23, 59, 59, 999), "A", "later"));
    // "later" went back to the 1 May file after the switch, and that file got no second header.
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n"
              "2024-05-01 23:59:59.999 = A                          late\r\n"
              "2024-05-01 23:59:59.999 = A                          later\r\n");
    EXPECT_EQ(ReadBytes(PathOf("240502.log")),
              "[Events]\r\n"
              "2024-05-02 00:00:00.000 = A                          early\r\n");
}

// If the day's file is deleted while the writer holds it open, the next write notices and starts a
// fresh file with a header.
TEST_F(LogFileTest, FileRemovedWhileOpenIsMadeAnew)
{
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 0, 0), "A", "one"));
    // Removal happens between two flushes, behind the writer's back.
    ASSERT_TRUE(QFile::remove(PathOf("240501.log")));
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 9, 0, 0, 0), "A", "two"));
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n2024-05-01 09:00:00.000 = A                          two\r\n");
}

// A plain file where the log folder should be makes folder creation fail. The writer must report
// this and keep the entry for the next try.
TEST_F(LogFileTest, FolderThatCannotBeMadeFailsAndKeepsTheEntryForTheNextTry)
{
    WriteBytes(Dir, "a file where the folder should be");
    bool Written = true;
    // Failure has to come back as false, never as an exception that would escape the caller.
    EXPECT_NO_THROW(Written = Write(File, At(2024, 5, 1, 8, 0, 0, 0), "A", "delayed"));
    EXPECT_FALSE(Written);
    // The failed entry is still queued.
    EXPECT_TRUE(File.HasPending());
    // The target file name is already set, even though the file could not be created.
    EXPECT_EQ(File.FileName(), PathOf("240501.log"));

    // Clearing the blocker lets the next write create the folder and file.
    ASSERT_TRUE(QFile::remove(Dir));
    // This write first writes "delayed", then "next": the order of queued entries is kept.
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 9, 0, 0, 0), "A", "next"));
    EXPECT_FALSE(File.HasPending());
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n"
              "2024-05-01 08:00:00.000 = A                          delayed\r\n"
              "2024-05-01 09:00:00.000 = A                          next\r\n");
}

// Append only queues. Flush, Close or an entry of a new day writes the queue, and entries keep
// their order across both files.
TEST_F(LogFileTest, EntriesWaitForFlushCloseOrANewDayAndKeepTheirOrder)
{
    ASSERT_TRUE(File.Append(Record(At(2024, 5, 1, 23, 59, 59, 998), "A", "one")));
    ASSERT_TRUE(File.Append(Record(At(2024, 5, 1, 23, 59, 59, 999), "A", "two")));
    // Two queued entries are not enough to create the file.
    EXPECT_FALSE(QFile::exists(PathOf("240501.log")));
    // The first entry of a new day finishes the old day's file.
    ASSERT_TRUE(File.Append(Record(At(2024, 5, 2, 0, 0, 0, 0), "A", "three")));
    // "three" forced out the 1 May entries, while it stays queued itself.
    EXPECT_TRUE(QFile::exists(PathOf("240501.log")));
    EXPECT_FALSE(QFile::exists(PathOf("240502.log")));
    // Flush writes "three" and creates the 2 May file.
    ASSERT_TRUE(File.Flush());
    ASSERT_TRUE(File.Append(Record(At(2024, 5, 2, 0, 0, 0, 1), "A", "four")));
    // Close writes what is left, here "four", and reports whether that succeeded.
    ASSERT_TRUE(File.Close());
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n"
              "2024-05-01 23:59:59.998 = A                          one\r\n"
              "2024-05-01 23:59:59.999 = A                          two\r\n");
    EXPECT_EQ(ReadBytes(PathOf("240502.log")),
              "[Events]\r\n"
              "2024-05-02 00:00:00.000 = A                          three\r\n"
              "2024-05-02 00:00:00.001 = A                          four\r\n");
}

// Enough entries to reach FlushSize get written with no call to Flush.
TEST_F(LogFileTest, AFullBufferIsWrittenWithoutAFlush)
{
    const QString Msg(100, u'x');
    const QDateTime Stamp = At(2024, 5, 1, 8, 0, 0, 0);
    qsizetype Appended = 0;
    int Entries = 0;
    // Counts bytes the way they land on disk, until the total reaches FlushSize.
    while (Appended < TVTLogFile::FlushSize) {
        ASSERT_TRUE(File.Append(Record(Stamp, "A", Msg)));
        // Stamp 23, " = " 3, name padded to 25, two blanks, the message, CR LF: 155 bytes per
        // entry with a 100-character message.
        Appended += 23 + 3 + 25 + 2 + Msg.size() + 2;
        ++Entries;
    }
    // Nothing is left queued once the buffer filled.
    EXPECT_FALSE(File.HasPending());
    const std::string Bytes = ReadBytes(PathOf("240501.log"));
    // One line per entry plus the "[Events]" header line.
    EXPECT_EQ(std::count(Bytes.begin(), Bytes.end(), '\n'), Entries + 1);
}

// Whether the file still exists is checked at most once per second of entry time, not on every
// write.
TEST_F(LogFileTest, RemovalIsLookedForOncePerSecondOfTheEntries)
{
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 0, 0), "A", "one"));
    ASSERT_TRUE(QFile::remove(PathOf("240501.log")));
    // Same second: the open file is still taken.
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 0, 500), "A", "gone with the file"));
    // The entry in the same second went to the deleted file through the still-open handle, so no
    // file came back.
    EXPECT_FALSE(QFile::exists(PathOf("240501.log")));
    // An entry in the next second triggers the check, and the file is made again with only this
    // entry.
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 1, 0), "A", "two"));
    EXPECT_EQ(ReadBytes(PathOf("240501.log")),
              "[Events]\r\n2024-05-01 08:00:01.000 = A                          two\r\n");
}

// Each case writes one entry, then lets the next one hit a size limit partway, then flushes once
// the limit is gone.
TEST_F(LogFileTest, EntryCutShortByAFullDiskIsFinishedOnItsOwnLine)
{
    const std::string Head = "[Events]\r\n2024-05-01 08:00:00.000 = A                          one\r\n";
    const std::string Second = "2024-05-01 09:00:00.000 = A                          two\r\n";
    const std::string Lost = "2024-05-01 09:00:00.000 = MorvoVantrel               Unable to write to "
                             + PathOf("240501.log").toStdString()
                             + " since 2024-05-01 09:00:00.000; entries lost: 1\r\n";
    // Cut is how many bytes of the second entry fit beneath the limit.
    struct Case
    {
        const char *What;
        qint64 Cut;
        bool FileRemoved;
        std::string Content;
    };
    // Partway through the text, between CR and LF, and partway followed by deletion of the file.
    const Case Cases[] = {
        {"cut inside the text", 10, false, Head + Second},
        {"cut between CR and LF", qint64(Second.size()) - 1, false, Head + Second},
        {"cut, then the file removed", 10, true, "[Events]\r\n" + Lost},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        // Each case starts without the file and with a new writer, so cases do not affect one
        // another.
        QFile::remove(PathOf("240501.log"));
        TVTLogFile Log;
        Log.SetDirectory(Dir);
        // The own source names the line the writer adds about entries it lost.
        Log.SetOwnSource(std::make_shared<const TVTLogSource>("MorvoVantrel"));
        ASSERT_TRUE(Write(Log, At(2024, 5, 1, 8, 0, 0, 0), "A", "one"));
        {
            // While Full is in scope, the file can grow only to its current size plus Cut.
            const TestUtil::FileSizeLimit Full(QFileInfo(PathOf("240501.log")).size() + C.Cut);
            ASSERT_TRUE(Full.isSet());
            EXPECT_FALSE(Write(Log, At(2024, 5, 1, 9, 0, 0, 0), "A", "two"));
        }
        // The failed write left exactly Cut bytes of the second entry on disk.
        EXPECT_EQ(QFileInfo(PathOf("240501.log")).size(), qint64(Head.size()) + C.Cut);
        if (C.FileRemoved) {
            ASSERT_TRUE(QFile::remove(PathOf("240501.log")));
        }
        // In the first two cases the flush finishes the broken entry where it stopped, so the file
        // reads as two whole lines. Once the file is gone, the entry counts as lost and a single
        // "entries lost: 1" line is written in a new file.
        EXPECT_TRUE(Log.Flush());
        EXPECT_EQ(ReadBytes(PathOf("240501.log")), C.Content);
    }
}

// While the folder is blocked, the queue is capped by MaxPendingSize. Entries past the cap are
// dropped and later reported in one line.
TEST_F(LogFileTest, EntriesNotKeptWhileTheFileFailsAreCountedInOneLineAfterwards)
{
    File.SetOwnSource(std::make_shared<const TVTLogSource>("MorvoVantrel"));
    // A file in place of the folder keeps every write failing.
    WriteBytes(Dir, "a file where the folder should be");
    const TVTLogRecord Entry = Record(At(2024, 5, 1, 8, 0, 0, 0), "A", QString(100, u'x'));
    const qint64 EntryBytes = 23 + 3 + 25 + 2 + 100 + 2;
    // With 155 bytes per entry, this is 1000 more entries than the cap can hold.
    const qint64 Appended = TVTLogFile::MaxPendingSize / EntryBytes + 1000;
    for (qint64 I = 0; I < Appended; ++I)
        File.Append(Entry);
    // Past the cap, Append says false: this entry is dropped too.
    EXPECT_FALSE(File.Append(Record(At(2024, 5, 1, 8, 0, 40, 0), "A", "not kept either")));
    ASSERT_TRUE(QFile::remove(Dir));
    // With the folder free, Flush writes the kept entries and the line reporting the loss.
    ASSERT_TRUE(File.Flush());
    // A later entry is written after the loss line.
    ASSERT_TRUE(Write(File, At(2024, 5, 1, 8, 0, 41, 0), "A", "after"));

    const std::string Bytes = ReadBytes(PathOf("240501.log"));
    const std::string EntryLine = "2024-05-01 08:00:00.000 = A                          " + std::string(100, 'x') + "\r\n";
    qint64 Kept = 0;
    std::string::size_type Pos = std::string("[Events]\r\n").size();
    // Counts the leading whole copies of the entry; these are the ones that were kept.
    while (Bytes.compare(Pos, EntryLine.size(), EntryLine) == 0) {
        ++Kept;
        Pos += EntryLine.size();
    }
    ASSERT_LT(Kept, Appended);
    // The loss line carries the stamp of the last entry dropped and the time of the first failure.
    // Its count is all appended plus the rejected one, minus those kept.
    EXPECT_EQ(Bytes.substr(Pos),
              "2024-05-01 08:00:40.000 = MorvoVantrel               Unable to write to "
                  + PathOf("240501.log").toStdString() + " since 2024-05-01 08:00:00.000; entries lost: "
                  + std::to_string(Appended + 1 - Kept)
                  + "\r\n"
                    "2024-05-01 08:00:41.000 = A                          after\r\n");
}

} // namespace
