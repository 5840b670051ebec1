/*
 * Tests TVTAppLog, which keeps log lines in memory newest first, buffers them for a daily file in
 * a Log folder beside the program path, emits LogEntryAdded for each entry and can save the memory
 * lines on close. The fixture builds the log lazily with a fixed clock and records every signal,
 * so a test may reshape the folder or the program path before the first call. Each line puts the
 * source name in a padded column; app, flow and task entries put zero, one and two spaces before
 * the name, so each kind keeps its own column. File writes happen at Flush, when the event loop
 * runs, or when the log is destroyed.
 */
#include "engine/VTAppLog.h"

#include "LogTestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using LogTest::ReadBytes;
using LogTest::WriteBytes;

struct Signalled
{
    // Sender, stamp, name and message as carried by one LogEntryAdded signal.
    QObject *Sender;
    QDateTime TimeStamp;
    QString Name;
    QString Msg;
};

class AppLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        // The program path points into the temporary folder, and the log folder is expected as its
        // sibling named Log.
        ExeName = Tmp.filePath("MorvoVantrel");
        LogDir = Tmp.filePath("Log");
    }

    // Made on demand, so that a test can prepare the program's folder first.
    TVTAppLog &Log()
    {
        if (!FLog) {
            FLog = std::make_unique<TVTAppLog>(ExeName, &Owner);
            // The fixed clock gives every app, flow and task entry the stamp Now, so expected
            // lines can be written out in full.
            FLog->SetClock([this] { return Now; });
            QObject::connect(FLog.get(), &TVTAppLog::LogEntryAdded,
                             [this](QObject *S, const QDateTime &T, const QString &N,
                                    const QString &M) { Signals.push_back({S, T, N, M}); });
        }
        return *FLog;
    }
    QString LogPath(const QString &Name) const { return QDir(LogDir).filePath(Name); }

    QTemporaryDir Tmp;
    QString ExeName;
    QString LogDir;
    QObject Owner;
    QDateTime Now{QDate(2024, 5, 10), QTime(12, 0, 0, 0)};
    std::vector<Signalled> Signals;

private:
    // Created only through Log(), so the constructor runs after SetUp and after any change a test
    // makes to ExeName.
    std::unique_ptr<TVTAppLog> FLog;
};

TEST_F(AppLogTest, StartsWithTheDefaultsAndAnEmptyLogFolder)
{
    // Constructing the log creates its folder but writes no file until an entry is flushed.
    EXPECT_EQ(Log().LogDirectory(), LogDir);
    EXPECT_TRUE(QDir(LogDir).exists());
    EXPECT_TRUE(QDir(LogDir).isEmpty());
    EXPECT_TRUE(Log().LogToFile());
    EXPECT_EQ(Log().MaxLogLineCount(), 10000);
    EXPECT_EQ(Log().MaxLogFileAge(), 7);
    EXPECT_EQ(Log().SaveMemLogOnClose(), 0);
    EXPECT_EQ(Log().AppName(), "MorvoVantrel");
    EXPECT_TRUE(Log().Log().isEmpty());
}

TEST_F(AppLogTest, MissingParentFoldersOfTheLogFolderAreMade)
{
    // Every missing folder on the way to the sibling Log folder is created.
    ExeName = Tmp.filePath("apps/hub/MorvoVantrel");
    EXPECT_EQ(Log().LogDirectory(), Tmp.filePath("apps/hub/Log"));
    EXPECT_TRUE(QDir(Tmp.filePath("apps/hub/Log")).exists());
}

TEST_F(AppLogTest, EntryGoesToMemoryFileAndSignal)
{
    QObject Task;
    const QDateTime Stamp(QDate(2024, 5, 10), QTime(9, 30, 0, 5));
    // The name carries two leading spaces, as a task source would, and the message ends in CR LF;
    // the memory line and the signal drop that line end, while the file adds its own.
    Log().NewLogEntry(&Task, Stamp, "  TCP client", "message sent\r\n");
    EXPECT_EQ(Log().Log(),
              QStringList{"2024-05-10 09:30:00.005    TCP client               message sent"});
    Log().Flush();
    // The file starts with an [Events] header and puts ' = ' between stamp and name where the
    // memory line has two spaces.
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 09:30:00.005 =   TCP client               message sent\r\n");
    ASSERT_EQ(Signals.size(), 1u);
    EXPECT_EQ(Signals[0].Sender, &Task);
    EXPECT_EQ(Signals[0].TimeStamp, Stamp);
    EXPECT_EQ(Signals[0].Name, "  TCP client");
    EXPECT_EQ(Signals[0].Msg, "message sent");
}

TEST_F(AppLogTest, SameMillisecondIsKeptTwiceInMemoryAndInTheFile)
{
    const QDateTime Stamp(QDate(2024, 5, 10), QTime(9, 30, 0, 5));
    // Entries with the same stamp are not merged: both appear in memory and in the file.
    Log().NewLogEntry(&Owner, Stamp, "A", "first");
    Log().NewLogEntry(&Owner, Stamp, "A", "second");
    EXPECT_EQ(Log().Log().size(), 2);
    Log().Flush();
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 09:30:00.005 = A                          first\r\n"
              "2024-05-10 09:30:00.005 = A                          second\r\n");
}

TEST_F(AppLogTest, AppFlowAndTaskEntriesNameTheirSources)
{
    QObject Flow;
    QObject Task;
    // LogFlowEvent joins its two message parts with a space, LogTaskEvent skips an empty part, and
    // the memory list shows the last entry first.
    Log().LogAppEntry("application started (version 1.0.0)");
    Log().LogFlowEvent(&Flow, "Plant A", "message completed", ", id: 7");
    Log().LogTaskEvent(&Task, "TCP/IP server (1)", "", "free line");
    EXPECT_EQ(Log().Log(),
              QStringList({"2024-05-10 12:00:00.000    TCP/IP server (1)        free line",
                           "2024-05-10 12:00:00.000   Plant A                   "
                           "message completed , id: 7",
                           "2024-05-10 12:00:00.000  MorvoVantrel               "
                           "application started (version 1.0.0)"}));
    ASSERT_EQ(Signals.size(), 3u);
    // App entries are sent with the constructor's owner as sender, and the signalled name already
    // carries the one or two spaces of a flow or task source.
    EXPECT_EQ(Signals[0].Sender, &Owner);
    EXPECT_EQ(Signals[1].Sender, &Flow);
    EXPECT_EQ(Signals[1].Name, " Plant A");
    EXPECT_EQ(Signals[2].Sender, &Task);
    EXPECT_EQ(Signals[2].Name, "  TCP/IP server (1)");
}

TEST_F(AppLogTest, LogToFileOffKeepsEntriesInMemoryOnly)
{
    // With file logging off the entry stays in memory only and is never written later, even after
    // file logging is turned back on.
    Log().SetLogToFile(false);
    Log().LogAppEntry("memory only");
    EXPECT_FALSE(QFile::exists(LogPath("240510.log")));
    Log().SetLogToFile(true);
    Log().LogAppEntry("to file");
    Log().Flush();
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               to file\r\n");
    EXPECT_EQ(Log().Log().size(), 2);
}

TEST_F(AppLogTest, LoweredLineLimitAppliesAtTheNextEntry)
{
    for (int I = 0; I < 10; ++I)
        Log().LogAppEntry(QString::number(I));
    // Lowering the limit trims nothing by itself; the next entry cuts the list to the newest
    // three, 10, 9 and 8, so the oldest kept is 8.
    Log().SetMaxLogLineCount(3);
    EXPECT_EQ(Log().Log().size(), 10);
    Log().LogAppEntry("10");
    ASSERT_EQ(Log().Log().size(), 3);
    EXPECT_TRUE(Log().Log().last().endsWith("  8"));
}

TEST_F(AppLogTest, UnwritableLogFolderIsReportedOnceWithoutThrowing)
{
    // A plain file in place of the log folder makes every write fail.
    WriteBytes(LogDir, "a file where the log folder should be");
    const QString Report = "Unable to write to " + LogPath("240510.log");
    // Neither logging nor flushing throws; the failure becomes an app entry naming the daily file,
    // and it is reported once although two flushes fail in a row.
    EXPECT_NO_THROW(Log().LogAppEntry("one"));
    EXPECT_NO_THROW(Log().Flush());
    EXPECT_NO_THROW(Log().LogAppEntry("two"));
    EXPECT_NO_THROW(Log().Flush());
    EXPECT_EQ(Log().Log(),
              QStringList({"2024-05-10 12:00:00.000  MorvoVantrel               two",
                           "2024-05-10 12:00:00.000  MorvoVantrel               " + Report,
                           "2024-05-10 12:00:00.000  MorvoVantrel               one"}));
    // The failure shows when the buffered entry is written, after the entry itself.
    ASSERT_EQ(Signals.size(), 3u);
    EXPECT_EQ(Signals[0].Msg, "one");
    EXPECT_EQ(Signals[1].Msg, Report);
    EXPECT_EQ(Signals[1].Sender, &Owner);
    EXPECT_EQ(Signals[2].Msg, "two");

    // The next write tries again: once the way is free, the entries kept are written too.
    ASSERT_TRUE(QFile::remove(LogDir));
    // Entries from the failed writes stayed in the buffer, so once the folder can be made they are
    // written in order ahead of the new one.
    Log().LogAppEntry("three");
    Log().Flush();
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               one\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               two\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               three\r\n");

    // A new failure after a success is reported again; the open file's removal is seen at
    // the next second.
    ASSERT_TRUE(QDir(LogDir).removeRecursively());
    WriteBytes(LogDir, "blocked again");
    Now = Now.addSecs(1);
    Log().LogAppEntry("four");
    Log().Flush();
    EXPECT_EQ(Log().Log().filter(Report).size(), 2);
}

TEST_F(AppLogTest, DelOldLogsDeletesOnlyDailyFilesBeyondTheAge)
{
    // With the default age of seven and the fixed clock, a daily file eight days old goes and one
    // seven days old stays; names are read as dates, so 991231.log counts as long past. Only six
    // digits plus a lower-case .log that form a valid date qualify, so other names, an upper-case
    // extension, longer or shorter digit runs, an all-zero name, a future day and a folder with a
    // daily name survive.
    const char *Deleted[] = {"240401.log", "240502.log", "991231.log"};
    const char *Kept[] = {"240503.log", "240510.log", "240511.log", "Recent.log", "app.log",
                          "0.log", "000000.log", "2405021.log", "24050.log", "240101.LOG",
                          "240101.log.bak", "old-240101.log"};
    QDir().mkpath(LogDir);
    for (const char *Name : Deleted)
        WriteBytes(LogPath(Name), "x");
    for (const char *Name : Kept)
        WriteBytes(LogPath(Name), "x");
    QDir().mkpath(LogPath("240102.log"));

    Log().DelOldLogs();

    for (const char *Name : Deleted)
        EXPECT_FALSE(QFile::exists(LogPath(Name))) << Name;
    for (const char *Name : Kept)
        EXPECT_TRUE(QFile::exists(LogPath(Name))) << Name;
    EXPECT_TRUE(QDir(LogPath("240102.log")).exists());
    QStringList Logged;
    for (const Signalled &S : Signals) {
        EXPECT_EQ(S.Name, "MorvoVantrel");
        EXPECT_EQ(S.Sender, &Owner);
        Logged << S.Msg;
    }
    // Each deletion is logged as an app entry naming the file without its folder.
    EXPECT_EQ(Logged, QStringList({"Log file deleted: 240401.log", "Log file deleted: 240502.log",
                                   "Log file deleted: 991231.log"}));
}

TEST_F(AppLogTest, DelOldLogsKeepsEverythingForAgeZeroOrLess)
{
    QDir().mkpath(LogDir);
    WriteBytes(LogPath("240101.log"), "x");
    for (const int Age : {0, -5}) {
        // An age of zero or below turns deletion off, and nothing is logged.
        Log().SetMaxLogFileAge(Age);
        Log().DelOldLogs();
        EXPECT_TRUE(QFile::exists(LogPath("240101.log"))) << "age " << Age;
    }
    EXPECT_TRUE(Signals.empty());
}

TEST_F(AppLogTest, DelOldLogsComparesDatesNotTwoDigitNames)
{
    // 10000 days before 10 May 2024 lies in 1996: a file of this year is young, one of 1999 too.
    QDir().mkpath(LogDir);
    WriteBytes(LogPath("240101.log"), "x");
    WriteBytes(LogPath("990101.log"), "x");
    WriteBytes(LogPath("950101.log"), "x");
    Log().SetMaxLogFileAge(10000);
    Log().DelOldLogs();
    EXPECT_TRUE(QFile::exists(LogPath("240101.log")));
    EXPECT_TRUE(QFile::exists(LogPath("990101.log")));
    EXPECT_FALSE(QFile::exists(LogPath("950101.log")));

    // The largest possible age raises no error and deletes nothing.
    Log().SetMaxLogFileAge(std::numeric_limits<int>::max());
    EXPECT_NO_THROW(Log().DelOldLogs());
    EXPECT_TRUE(QFile::exists(LogPath("240101.log")));
}

TEST_F(AppLogTest, CloseLogSavesRecentLogOnlyWhenAskedWithOne)
{
    // Only the value 1 saves on close; 0, 2 and -1 leave no Recent.log.
    for (const int Value : {0, 2, -1}) {
        Log().SetSaveMemLogOnClose(Value);
        Log().LogAppEntry("line");
        Log().CloseLog();
        EXPECT_FALSE(QFile::exists(LogPath("Recent.log"))) << "value " << Value;
    }
    // An existing Recent.log is overwritten, not appended to.
    WriteBytes(LogPath("Recent.log"), QByteArray(1000, 'o'));
    Log().SetSaveMemLogOnClose(1);
    Log().SetMaxLogLineCount(2);
    // With the limit at 2, this entry trims the memory list to itself and one earlier 'line', and
    // those two lines are what gets saved.
    Log().NewLogEntry(&Owner, Now, "  Export (\u00e9)", "file saved: 'a.txt'");
    Log().CloseLog();
    // Recent.log holds the memory lines newest first, each ended by CR LF, with no header or ' =
    // ', and é is stored as the single byte 0xE9.
    EXPECT_EQ(ReadBytes(LogPath("Recent.log")),
              "2024-05-10 12:00:00.000    Export (\xe9)               file saved: 'a.txt'\r\n"
              "2024-05-10 12:00:00.000  MorvoVantrel               line\r\n");
}

TEST_F(AppLogTest, CloseLogIgnoresAFailedSave)
{
    WriteBytes(LogDir, "a file where the log folder should be");
    Log().SetSaveMemLogOnClose(1);
    Log().LogAppEntry("line");
    // A failed save on close is swallowed.
    EXPECT_NO_THROW(Log().CloseLog());
}

TEST_F(AppLogTest, EntryAfterCloseLogReopensTheDailyFile)
{
    Log().LogAppEntry("before");
    Log().CloseLog();
    // After CloseLog the next entry reopens the same daily file and appends, without writing the
    // header a second time.
    Log().LogAppEntry("after");
    Log().Flush();
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               before\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               after\r\n");
}

TEST_F(AppLogTest, BufferedEntriesReachTheFileWhenTheEventLoopWaits)
{
    Log().LogAppEntry("one");
    Log().LogAppEntry("two");
    // Entries are only buffered at first, so the daily file does not exist yet.
    EXPECT_EQ(ReadBytes(LogPath("240510.log")), "<missing>");
    QEventLoop Loop;
    QTimer::singleShot(20, &Loop, &QEventLoop::quit);
    // Running the event loop for 20 ms is enough for the buffered entries to be written with no
    // Flush call.
    Loop.exec();
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               one\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               two\r\n");
}

TEST_F(AppLogTest, BufferedEntriesReachTheFileWhenTheLogGoes)
{
    {
        // A log with no owner, destroyed at the end of this block, writes out its buffer as it
        // goes.
        TVTAppLog Gone(ExeName);
        Gone.SetClock([this] { return Now; });
        Gone.LogAppEntry("last words");
    }
    EXPECT_EQ(ReadBytes(LogPath("240510.log")),
              "[Events]\r\n"
              "2024-05-10 12:00:00.000 = MorvoVantrel               last words\r\n");
}

TEST_F(AppLogTest, SameNameAsAppFlowAndTaskSourceKeepsEachColumn)
{
    QObject Source;
    const char *Cases[][2] = {{"Plant A", "2024-05-10 12:00:00.000  Plant A                    m"},
                              {" Plant A", "2024-05-10 12:00:00.000   Plant A                   m"},
                              {"  Plant A", "2024-05-10 12:00:00.000    Plant A                  m"}};
    // Two rounds of identical entries show that repeats are not merged; LogLine(0) is the newest
    // entry, so LogLine(2 - I) walks a round's three entries from oldest to newest.
    for (int Round = 0; Round < 2; ++Round) {
        Log().NewLogEntry(&Source, Now, "Plant A", "m");
        Log().LogFlowEvent(&Source, "Plant A", "", "m");
        Log().LogTaskEvent(&Source, "Plant A", "", "m");
        for (int I = 0; I < 3; ++I) {
            EXPECT_EQ(Log().LogLine(2 - I), Cases[I][1]) << "round " << Round << ", " << Cases[I][0];
            EXPECT_EQ(Signals[size_t(Round * 3 + I)].Name, Cases[I][0]);
        }
    }
}

} // namespace
