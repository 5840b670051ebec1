/*
 * Tests TVTDataFlow with flow files written to a temporary folder. Rows of inbound, inline,
 * outbound and script-parser tasks are loaded, started and fed messages through fake interfaces. A
 * TRecorder collects every flow and task event so the tests can check their text and order.
 * Messages enter at index 0 and pass down the task list. Start runs the tasks from the last to the
 * first, and a task that cannot start leaves the ones before it unstarted. Replaced tasks are
 * deleted later through posted events, which tests and TearDown flush explicitly.
 */
#include "TaskTestSupport.h"

#include "support/TestUtil.h"
#include "engine/VTMessageParser.h"
#include "script/Errors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace TaskTest;

namespace {

// Each hook leaves a trace. 'reject' is marked invalid and 'fail' raises in AfterMessageIn.
// Otherwise the id goes up by one and the text gets 'edited ' in front, so id 5 'abc' leaves as id
// 6 'edited abc'.
const QString ParserScript = QStringLiteral(
    "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
    "begin\r\n"
    "  Valid := Msg <> 'reject';\r\n"
    "  if Msg = 'fail' then raise Exception.Create('hook failed');\r\n"
    "end;\r\n"
    "procedure ValidateMessage(Msg: string; var Valid: Boolean);\r\n"
    "begin\r\n"
    "end;\r\n"
    "procedure EditMessageID(var MsgId: Integer);\r\n"
    "begin\r\n"
    "  MsgId := MsgId + 1;\r\n"
    "end;\r\n"
    "procedure EditMessage(var Msg: string);\r\n"
    "begin\r\n"
    "  Msg := 'edited ' + Msg;\r\n"
    "end;\r\n");

// Row helpers for the socket-client interface in the three categories. Tests give ids 1, 2, 3 in
// row order, and the recorder names tasks by index, so id 1 appears as "0".
TTaskRow Inbound(int Id, const QString &Params = QString())
{
    return {Id, vtcInboundInterface, vitSocketClient, Params, QString(), QString()};
}
TTaskRow Loop(int Id, const QString &Params = QString())
{
    return {Id, vtcInlineInterface, vitSocketClient, Params, QString(), QString()};
}
TTaskRow Outbound(int Id, const QString &Params = QString())
{
    return {Id, vtcOutboundInterface, vitSocketClient, Params, QString(), QString()};
}
// An empty script gives an inactive parser.
TTaskRow Parser(int Id, const QString &Script)
{
    return {Id, vtcMsgParser, vitPascalScript, QString(), Script, QString()};
}

class DataFlowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterScriptLibraries();
        // Makes socket-client rows build TFakeInterface objects, which Fake() casts back to.
        RegisterFakeInterface();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Flow.OnFlowEvent = Recorder.FlowHandler();
        Flow.OnTaskEvent = Recorder.TaskHandler();
    }

    // Flushes posted deferred deletions so that tasks replaced by a reload are freed before the
    // next test.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Prepends the flow options row and fails the test if loading fails.
    void Load(const QList<TTaskRow> &Rows, const QString &Name = QStringLiteral("Demo"))
    {
        QList<TTaskRow> All = {DefaultOptionsRow()};
        All.append(Rows);
        ASSERT_TRUE(Flow.Load(Name, WriteFlowFile(Dir.path(), Name, All)));
    }

    // Yields null when the task at Index is not a fake interface, such as a parser.
    TFakeInterface *Fake(int Index) const { return dynamic_cast<TFakeInterface *>(Flow.Tasks().at(Index)); }

    QTemporaryDir Dir;
    // Outlives the flow, whose destruction still reports the stop of its tasks.
    TRecorder Recorder;
    TVTDataFlow Flow;
};

TEST_F(DataFlowTest, MessageTravelsThroughEveryHookToTheLastTask)
{
    Load({Inbound(1), Parser(2, ParserScript), Outbound(3)});
    ASSERT_TRUE(Flow.Start());
    // Tasks start from the last to the first, so the recorder sees index 2, then 1, then 0.
    EXPECT_EQ(Recorder.TaskSources(etStarted), QStringList({"2", "1", "0"}));
    EXPECT_EQ(Flow.FlowState(), tsActive);

    Fake(0)->Deliver(TVTMessage::Create(5, QStringLiteral("abc")));

    // EditMessageID turns id 5 into 6, so EditMessage and the sent message both carry 6.
    EXPECT_EQ(Recorder.TaskInfos(etScriptMethod),
              QStringList({"'AfterMessageIn', id: 5", "'ValidateMessage', 5", "'EditMessageID', id: 5 -> 6",
                           "'EditMessage', id: 6"}));
    ASSERT_EQ(Fake(2)->Sent.size(), 1);
    EXPECT_EQ(Fake(2)->Sent[0].ID, 6);
    EXPECT_EQ(Fake(2)->Sent[0].Text, QStringLiteral("edited abc"));
    // The new-message event has empty info, and completion carries the final id.
    EXPECT_EQ(Recorder.FlowInfos(vleNewMsg), QStringList({""}));
    EXPECT_EQ(Recorder.FlowInfos(vleMsgCompleted), QStringList({", id: 6"}));
    // LastMsgIn keeps the id as it was received, before the parser changed it.
    EXPECT_EQ(Flow.LastMsgIn().ID, 5);
    EXPECT_FALSE(Flow.Processing());
}

// Every event of a flow's life, task and flow events together, in the order they happen.
TEST_F(DataFlowTest, WholeEventSequenceInOrder)
{
    const QString OnStart = QStringLiteral("procedure OnStart;\r\nbegin\r\nend;\r\n");
    // The outbound task appends '!' before sending, so the sent text becomes 'edited abc!'.
    const QString Send = QStringLiteral("procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; "
                                        "var SkipSending: Boolean);\r\nbegin\r\n  SendMsg := SendMsg + '!';\r\nend;\r\n");
    TTaskRow In = Inbound(1);
    In.Script = OnStart;
    TTaskRow Out = Outbound(3);
    Out.Script = OnStart + Send;
    Load({In, Parser(2, ParserScript + OnStart), Out});
    ASSERT_TRUE(Flow.Start());
    Fake(0)->Deliver(TVTMessage::Create(5, QStringLiteral("abc")));
    Flow.Stop();

    QStringList Sequence;
    for (const TEvent &E : Recorder.Events)
        Sequence.append(E.Source + QLatin1Char('|')
                        + (E.Source == QLatin1String("flow") ? DataFlowEventTypeToStr(TVTDataFlowEventType(E.Type))
                                                              : TaskEventTypeToStr(E.Type))
                        + QLatin1Char('|') + E.Info);
    // 'flow||' is the new-message event, whose type prints as nothing. Stop reports the tasks
    // first to last, the reverse of start, and the flow's stop comes last.
    const QStringList Expected = {
        "flow|configuration loaded|",
        "flow|starting tasks|",
        "2|script executed|'OnStart'",
        "2|task started|",
        "1|script executed|'OnStart'",
        "1|task started|",
        "0|script executed|'OnStart'",
        "0|task started|",
        "flow||",
        "1|script executed|'AfterMessageIn', id: 5",
        "1|script executed|'ValidateMessage', 5",
        "1|script executed|'EditMessageID', id: 5 -> 6",
        "1|script executed|'EditMessage', id: 6",
        "2|script executed|'BeforeSendMessage', id: 6",
        "flow|message completed|, id: 6",
        "0|task stopped|",
        "1|task stopped|",
        "2|task stopped|",
        "flow|Vantrel stopped|",
    };
    EXPECT_EQ(Sequence, Expected) << Sequence.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(Fake(2)->Sent.size(), 1);
    EXPECT_EQ(Fake(2)->Sent[0].Text, QStringLiteral("edited abc!"));
}

TEST_F(DataFlowTest, LoadWiresNamesAndConfigName)
{
    // InitScript runs during the load and logs VTConfigName, which must equal the name the flow
    // was loaded under.
    QList<TTaskRow> Rows = {Parser(1, QStringLiteral("procedure InitScript; begin Task.NewLogEntry(VTConfigName); end;"))};
    Rows[0].Name = QStringLiteral("Checker");
    Load(Rows, QStringLiteral("Relay"));
    ASSERT_EQ(Flow.Tasks().size(), 1);
    EXPECT_EQ(Flow.Tasks()[0]->Name(), QStringLiteral("Checker"));
    EXPECT_EQ(Flow.Tasks()[0]->DataFlow(), &Flow);
    EXPECT_EQ(Flow.Tasks()[0]->TaskIndex(), 0);
    EXPECT_EQ(Flow.Name(), QStringLiteral("Relay"));
    EXPECT_EQ(Recorder.TaskInfos(etGeneral), QStringList({"Relay"}));
    EXPECT_EQ(Recorder.FlowInfos(vleLoaded), QStringList({""}));
    EXPECT_TRUE(Flow.Loaded());
}

TEST_F(DataFlowTest, InactiveParserStallsTheStartChain)
{
    // The parser at index 2 has no script and cannot start. Only index 3 starts, the tasks before
    // the parser are never started, and the flow takes the parser's connect error as its state.
    Load({Inbound(1), Loop(2), Parser(3, QString()), Outbound(4)});
    ASSERT_TRUE(Flow.Start());
    EXPECT_EQ(Recorder.TaskSources(etStarted), QStringList({"3"}));
    EXPECT_EQ(Fake(0)->StartCount, 0);
    EXPECT_EQ(Fake(1)->StartCount, 0);
    EXPECT_EQ(Flow.GetTaskState(2), tsConnectError);
    EXPECT_EQ(Flow.FlowState(), tsConnectError);
}

TEST_F(DataFlowTest, ConnectionFailureStopsTheTasksBeforeAndAutoRestartRestartsTheChain)
{
    Load({Inbound(1), Loop(2), Loop(3, QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=10")), Outbound(4)});
    ASSERT_TRUE(Flow.Start());
    for (int I = 0; I < 4; ++I)
        ASSERT_TRUE(Fake(I)->Active());

    // Losing the connection at index 2 stops every task before it, while the task after it stays
    // active.
    Fake(2)->ConnectFails = true;
    Fake(2)->LoseConnection();
    EXPECT_FALSE(Fake(0)->Active());
    EXPECT_FALSE(Fake(1)->Active());
    EXPECT_FALSE(Fake(2)->Active());
    EXPECT_TRUE(Fake(3)->Active());
    EXPECT_EQ(Recorder.TaskSources(etStopped), QStringList({"0", "1"}));

    // With AutoRestart and a 10 ms interval, the chain restarts from the failed task backwards:
    // indices 2, 1, 0 start again, and index 3 only started once.
    Fake(2)->ConnectFails = false;
    ASSERT_TRUE(TestUtil::waitUntil([this] { return Fake(0)->Active(); }));
    EXPECT_TRUE(Fake(1)->Active());
    EXPECT_TRUE(Fake(2)->Active());
    EXPECT_EQ(Recorder.TaskSources(etStarted), QStringList({"3", "2", "1", "0", "2", "1", "0"}));
    EXPECT_EQ(Fake(3)->StartCount, 1);
}

TEST_F(DataFlowTest, StopCancelsTheRestart)
{
    Load({Inbound(1), Loop(2, QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=10")), Outbound(3)});
    ASSERT_TRUE(Flow.Start());
    Fake(1)->LoseConnection();
    ASSERT_TRUE(Fake(1)->Reconnecting());
    // Stop cancels the pending restart. Processing events afterwards proves no restart runs, since
    // StartCount stays 1.
    Flow.Stop();
    EXPECT_FALSE(Fake(1)->Reconnecting());
    QCoreApplication::processEvents();
    EXPECT_EQ(Fake(1)->StartCount, 1);
    EXPECT_FALSE(Flow.Active());
    EXPECT_EQ(Recorder.FlowInfos(vleStopped), QStringList({""}));
}

TEST_F(DataFlowTest, TaskAndFlowStates)
{
    Load({Inbound(1), Loop(2), Outbound(3)});
    // Not active: everything undefined.
    for (int I = -1; I <= 3; ++I)
        EXPECT_EQ(Flow.GetTaskState(I), tsUndefined) << I;
    EXPECT_EQ(Flow.FlowState(), tsUndefined);

    ASSERT_TRUE(Flow.Start());
    EXPECT_EQ(Flow.FlowState(), tsActive);
    // A running task with a send error gives a message error. A stopped task gives a connect error
    // whatever its last error. The flow state follows the task.
    const struct
    {
        bool Running;
        TVTErrorCode Error;
        TVTTaskState State;
    } Cases[] = {
        {true, ecNone, tsActive},
        {true, ecSend, tsMessageError},
        {false, ecNone, tsConnectError},
        {false, ecSend, tsConnectError},
    };
    for (const auto &C : Cases) {
        Fake(1)->Stop();
        if (C.Running)
            Fake(1)->Start();
        Fake(1)->SetLastError(C.Error);
        EXPECT_EQ(Flow.GetTaskState(1), C.State) << C.Running << int(C.Error);
        EXPECT_EQ(Flow.FlowState(), C.State);
    }
    Fake(1)->Start();
    // Index 3 is past the last task and gives tsUndefined.
    EXPECT_EQ(Flow.GetTaskState(3), tsUndefined);
    EXPECT_EQ(Flow.FlowState(), tsActive);
    Flow.Stop();
    EXPECT_EQ(Flow.FlowState(), tsUndefined);
}

TEST_F(DataFlowTest, StartNeedsALoadedFlowWithTasksAndStopOfAnInactiveFlowFiresNothing)
{
    EXPECT_FALSE(Flow.Start());
    EXPECT_FALSE(Flow.Active());
    // Stop on a flow that never started fires no event.
    Flow.Stop();
    EXPECT_TRUE(Recorder.Events.isEmpty());

    Load({Parser(1, QStringLiteral("procedure OnStart; begin end;"))});
    // A task started directly rather than through Start: Stop still stops it and reports the task
    // stop, but fires no flow stop.
    Flow.Tasks()[0]->Start();
    Recorder.Events.clear();
    Flow.Stop();
    EXPECT_EQ(Recorder.TaskInfos(etStopped), QStringList({""}));
    EXPECT_TRUE(Recorder.FlowInfos(vleStopped).isEmpty());

    // After loading an empty flow, Start fails and LastMsgIn stays at id -1.
    Load({});
    EXPECT_FALSE(Flow.Start());
    EXPECT_FALSE(Flow.Active());
    EXPECT_EQ(Flow.LastMsgIn().ID, -1);
}

TEST_F(DataFlowTest, ScriptThatDoesNotCompileLeavesTheFlowUnloaded)
{
    // The second script fails to compile. Load throws scr::SilentAbort, keeps both tasks and the
    // name, reports the error from index 1 and fires no loaded event. The flow stays unloaded and
    // cannot start.
    EXPECT_THROW(Flow.Load(QStringLiteral("Broken"), QStringLiteral(MORVO_TEST_DATA "/SecondScriptBroken.xml")),
                 scr::SilentAbort);
    ASSERT_EQ(Flow.Tasks().size(), 2);
    EXPECT_EQ(Flow.Tasks()[0]->Name(), QStringLiteral("First"));
    EXPECT_EQ(Flow.Tasks()[1]->Name(), QStringLiteral("Second"));
    EXPECT_FALSE(Flow.Loaded());
    EXPECT_EQ(Flow.Name(), QStringLiteral("Broken"));
    EXPECT_TRUE(Recorder.FlowInfos(vleLoaded).isEmpty());
    EXPECT_EQ(Recorder.TaskSources(etError), QStringList({"1"}));
    EXPECT_FALSE(Flow.Start());
}

TEST_F(DataFlowTest, RowWithoutTaskClassFailsTheLoad)
{
    // vitOPCClient has no registered task class, so the error names the row's TASKID, category and
    // type. The parser row before it was already built and is kept.
    const QList<TTaskRow> Rows = {DefaultOptionsRow(), Parser(1, QString()), {2, vtcInlineInterface, vitOPCClient, {}, {}, {}}};
    try {
        Flow.Load(QStringLiteral("Opc"), WriteFlowFile(Dir.path(), QStringLiteral("Opc"), Rows));
        FAIL() << "Load succeeded";
    } catch (const EVTDataFlowError &E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("TASKID 2"))) << E.what();
        EXPECT_TRUE(E.Message().contains(QStringLiteral("category 2"))) << E.what();
        EXPECT_TRUE(E.Message().contains(QStringLiteral("type 7"))) << E.what();
    }
    EXPECT_FALSE(Flow.Loaded());
    EXPECT_EQ(Flow.Tasks().size(), 1);
}

TEST_F(DataFlowTest, OldFileWithoutScriptsOrNames)
{
    // An old file without script or name fields yields tasks with empty names and inactive
    // scripts.
    ASSERT_TRUE(Flow.Load(QStringLiteral("Old"), QStringLiteral(MORVO_TEST_DATA "/OldFlowWithoutScripts.xml")));
    ASSERT_EQ(Flow.Tasks().size(), 2);
    for (const TCustomTask *Task : Flow.Tasks()) {
        EXPECT_TRUE(Task->Name().isEmpty());
        EXPECT_FALSE(Task->ScriptActive());
        EXPECT_EQ(Task->TaskCategory(), vtcMsgParser);
    }
}

TEST_F(DataFlowTest, FlowOptionsRow)
{
    TVTProgressConfig Defaults = Flow.ProgressConfig();
    EXPECT_EQ(Defaults.CycleTime, 120);
    EXPECT_EQ(Defaults.Style, psLastLogEntry);

    // Of two options rows the first wins: style 2, which maps to psCountDown, and cycle time 30.
    const QList<TTaskRow> TwoRows = {{0, vtcFlowOptions, 0, QStringLiteral("ActiveProgressStyle=2\r\nCycleTime=30"), {}, {}},
                                     {0, vtcFlowOptions, 0, QStringLiteral("ActiveProgressStyle=1\r\nCycleTime=99"), {}, {}}};
    ASSERT_TRUE(Flow.Load(QStringLiteral("A"), WriteFlowFile(Dir.path(), QStringLiteral("A"), TwoRows)));
    EXPECT_EQ(Flow.ProgressConfig().Style, psCountDown);
    EXPECT_EQ(Flow.ProgressConfig().CycleTime, 30);

    // A flow without an options row keeps the cycle time of the previous load.
    ASSERT_TRUE(Flow.Load(QStringLiteral("B"), WriteFlowFile(Dir.path(), QStringLiteral("B"), {Parser(1, {})})));
    EXPECT_EQ(Flow.ProgressConfig().CycleTime, 30);

    // A row without ActiveProgressStyle sets the style to psNone instead of keeping the old one.
    const QList<TTaskRow> NoStyle = {{0, vtcFlowOptions, 0, QStringLiteral("CycleTime=45"), {}, {}}};
    ASSERT_TRUE(Flow.Load(QStringLiteral("C"), WriteFlowFile(Dir.path(), QStringLiteral("C"), NoStyle)));
    EXPECT_EQ(Flow.ProgressConfig().Style, psNone);
    EXPECT_EQ(Flow.ProgressConfig().CycleTime, 45);
}

TEST_F(DataFlowTest, OneTaskFlowCompletesAtOnce)
{
    Load({Inbound(1)});
    ASSERT_TRUE(Flow.Start());
    // With a single task, the inbound task is also the last, so the message completes on delivery.
    Fake(0)->Deliver(TVTMessage::Create(7, QStringLiteral("x")));
    EXPECT_EQ(Recorder.FlowInfos(vleNewMsg), QStringList({""}));
    EXPECT_EQ(Recorder.FlowInfos(vleMsgCompleted), QStringList({", id: 7"}));
    EXPECT_FALSE(Flow.Processing());
}

// The busy state ends wherever a message ends, not only when it completes.
TEST_F(DataFlowTest, ProcessingEndsWhenTheMessageEndsAnywhere)
{
    Load({Inbound(1), Parser(2, ParserScript), Outbound(3)});
    ASSERT_TRUE(Flow.Start());
    bool BusyWhileSending = false;
    Fake(2)->OnSend = [&BusyWhileSending, this] { BusyWhileSending = Flow.Processing(); };

    // 'reject' ends at the parser as an invalid message, and the busy state ends there too.
    Fake(0)->Deliver(TVTMessage::Create(1, QStringLiteral("reject")));
    EXPECT_FALSE(Flow.Processing());
    EXPECT_EQ(Recorder.TaskInfos(etInvalidMessage), QStringList({"\"AfterMessageIn\""}));

    Fake(0)->Deliver(TVTMessage::Create(2, QStringLiteral("ok")));
    // Processing is true while the outbound task sends and false once Deliver returns. Id 2
    // completes as 3.
    EXPECT_TRUE(BusyWhileSending);
    EXPECT_FALSE(Flow.Processing());
    EXPECT_EQ(Recorder.FlowInfos(vleMsgCompleted), QStringList({", id: 3"}));
}

TEST_F(DataFlowTest, ProcessingEndsAtAnInactiveParser)
{
    Load({Inbound(1), Parser(2, QString()), Outbound(3)});
    ASSERT_TRUE(Flow.Start());
    // The inactive parser drops the message without a completion event, and the busy state still
    // ends.
    Fake(0)->Deliver(TVTMessage::Create(1, QStringLiteral("x")));
    EXPECT_FALSE(Flow.Processing());
    EXPECT_TRUE(Recorder.FlowInfos(vleMsgCompleted).isEmpty());
}

TEST_F(DataFlowTest, LoopTaskKeepsTheFlowBusyUntilReplyOrTimeOut)
{
    Load({Inbound(1), Loop(2, QStringLiteral("TimeOutSecs=1")), Outbound(3)});
    ASSERT_TRUE(Flow.Start());

    Fake(0)->Deliver(TVTMessage::Create(1, QStringLiteral("request")));
    EXPECT_TRUE(Flow.Processing());
    // The reply delivered on the loop task goes on to the outbound task and ends the busy state.
    Fake(1)->Deliver(TVTMessage::Create(1, QStringLiteral("reply")));
    EXPECT_FALSE(Flow.Processing());
    ASSERT_EQ(Fake(2)->Sent.size(), 1);
    EXPECT_EQ(Fake(2)->Sent[0].Text, QStringLiteral("reply"));

    Fake(0)->Deliver(TVTMessage::Create(2, QStringLiteral("unanswered")));
    EXPECT_TRUE(Flow.Processing());
    // After TimeOutSecs=1 the unanswered request ends the busy state and leaves no pending
    // message.
    EXPECT_TRUE(TestUtil::waitUntil([this] { return !Flow.Processing(); }));
    EXPECT_EQ(Fake(1)->PendingMessageCount(), 0);
}

TEST_F(DataFlowTest, ExceptionInAHandOverLeavesTheFlowConsistentAndReachesTheCaller)
{
    Load({Inbound(1), Parser(2, ParserScript), Outbound(3)});
    ASSERT_TRUE(Flow.Start());
    // The script exception passes out of Deliver, yet the flow is idle and the parser no longer in
    // use. The next message, id 2, therefore completes as 3.
    EXPECT_THROW(Fake(0)->Deliver(TVTMessage::Create(1, QStringLiteral("fail"))), scr::RuntimeError);
    EXPECT_FALSE(Flow.Processing());
    EXPECT_FALSE(Flow.Tasks()[1]->InUse());

    Fake(0)->Deliver(TVTMessage::Create(2, QStringLiteral("next")));
    EXPECT_EQ(Recorder.FlowInfos(vleMsgCompleted), QStringList({", id: 3"}));
}

// Loading again from a hook or an event handler must not free the running task under it.
TEST_F(DataFlowTest, ReloadFromAHookOrAHandlerDefersTheDeletion)
{
    const QString Other = WriteFlowFile(Dir.path(), QStringLiteral("Other"), {DefaultOptionsRow(), Outbound(1)});
    const QString Reload = QStringLiteral(
        "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
        "begin Task.DataFlow.Load('Other', '%1'); Msg := 'after reload'; end;").arg(Other);
    Load({Inbound(1), Parser(2, Reload), Outbound(3)});
    ASSERT_TRUE(Flow.Start());
    QPointer<TCustomTask> OldParser = Flow.Tasks()[1];
    QPointer<TCustomTask> OldInbound = Flow.Tasks()[0];

    Fake(0)->Deliver(TVTMessage::Create(1, QStringLiteral("x")));

    EXPECT_EQ(Flow.Name(), QStringLiteral("Other"));
    ASSERT_EQ(Flow.Tasks().size(), 1);
    EXPECT_FALSE(Flow.Processing());
    EXPECT_TRUE(Fake(0)->Sent.isEmpty());
    ASSERT_FALSE(OldParser.isNull());
    // The old parser is detached from the flow but stays alive until deferred deletions are
    // processed.
    EXPECT_EQ(OldParser->DataFlow(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(OldParser.isNull());
    EXPECT_TRUE(OldInbound.isNull());

    // From the flow's own event handler.
    Load({Inbound(1), Outbound(2)});
    ASSERT_TRUE(Flow.Start());
    // The reload now runs from the flow's new-message handler, while the inbound task is still
    // delivering.
    Flow.OnFlowEvent = [this, Other](TVTDataFlow *, TVTDataFlowEventType Type, const QString &) {
        if (Type == vleNewMsg)
            Flow.Load(QStringLiteral("Other"), Other);
    };
    QPointer<TCustomTask> Sender = Flow.Tasks()[0];
    Fake(0)->Deliver(TVTMessage::Create(2, QStringLiteral("y")));
    EXPECT_FALSE(Sender.isNull());
    EXPECT_EQ(Flow.Tasks().size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Sender.isNull());
}

// Loading another flow stops the running tasks first, still wired, so that each reports its
// stop and names what it leaves, from outside as from a hook of one of them; the flow stays
// as active as it was.
TEST_F(DataFlowTest, LoadingAnotherFlowStopsTheTasksFirst)
{
    const QString Other = WriteFlowFile(Dir.path(), QStringLiteral("Other"), {DefaultOptionsRow(), Outbound(1)});
    const QString Reload = QStringLiteral(
        "procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
        "begin Task.DataFlow.Load('Other', '%1'); end;").arg(Other);
    for (const bool FromHook : {false, true}) {
        SCOPED_TRACE(FromHook ? "from a hook" : "from outside");
        Load({Inbound(1), Parser(2, Reload), Outbound(3)});
        ASSERT_TRUE(Flow.Start());
        Recorder.Events.clear();
        if (FromHook)
            Fake(0)->Deliver(TVTMessage::Create(1, QStringLiteral("x")));
        else
            ASSERT_TRUE(Flow.Load(QStringLiteral("Other"), Other));

        ASSERT_EQ(Flow.Name(), QStringLiteral("Other"));
        // All three old tasks report their stop, first to last, and each one does so before the
        // new flow's loaded event.
        EXPECT_EQ(Recorder.TaskSources(etStopped), QStringList({"0", "1", "2"}));
        const auto Loaded = std::find_if(Recorder.Events.cbegin(), Recorder.Events.cend(), [](const TEvent &E) {
            return E.Source == QLatin1String("flow") && E.Type == vleLoaded;
        });
        ASSERT_NE(Loaded, Recorder.Events.cend());
        EXPECT_TRUE(std::none_of(Loaded, Recorder.Events.cend(), [](const TEvent &E) {
            return E.Source != QLatin1String("flow") && E.Type == etStopped;
        }))
            << "stopped before the new tasks were loaded";
        // The flow stays active and fires no flow stop.
        EXPECT_TRUE(Flow.Active());
        EXPECT_TRUE(Recorder.FlowInfos(vleStopped).isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Flow.Stop();
    }
}

TEST_F(DataFlowTest, ScriptsSeeTheFlow)
{
    // The script reads the flow through Task.DataFlow: its name, the task count, the first task's
    // description and the default cycle time of 120.
    Load({Parser(1, QStringLiteral(
                        "procedure OnStart;\r\n"
                        "begin\r\n"
                        "  Task.NewLogEntry(Task.DataFlow.Name + ' ' + IntToStr(Task.DataFlow.Tasks.Count) + ' '\r\n"
                        "    + Task.DataFlow.Tasks[0].Description + ' ' + IntToStr(Task.DataFlow.ProgressConfig.CycleTime));\r\n"
                        "end;"))},
         QStringLiteral("Seen"));
    ASSERT_TRUE(Flow.Start());
    EXPECT_EQ(Recorder.TaskInfos(etGeneral), QStringList({"Seen 1 Script task [1] 120"}));
}

} // namespace
