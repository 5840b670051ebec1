/*
 * Runs whole data flows loaded from flow files and checks the folders they touch and the log they
 * write. A file polling task feeds either a script parser or a fake socket task, which feeds a
 * file export task. The fixture writes and loads the flow, then sends its flow and task events
 * into an application log that keeps its lines in memory. LogEntries strips each line's time stamp
 * so lines compare as "<source>|<message>". Most tests keep an hour-long poll interval and call
 * PollTimerTick themselves, so every poll happens at a known point between their checks.
 */
#include "InterfaceTestSupport.h"
#include "FileTestSupport.h"
#include "engine/VTAppLog.h"
#include "engine/VTLogLine.h"
#include "engine/interfaces/VTIntFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace FileTest;
using namespace TaskTest;

namespace {

// A fake whose output the test declares saturated or drained.
class TSaturableInterface : public TFakeInterface
{
public:
    // Reports the flag the test sets, so a test decides whether the flow may take more input.
    bool OutputSaturated() const override { return Saturated; }
    bool Saturated = false;
};

// Files dropped into a polled folder travel through a flow into an export folder, logged as
// the application logs them.
class FileFlowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterFlowTaskClasses();
        // Registration happens once for the suite, before any flow is loaded. Socket-client rows
        // are registered to TSaturableInterface, which is why tests can cast those tasks to it and
        // to TFakeInterface.
        RegisterTaskClass(vitSocketClient, TaskClassOf<TSaturableInterface>());
    }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        In = Dir.filePath(QStringLiteral("in"));
        Archive = Dir.filePath(QStringLiteral("archive"));
        Out = Dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(In));
        // The log is given a program path inside the temporary folder. File output is switched off
        // at once, so only the lines returned by Log() are checked.
        Log = std::make_unique<TVTAppLog>(Dir.filePath(QStringLiteral("bin/MorvoVantrel")));
        Log->SetLogToFile(false);
        Flow.OnFlowEvent = [this](TVTDataFlow *F, TVTDataFlowEventType Type, const QString &Info) {
            // New-message flow events are left out; every other flow event and every task event
            // reaches the log that LogEntries reads back.
            if (Type != vleNewMsg)
                Log->LogFlowEvent(F, F->Name(), DataFlowEventTypeToStr(Type), Info);
        };
        Flow.OnTaskEvent = [this](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
            Log->LogTaskEvent(Task, Task->Description(), TaskEventTypeToStr(Type), Info);
        };
    }

    // Key=value lines joined by CRLF. The filter *.msg makes the poller ignore other names.
    // Archiving is on and deleting is off, so each imported file moves from In to Archive.
    QString PollerParams(int IntervalSecs) const
    {
        return QStringLiteral("Interval=%1\r\nPath=%2\r\nFileFilter=*.msg\r\nMaxFileCount=All\r\n"
                              "ArchiveAfterImport=Yes\r\nArchivePath=%3\r\nDeleteAfterImport=No")
            .arg(IntervalSecs)
            .arg(In, Archive);
    }
    QString ExporterParams() const
    {
        // An empty DefaultFileName leaves the name to the script. ForceDirectories lets the
        // exporter create Out itself, which the first test checks right after Start.
        return QStringLiteral("Path=%1\r\nDefaultFileName=\r\nForceDirectories=Yes\r\n").arg(Out);
    }
    static QString ExporterScript()
    {
        // Appends "msg<id>.txt" to the name the exporter passes in, so message 0 lands in Out as
        // msg0.txt; the tests find exported files by message number this way.
        return QStringLiteral("procedure BeforeSaveFile(MsgId: Integer; Msg: string; var FileName: string);\n"
                              "begin\n"
                              "  FileName := FileName + 'msg' + IntToStr(MsgId) + '.txt';\n"
                              "end;");
    }

    void Load(const QList<TTaskRow> &Rows)
    {
        // The rows are written as a flow file named Relay in the temporary folder and loaded from
        // there. ASSERT in a void helper only leaves the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), WriteFlowFile(Dir.path(), QStringLiteral("Relay"), Rows)));
    }

    // Polled folder, "Loop" task (a fake) and export folder, started. The interval is long: the
    // test runs every poll itself.
    void StartLoopFlow(const QString &LoopParams, const QString &LoopScript)
    {
        Load({{1, vtcInboundInterface, vitFilePolling, PollerParams(3600), QString(), QString()},
              {2, vtcInlineInterface, vitSocketClient, LoopParams, LoopScript, QString()},
              {3, vtcOutboundInterface, vitFileExport, ExporterParams(), ExporterScript(), QString()}});
        ASSERT_TRUE(Flow.Start());
        // Tasks come back in row order, so index 0 is the poller and index 1 the fake; a failed
        // cast gives nullptr, which the asserts catch.
        Poller = dynamic_cast<TFilePollingInterface *>(Flow.Tasks().at(0));
        Loop = dynamic_cast<TFakeInterface *>(Flow.Tasks().at(1));
        ASSERT_NE(Poller, nullptr);
        ASSERT_NE(Loop, nullptr);
    }

    // The log, oldest line first, each as "<source>|<message>" without time stamp and padding.
    QStringList LogEntries() const
    {
        // Each line starts with a 23-character stamp and two blanks. Next comes a padded source
        // field of VTLogLine::NameWidth characters, then two more characters before the message.
        // The source is trimmed of its padding.
        constexpr int StampWidth = 23 + 2; // "yyyy-mm-dd hh:nn:ss.zzz" and two blanks
        QStringList Result;
        const QStringList &Lines = Log->Log();
        // Log() holds the newest line first, so it is walked backward to give the oldest first.
        for (auto It = Lines.crbegin(); It != Lines.crend(); ++It)
            Result.append(It->mid(StampWidth, VTLogLine::NameWidth).trimmed() + QLatin1Char('|')
                          + It->mid(StampWidth + VTLogLine::NameWidth + 2));
        return Result;
    }

    QTemporaryDir Dir;
    QString In;
    QString Archive;
    QString Out;
    std::unique_ptr<TVTAppLog> Log;
    TVTDataFlow Flow;
    TFilePollingInterface *Poller = nullptr;
    TFakeInterface *Loop = nullptr;
};

TEST_F(FileFlowTest, DroppedFilesPassAParserAndLandInTheExportFolder)
{
    // This test runs on the real one-second timer; the parser's EditMessage upper-cases every
    // message between poller and exporter.
    Load({{1, vtcInboundInterface, vitFilePolling, PollerParams(1), QString(), QStringLiteral("Poller")},
          {2, vtcMsgParser, vitPascalScript, QString(),
           QStringLiteral("procedure EditMessage(var Msg: string);\nbegin\n  Msg := UpperCase(Msg);\nend;"), QString()},
          {3, vtcOutboundInterface, vitFileExport, ExporterParams(), ExporterScript(), QStringLiteral("Exporter")}});
    ASSERT_TRUE(Flow.Start());
    EXPECT_TRUE(QFileInfo(Out).isDir());
    EXPECT_TRUE(QFileInfo(Archive).isDir());

    ASSERT_TRUE(WriteFile(In, QStringLiteral("b.msg"), "second", PastTime(1)));
    // a.msg has the smaller PastTime argument and is taken first, so it becomes id 0 and msg0.txt;
    // b.msg becomes id 1.
    ASSERT_TRUE(WriteFile(In, QStringLiteral("a.msg"), "first\nline", PastTime(0)));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("note.txt"), "not mine", PastTime(0)));
    const QString Second = Out + QStringLiteral("/msg1.txt");
    // msg1.txt is the later of the two exports, so once it exists both files have gone all the way
    // through.
    ASSERT_TRUE(TestUtil::waitUntil([&] { return QFile::exists(Second); }));
    Flow.Stop();

    // The "\n" in the file comes out as "\r\n" and a final line break is added, after UpperCase
    // has run.
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/msg0.txt")), QByteArray("FIRST\r\nLINE\r\n"));
    EXPECT_EQ(ReadBytes(Second), QByteArray("SECOND\r\n"));
    EXPECT_EQ(QDir(Archive).entryList(QDir::Files), QStringList({QStringLiteral("a.msg"), QStringLiteral("b.msg")}));
    // note.txt does not match *.msg, so it is never taken or archived.
    EXPECT_EQ(QDir(In).entryList(QDir::Files), QStringList({QStringLiteral("note.txt")}));
    EXPECT_FALSE(Flow.Processing());

    const QString A = In + QStringLiteral("/a.msg");
    const QStringList Entries = LogEntries();
    const QStringList Expected = {
        QStringLiteral("File polling|scan directory '%1'").arg(In),
        QStringLiteral("File polling|2 file(s) found"),
        QStringLiteral("File polling|new file '%1', id: 0").arg(A),
        QStringLiteral("File polling|file read '%1', id: 0").arg(A),
        QStringLiteral("File polling|file moved '%1/a.msg', id: 0").arg(Archive),
    };
    // Other lines may come before the poller's scan, so the expected block is found by its first
    // line and then compared as one unbroken run.
    const qsizetype First = Entries.indexOf(Expected.first());
    ASSERT_GE(First, 0) << Entries.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Entries.mid(First, Expected.size()), Expected);
    EXPECT_TRUE(Entries.contains(QStringLiteral("File|message sent %1/msg0.txt").arg(Out)));
    EXPECT_TRUE(Entries.contains(QStringLiteral("Relay|message completed , id: 0")));
    EXPECT_TRUE(Entries.contains(QStringLiteral("Relay|message completed , id: 1")));
    // The exporter's "message sent" line must come directly before the flow's completion line for
    // the same message.
    EXPECT_EQ(Entries.indexOf(QStringLiteral("File|message sent %1/msg0.txt").arg(Out)) + 1,
              Entries.indexOf(QStringLiteral("Relay|message completed , id: 0")));
}

TEST_F(FileFlowTest, NoPollWhileAMessageWaitsForItsReply)
{
    // The fake loop task holds message 0 as waiting for its reply, so the flow reports it is
    // processing.
    ASSERT_NO_FATAL_FAILURE(StartLoopFlow(QString(), QString()));
    ASSERT_TRUE(WriteFile(In, QStringLiteral("a.msg"), "request", PastTime(0)));
    Poller->PollTimerTick();
    ASSERT_EQ(Loop->Sent.size(), 1);
    EXPECT_TRUE(Flow.Processing());

    ASSERT_TRUE(WriteFile(In, QStringLiteral("b.msg"), "next", PastTime(1)));
    const qsizetype Before = Log->Log().size();
    Poller->PollTimerTick();
    Poller->PollTimerTick();
    const QStringList Entries = LogEntries();
    // Before counts the lines that existed before the two polls. The difference in size takes
    // exactly the lines those polls added from the end of the oldest-first list.
    EXPECT_EQ(Entries.mid(Entries.size() - (Log->Log().size() - Before)),
              QStringList({QStringLiteral("File polling|waiting for unprocessed file"),
                           QStringLiteral("File polling|waiting for unprocessed file")}));
    EXPECT_TRUE(QFile::exists(In + QStringLiteral("/b.msg")));
    // A poll that waits still leaves the timer running, so polling resumes by itself once the
    // reply arrives.
    EXPECT_TRUE(Poller->TimerEnabled());

    // The reply carries id 0, matching the waiting message; the flow completes and exports it as
    // msg0.txt.
    Loop->Deliver(TVTMessage::Create(0, QStringLiteral("reply")));
    EXPECT_FALSE(Flow.Processing());
    EXPECT_EQ(ReadBytes(Out + QStringLiteral("/msg0.txt")), QByteArray("reply\r\n"));
    Poller->PollTimerTick();
    ASSERT_EQ(Loop->Sent.size(), 2);
    EXPECT_EQ(Loop->Sent[1].Text, QStringLiteral("next\r\n"));
    // b.msg keeps the next number, 1, even though it sat through two polls.
    EXPECT_EQ(Loop->Sent[1].ID, 1);
}

TEST_F(FileFlowTest, ReplyToARenumberedMessageLetsTheNextFileIn)
{
    // The hook sends another number than the reply carries: the pending entry stays unmatched
    // until its time-out, which must not hold the poller back.
    ASSERT_NO_FATAL_FAILURE(StartLoopFlow(
        QStringLiteral("TimeOutSecs=3600"),
        QStringLiteral("procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; "
                       "var SkipSending: Boolean);\nbegin\n  SendMsgId := SendMsgId + 1000;\nend;")));

    for (int I = 0; I < 2; ++I) {
        ASSERT_TRUE(WriteFile(In, QStringLiteral("%1.msg").arg(I), "request", PastTime(0)));
        Poller->PollTimerTick();
        ASSERT_EQ(Loop->Sent.size(), I + 1);
        EXPECT_EQ(Loop->Sent[I].ID, I + 1000);
        EXPECT_TRUE(Flow.Processing());
        Loop->Deliver(TVTMessage::Create(I, QStringLiteral("reply")));
        EXPECT_FALSE(Flow.Processing());
        EXPECT_TRUE(QFile::exists(Out + QStringLiteral("/msg%1.txt").arg(I)));
    }
    // Both renumbered entries are still waiting for their hour-long time-out.
    EXPECT_EQ(Loop->PendingMessageCount(), 2);
}

// A file leaves its folder only when the flow can send its message: nothing piles up in
// memory, archived as taken but never sent, behind a peer that does not read.
TEST_F(FileFlowTest, NoFileIsTakenWhileTheFlowCannotSend)
{
    Load({{1, vtcInboundInterface, vitFilePolling, PollerParams(3600), QString(), QString()},
          {2, vtcOutboundInterface, vitSocketClient, QString(), QString(), QString()}});
    ASSERT_TRUE(Flow.Start());
    Poller = dynamic_cast<TFilePollingInterface *>(Flow.Tasks().at(0));
    // This local Out is the fake sending task; it hides the fixture's export folder path, which
    // this flow does not use.
    auto *Out = dynamic_cast<TSaturableInterface *>(Flow.Tasks().at(1));
    ASSERT_NE(Poller, nullptr);
    ASSERT_NE(Out, nullptr);
    // Every message sent fills the output up.
    Out->OnSend = [Out] { Out->Saturated = true; };
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(WriteFile(In, QStringLiteral("%1.msg").arg(I), QByteArray::number(I), PastTime(I)));

    // The poll stops between files once the flow is saturated.
    Poller->PollTimerTick();
    ASSERT_EQ(Out->Sent.size(), 1);
    EXPECT_EQ(QDir(In).entryList(QDir::Files), QStringList({QStringLiteral("1.msg"), QStringLiteral("2.msg")}));
    // 0.msg was archived when it was sent; 1.msg and 2.msg stayed because the flow was saturated
    // after the first send.
    EXPECT_EQ(QDir(Archive).entryList(QDir::Files), QStringList({QStringLiteral("0.msg")}));

    // While saturated a poll takes nothing.
    const qsizetype Before = Log->Log().size();
    Poller->PollTimerTick();
    EXPECT_EQ(Out->Sent.size(), 1);
    const QStringList Entries = LogEntries();
    EXPECT_EQ(Entries.mid(Entries.size() - (Log->Log().size() - Before)),
              QStringList({QStringLiteral("File polling|waiting for the flow to send what it holds")}));
    EXPECT_TRUE(Poller->TimerEnabled());

    // Each round clears the flag, one file is sent, and OnSend sets the flag again. Round 1
    // therefore sends "1" and round 2 sends "2", with the smaller PastTime argument taken first.
    for (int Drained = 1; Drained < 3; ++Drained) {
        Out->Saturated = false;
        Poller->PollTimerTick();
        ASSERT_EQ(Out->Sent.size(), Drained + 1);
        EXPECT_EQ(Out->Sent.last().Text, QString::number(Drained) + QStringLiteral("\r\n"));
    }
    // All three files have been taken once the output was drained twice.
    EXPECT_TRUE(QDir(In).entryList(QDir::Files).isEmpty());
}

} // namespace
