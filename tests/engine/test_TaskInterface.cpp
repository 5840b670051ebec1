/*
 * Tests what an interface task adds, using TFakeInterface: sending by category, the list of
 * pending messages awaiting replies, the BeforeSendMessage and AfterReceiveMessage hooks, expiry
 * of pending entries after TimeOutSecs, and restarting after a lost connection. Deliver plays an
 * incoming message and Sent records what went out. SetUp wires the event recorder and the Passed
 * list before each test, and timer-driven tests wait with TestUtil::waitUntil.
 */
#include "TaskTestSupport.h"

#include "support/TestUtil.h"
#include "base/OrvDateTime.h"
#include "engine/VTExceptionHook.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace TaskTest;

namespace {

class TaskInterfaceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterScriptLibraries(); }

    void SetUp() override
    {
        Task.OnTaskEvent = Recorder.TaskHandler();
        Task.OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Passed.append(Msg); };
    }

    // LastIn is counted in days, so seconds are divided by 86400: an age of 61 seconds sets LastIn
    // about 0.000706 before Now().
    static TVTMessage Aged(int Id, double Seconds)
    {
        TVTMessage Msg = TVTMessage::Create(Id, QStringLiteral("m%1").arg(Id));
        Msg.LastIn = Now() - Seconds / 86400.0;
        return Msg;
    }

    TRecorder Recorder;
    QList<TVTMessage> Passed;
    TFakeInterface Task;
};

// A loop task sends the request and keeps it pending; only the reply with the same id removes it,
// and the reply, not the request, is passed on.
TEST_F(TaskInterfaceTest, LoopTaskKeepsTheMessageUntilItsReply)
{
    Task.SetTaskCategory(vtcInlineInterface);
    Task.ProcessMessage(TVTMessage::Create(5, QStringLiteral("request")));

    ASSERT_EQ(Task.Sent.size(), 1);
    EXPECT_EQ(Task.PendingMessageCount(), 1);
    EXPECT_TRUE(Task.AwaitsReply());
    EXPECT_TRUE(Passed.isEmpty());

    Task.Deliver(TVTMessage::Create(5, QStringLiteral("reply")));
    EXPECT_EQ(Task.PendingMessageCount(), 0);
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("reply"));

    // A reply that matches nothing removes nothing and is passed on all the same.
    Task.Deliver(TVTMessage::Create(77, QStringLiteral("stray")));
    EXPECT_EQ(Passed.size(), 2);
}

// An outbound task passes the message on at once and keeps nothing; an inbound one keeps it
// pending and passes nothing yet.
TEST_F(TaskInterfaceTest, OutboundTaskPassesOnAtOnceAndInboundTaskActsLikeALoop)
{
    Task.SetTaskCategory(vtcOutboundInterface);
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("x")));
    EXPECT_EQ(Task.Sent.size(), 1);
    EXPECT_EQ(Task.PendingMessageCount(), 0);
    EXPECT_EQ(Passed.size(), 1);

    Task.SetTaskCategory(vtcInboundInterface);
    Task.ProcessMessage(TVTMessage::Create(2, QStringLiteral("test")));
    EXPECT_EQ(Task.Sent.size(), 2);
    EXPECT_EQ(Task.PendingMessageCount(), 1);
    EXPECT_EQ(Passed.size(), 1);
}

TEST_F(TaskInterfaceTest, BeforeSendMessageChangesOnlyWhatIsSentAndKept)
{
    // Every message is renumbered by 100 and prefixed, and the text "skip" sets SkipSending.
    Task.SetScriptText(QStringLiteral(
        "procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; var SkipSending: Boolean);\n"
        "begin\n"
        "  SkipSending := SendMsg = 'skip';\n"
        "  SendMsgId := SendMsgId + 100; SendMsg := 'sent ' + SendMsg;\n"
        "end;"));
    Task.SetTaskCategory(vtcOutboundInterface);
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("a")));
    Task.ProcessMessage(TVTMessage::Create(2, QStringLiteral("skip")));
    Task.SetTaskCategory(vtcInlineInterface);
    Task.ProcessMessage(TVTMessage::Create(3, QStringLiteral("b")));
    Task.ProcessMessage(TVTMessage::Create(4, QStringLiteral("skip")));

    // Only messages 1 and 3 are sent; the loop task keeps the changed copy as pending, id 103 with
    // text "sent b".
    ASSERT_EQ(Task.Sent.size(), 2);
    EXPECT_EQ(Task.Sent[0].ID, 101);
    EXPECT_EQ(Task.Sent[0].Text, QStringLiteral("sent a"));
    EXPECT_EQ(Task.Sent[1].ID, 103);
    ASSERT_EQ(Task.PendingMessageCount(), 1);
    EXPECT_EQ(Task.GetPendingMessage(0).ID, 103);
    EXPECT_EQ(Task.GetPendingMessage(0).Text, QStringLiteral("sent b"));

    // The outbound message travels on as it was; skipped ones pass unchanged and unsent.
    ASSERT_EQ(Passed.size(), 3);
    EXPECT_EQ(Passed[0].ID, 1);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("a"));
    EXPECT_EQ(Passed[1].ID, 2);
    EXPECT_EQ(Passed[1].Text, QStringLiteral("skip"));
    // The skipped loop message 4 is passed on at once instead of being kept pending.
    EXPECT_EQ(Passed[2].ID, 4);
    // The script-method event shows the id change made by the hook.
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod).first(), QStringLiteral("'BeforeSendMessage', id: 1 -> 101"));
}

// A rejected message raises one etInvalidMessage event naming the hook and is not passed on.
TEST_F(TaskInterfaceTest, AfterReceiveMessageRejectsWithTheNameInSingleQuotes)
{
    Task.SetScriptText(QStringLiteral(
        "procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean);\n"
        "begin Valid := Msg <> 'bad'; end;"));
    Task.Deliver(TVTMessage::Create(1, QStringLiteral("bad")));
    Task.Deliver(TVTMessage::Create(2, QStringLiteral("good")));
    EXPECT_EQ(Recorder.TaskInfos(etInvalidMessage), QStringList({"'AfterReceiveMessage'"}));
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 2);
}

TEST_F(TaskInterfaceTest, ScriptsReachTheInterfaceMembersOfTask)
{
    Task.SetTaskCategory(vtcInlineInterface);
    Task.ProcessMessage(TVTMessage::Create(3, QStringLiteral("waiting")));
    Task.SetScriptText(QStringLiteral(
        "procedure InitScript;\n"
        "var M: TVTMessage;\n"
        "begin\n"
        "  Task.TimeOutSecs := 5;\n"
        "  if Task.FindPendingMessage(3, M) then\n"
        "    Task.NewLogEntry(IntToStr(Task.PendingMessageCount) + ' ' + M.Text + ' ' + Task.PendingMessages[0].Text);\n"
        "end;"));
    // No start was made: the setter ran the script at once, and TimeOutSecs takes the value the
    // script assigned.
    EXPECT_EQ(Task.TimeOutSecs(), 5);
    EXPECT_EQ(Recorder.TaskInfos(etGeneral).last(), QStringLiteral("1 waiting waiting"));
}

// The log line holds the id, a timestamp of the form yyyymmdd hh:mm:ss.zzz and the text cut to 20
// characters plus "...", so 26 letters end at "t...".
TEST_F(TaskInterfaceTest, AddPendingMsgIsReported)
{
    Task.SetTaskCategory(vtcInlineInterface);
    Task.ProcessMessage(TVTMessage::Create(42, QStringLiteral("abcdefghijklmnopqrstuvwxyz")));
    const QStringList Lines = Recorder.TaskInfos(etGeneral);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^AddPendingMsg 42 \\d{8} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} abcdefghijklmnopqrst\\.\\.\\.$"))
                    .match(Lines[0])
                    .hasMatch())
        << Lines[0].toStdString();
}

// With the default limit of 60 seconds, the entries aged 61 and 70 seconds go when any reply
// arrives, even one whose id 9 matches nothing, and the entries aged 10 and 0 seconds stay in
// their order.
TEST_F(TaskInterfaceTest, ExpiredEntriesGoAtTheNextReplyYoungerOnesKeepTheirOrder)
{
    Task.AddPending(Aged(1, 61));
    Task.AddPending(Aged(2, 10));
    Task.AddPending(Aged(3, 70));
    Task.AddPending(Aged(4, 0));
    Task.Deliver(TVTMessage::Create(9, QString()));
    ASSERT_EQ(Task.PendingMessageCount(), 2);
    EXPECT_EQ(Task.GetPendingMessage(0).ID, 2);
    EXPECT_EQ(Task.GetPendingMessage(1).ID, 4);
}

TEST_F(TaskInterfaceTest, ExpiredEntriesAlsoGoOnATimerWhenNoReplyComes)
{
    // A one-second limit lets the timer, not a reply, remove the entry within waitUntil's time.
    Task.SetParamText(QStringLiteral("TimeOutSecs=1"));
    EXPECT_EQ(Task.TimeOutSecs(), 1);
    Task.SetTaskCategory(vtcInlineInterface);
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("x")));
    ASSERT_EQ(Task.PendingMessageCount(), 1);
    EXPECT_TRUE(TestUtil::waitUntil([this] { return Task.PendingMessageCount() == 0; }));
}

// Stop removes only the expired entry, aged 61 seconds, and keeps the one aged 1 second.
TEST_F(TaskInterfaceTest, StopKeepsYoungEntries)
{
    Task.AddPending(Aged(1, 61));
    Task.AddPending(Aged(2, 1));
    Task.Stop();
    ASSERT_EQ(Task.PendingMessageCount(), 1);
    EXPECT_EQ(Task.GetPendingMessage(0).ID, 2);
}

// A lookup of id 5 returns the first entry added with that id. A miss resets Found to id -1 with
// empty text, and a bad index or a task that has received nothing also yields id -1.
TEST_F(TaskInterfaceTest, PendingLookups)
{
    Task.AddPending(Aged(7, 1));
    TVTMessage Older = Aged(5, 2);
    Older.Text = QStringLiteral("older");
    Task.AddPending(Older);
    Task.AddPending(Aged(5, 1));

    TVTMessage Found;
    EXPECT_TRUE(Task.FindPendingMessage(5, Found));
    EXPECT_EQ(Found.Text, QStringLiteral("older"));
    EXPECT_FALSE(Task.FindPendingMessage(6, Found));
    EXPECT_EQ(Found.ID, -1);
    EXPECT_TRUE(Found.Text.isEmpty());
    EXPECT_EQ(Task.GetPendingMessage(-1).ID, -1);
    EXPECT_EQ(Task.GetPendingMessage(3).ID, -1);
    EXPECT_EQ(Task.LastMsgIn().ID, -1);
}

// The cases run in order on one task. A missing or unreadable number keeps the value it had
// before, so "abc" keeps 250 and "x" keeps 5, while a missing AutoRestart reads as false.
TEST_F(TaskInterfaceTest, ParametersOfReconnection)
{
    const struct
    {
        const char *Params;
        bool AutoReconnect;
        int Interval;
        int TimeOut;
    } Cases[] = {
        {"AutoRestart=1\r\nRestartIntervalMS=250", true, 250, 60},
        {"AutoRestart=Yes\r\nRestartIntervalMS=abc\r\nTimeOutSecs=5", true, 250, 5},
        {"RestartIntervalMS=0\r\nTimeOutSecs=x", false, 0, 5},
        {"AutoRestart=no", false, 0, 5},
    };
    for (const auto &C : Cases) {
        Task.SetParamText(QString::fromLatin1(C.Params));
        EXPECT_EQ(Task.AutoReconnect(), C.AutoReconnect) << C.Params;
        EXPECT_EQ(Task.RestartIntervalMS(), C.Interval) << C.Params;
        EXPECT_EQ(Task.TimeOutSecs(), C.TimeOut) << C.Params;
    }
}

// The lost connection calls OnConnectionFailure once, with etDisconnected and empty info. The
// timer keeps calling start while ConnectFails is set, at least twice more here, and stops
// retrying once the task runs.
TEST_F(TaskInterfaceTest, ReconnectTimerRestartsUntilTheTaskRuns)
{
    int Failures = 0;
    Task.OnConnectionFailure = [&Failures](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
        EXPECT_EQ(Type, etDisconnected);
        EXPECT_TRUE(Info.isEmpty());
        ++Failures;
    };
    Task.SetParamText(QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=10"));
    Task.Start();
    ASSERT_TRUE(Task.Active());
    Task.ConnectFails = true;
    Task.LoseConnection();
    EXPECT_EQ(Failures, 1);
    EXPECT_TRUE(Task.Reconnecting());
    ASSERT_TRUE(TestUtil::waitUntil([this] { return Task.StartCount >= 3; }));
    Task.ConnectFails = false;
    ASSERT_TRUE(TestUtil::waitUntil([this] { return Task.Active(); }));
    EXPECT_FALSE(Task.Reconnecting());
}

TEST_F(TaskInterfaceTest, StartThatThrowsInATickReachesTheHandlerAndTheTimerTriesAgain)
{
    QStringList Caught;
    // The handler captures Caught by reference, so it is removed before the asserts can leave the
    // test.
    VTExceptionHook::SetHandler([&Caught](const std::exception_ptr &E) { Caught.append(VTExceptionHook::ExceptionMessage(E)); });
    Task.SetParamText(QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=10"));
    Task.Start();
    Task.ThrowOnStart = true;
    Task.LoseConnection();
    // An exception thrown by a start inside a timer tick reaches the handler instead of the event
    // loop, and a second catch shows that the timer tried again.
    const bool TriedAgain = TestUtil::waitUntil([&Caught] { return Caught.size() >= 2; });
    VTExceptionHook::SetHandler(nullptr);
    ASSERT_TRUE(TriedAgain);
    EXPECT_EQ(Caught.first(), QStringLiteral("cannot open the socket"));
    EXPECT_TRUE(Task.Reconnecting());
    // Stops the retries before the fixture's task is destroyed.
    Task.Stop();
}

TEST_F(TaskInterfaceTest, NoRestartWithoutAutoRestartOrWithIntervalZero)
{
    // A restart needs AutoRestart on and an interval above zero; each case starts and loses the
    // connection on the same task.
    for (const char *Params : {"AutoRestart=No\r\nRestartIntervalMS=10", "AutoRestart=Yes\r\nRestartIntervalMS=0",
                               "AutoRestart=Yes\r\nRestartIntervalMS=-5"}) {
        Task.SetParamText(QString::fromLatin1(Params));
        Task.Start();
        Task.LoseConnection();
        EXPECT_FALSE(Task.Reconnecting()) << Params;
    }
}

TEST_F(TaskInterfaceTest, StopEndsTheReconnectAttempts)
{
    Task.SetParamText(QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=10"));
    Task.Start();
    Task.LoseConnection();
    ASSERT_TRUE(Task.Reconnecting());
    Task.Stop();
    EXPECT_FALSE(Task.Reconnecting());
    const int Starts = Task.StartCount;
    // Runs any queued timer events; an unchanged StartCount shows that no start happened after
    // Stop.
    QCoreApplication::processEvents();
    EXPECT_EQ(Task.StartCount, Starts);
    EXPECT_FALSE(Task.Active());
}

} // namespace
