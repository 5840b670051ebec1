/*
 * Tests of the AK LAN server and client tasks run against a fake connection object instead of a
 * network. TTestable overrides the task's connection finder so that it hands out a TFakeSCom. The
 * fake writes each call it receives into a string log, and the test raises its signals (status,
 * requests, replies, messages) by hand. Wire attaches the recorder and counters to a task, and
 * Connect starts the task and emits a connected status. Each test then compares the fake's call
 * log, the recorded task events and the messages handed on with what it expects.
 */
#include "InterfaceTestSupport.h"

#include "aklan/AklanError.h"
#include "engine/LossLineSupport.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTLossLines.h"
#include "engine/VTScripter.h"
#include "engine/interfaces/VTIntAklan.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace TaskTest;

namespace {

// A connection object that records every call and lets the test raise its events.
class TFakeSCom : public IAklanSCom
{
public:
    // Records the call first and then throws if OpenError is set. This lets a test make Start fail
    // after the connection object has already been obtained.
    void Open() override
    {
        Calls.append(QStringLiteral("Open"));
        if (!OpenError.isEmpty())
            throw EAklanError(OpenError);
    }
    // The call is logged before the throw, so a failing Close still appears in Calls.
    void Close() override
    {
        Calls.append(QStringLiteral("Close"));
        if (CloseThrows)
            throw EAklanError(QStringLiteral("close failed"));
    }
    // Logs all six arguments in order. The tests read the wire Id from this line (for example
    // 40000 arrives here as -25536), along with the spool flag and time-out taken from the
    // parameters.
    void SendDataRequest(const QString &Ch, const QString &V, const QString &D, qint16 Id, qint32 Spool,
                         qint32 TimeOut) override
    {
        Calls.append(QStringLiteral("SendDataRequest(%1,%2,%3,%4,%5,%6)").arg(Ch, V, D).arg(Id).arg(Spool).arg(TimeOut));
    }
    void SendMessage(const QString &Ch, const QString &V, const QString &D, qint16 Id, qint32 Spool,
                     qint32 TimeOut) override
    {
        Calls.append(QStringLiteral("SendMessage(%1,%2,%3,%4,%5,%6)").arg(Ch, V, D).arg(Id).arg(Spool).arg(TimeOut));
    }
    // The throw comes before the logging, so a failed reply leaves no SendDataReply entry in
    // Calls.
    void SendDataReply(const QString &Ch, const QString &V, const QString &D, qint16 Id) override
    {
        if (ReplyThrows)
            throw EAklanError(QStringLiteral("spool full"));
        Calls.append(QStringLiteral("SendDataReply(%1,%2,%3,%4)").arg(Ch, V, D).arg(Id));
    }
    void SendMessageReply(const QString &Ch, const QString &V, const QString &D, qint16 Id) override
    {
        Calls.append(QStringLiteral("SendMessageReply(%1,%2,%3,%4)").arg(Ch, V, D).arg(Id));
    }
    // Tests set Spool to 3 so that a server stop shows up as DeleteSpool(3). This confirms the
    // count passed is the one spoolCount reports.
    void DeleteSpool(qint32 Count) override { Calls.append(QStringLiteral("DeleteSpool(%1)").arg(Count)); }
    // The tests expect the pause to be logged as PauseReading(1).
    void PauseReading(bool Paused) override { Calls.append(QStringLiteral("PauseReading(%1)").arg(Paused)); }
    // The drain hooks do nothing here: there is no descriptor, nothing is waiting to be written,
    // and a step calls nothing back.
    int DrainDescriptor() const override { return -1; }
    bool DrainWriting() const override { return false; }
    void DrainStep(const std::function<void(int, qint16)> &) override {}
    QString connectionName() const override { return QStringLiteral("Fake"); }
    QString iniFile() const override { return QString(); }
    QString connectionStateString() const override { return QString(); }
    // Tests set State before emitting a status, so that what the task reads back agrees with the
    // status it was told.
    qint32 connectionState() const override { return State; }
    qint32 spoolCount() const override { return Spool; }

    // Entries appear in call order, and tests compare them whole or by their last entry.
    QStringList Calls;
    qint32 State = csClosed;
    qint32 Spool = 0;
    QString OpenError;
    bool CloseThrows = false;
    // When set, SendDataReply throws an EAklanError with the message "spool full".
    bool ReplyThrows = false;
};

// A task whose finder hands out the fake.
template <class T>
class TTestable : public T
{
public:
    // The test keeps this reference. After a Stop, a use_count of 2 (a local copy plus this
    // member) or 1 (this member alone) shows that the task has released the copy it obtained.
    std::shared_ptr<TFakeSCom> Fake = std::make_shared<TFakeSCom>();
    // Counts every finder call, including ones that throw.
    int Obtained = 0;
    QString FinderError;

protected:
    // Each successful call hands back the same fake object. Because of that, Obtained is the only
    // way to tell whether a Start fetched the connection again.
    std::shared_ptr<IAklanSCom> GetAklanConnection() override
    {
        ++Obtained;
        if (!FinderError.isEmpty())
            throw EAklanError(FinderError);
        return Fake;
    }
};

using TServer = TTestable<TAklanServerInterface>;
using TClient = TTestable<TAklanClientInterface>;

// Parameters of a task on channel CH; the ini file is one that exists.
QString common()
{
    // IniFile names the running test program itself, so the file exists and no "not found" error
    // is raised. VCodeOut DO differs from VCodeIn DT, which lets the tests see which code each
    // call used.
    return QStringLiteral("Channel=CH\r\nConnectionName=Conn1\r\nSpoolFlag=2\r\nTimeOut=10\r\nVCodeIn=DT\r\nVCodeOut=DO\r\n"
                          "IniFile=")
           + QCoreApplication::applicationFilePath() + QStringLiteral("\r\n");
}

class AklanTaskTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }
    // Clears the exception handler installed by the handler test, so no later test reports into a
    // list that no longer exists.
    void TearDown() override { VTExceptionHook::SetHandler({}); }

    // OnTaskEvent is attached before SetParamText because parameter parsing can itself raise
    // events, such as the missing ini file error. That error is only recorded because the handler
    // is already in place.
    template <class T>
    T &Wire(T &Task, TVTTaskCategory Category, const QString &Params)
    {
        Task.SetTaskCategory(Category);
        Task.OnTaskEvent = Recorder.TaskHandler();
        Task.SetParamText(Params);
        Task.OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Passed.append(Msg); };
        Task.OnStarted = [this](TCustomTask *, const QString &) { ++Started; };
        Task.OnConnectionFailure = [this](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
        return Task;
    }
    // Starts the task and lets the fake report it connected.
    template <class T>
    void Connect(T &Task, qint32 State = IAklanSCom::csConnected)
    {
        // Start only calls Open. The task counts as started once the status arrives, and State is
        // set first so connectionState agrees with that status.
        Task.Start();
        Task.Fake->State = State;
        emit Task.Fake->OnStatus(State, 0, QStringLiteral("up"));
    }
    QStringList Infos(TVTTaskEventType Type) const { return Recorder.TaskInfos(Type); }

    TRecorder Recorder;
    // Messages the task hands on through OnMessageProcessed. Started and Failures count the task's
    // started and connection-failure callbacks.
    QList<TVTMessage> Passed;
    int Started = 0;
    int Failures = 0;
};

TEST_F(AklanTaskTest, TemplatesAndDescription)
{
    const QString CommonLines = QStringLiteral(
        "AutoRestart=Yes\r\nRestartIntervalMS=5000\r\nTimeOutSecs=60\r\n"
        "Channel=\r\nConnectionName=\r\nIniFile=")
        + QCoreApplication::applicationDirPath() + QStringLiteral("/AklanSample.ini\r\nServerType=AKLANS\r\nSpoolFlag=0\r\n"
        "TimeOut=10\r\nVCodeIn=DT\r\nVCodeOut=DT\r\n");
    // Both empty parameter sets share the common lines. The client adds MaxPendingTimeSec and
    // StatusAsReply; the server adds ClearSpoolAfterStop.
    EXPECT_EQ(GetTaskEmptyParams(vitAklanClient), CommonLines + QStringLiteral("MaxPendingTimeSec=10\r\nStatusAsReply=No\r\n"));
    EXPECT_EQ(GetTaskEmptyParams(vitAklanServer), CommonLines + QStringLiteral("ClearSpoolAfterStop=Yes\r\n"));
    const QString ReplySkeleton = QStringLiteral("{procedure AfterMessageReplyReceived(Msg: string);\r\nbegin\r\n\r\nend;}\r\n\r\n");
    EXPECT_EQ(GetTaskEmptyScript(vitAklanClient), TCustomInterface::EmptyScript() + ReplySkeleton);
    EXPECT_EQ(GetTaskEmptyScript(vitAklanServer),
              TCustomInterface::EmptyScript() + ReplySkeleton
                  + QStringLiteral("{procedure AfterDataRequestReceived(var MsgId: Integer; var Msg: string; var Valid: "
                                   "Boolean);\r\nbegin\r\n\r\nend;}\r\n\r\n"));

    std::unique_ptr<TCustomTask> Server(CreateTask(vtcInboundInterface, vitAklanServer, common()));
    ASSERT_TRUE(dynamic_cast<TAklanServerInterface *>(Server.get()));
    EXPECT_EQ(Server->Description(), QStringLiteral("Aklan server (Conn1)"));
    EXPECT_FALSE(Server->Active());
    // With only SpoolFlag given, the connection name is empty, so the description ends in "()".
    std::unique_ptr<TCustomTask> Client(CreateTask(vtcOutboundInterface, vitAklanClient, QStringLiteral("SpoolFlag=0")));
    ASSERT_TRUE(dynamic_cast<TAklanClientInterface *>(Client.get()));
    EXPECT_EQ(Client->Description(), QStringLiteral("Aklan client ()"));
}

TEST_F(AklanTaskTest, ParametersWithTheirLegacyKeysAndDefaults)
{
    struct TCase
    {
        const char *Params;
        int TimeOut;
        quint32 SpoolFlag;
        bool ServerClearsSpool;
    };
    // The cases show these parameter rules. An empty or non-numeric TimeOut falls back to 10, and
    // TimeOut_Data is read only when TimeOut is absent. A "$" value is hexadecimal. Keys match in
    // any case, and a number's leading space is dropped. ClearSpoolAfterStop defaults to Yes,
    // outranks Spool_Delete, and Spool_Delete 0 or 1 decides when it is absent.
    const TCase Cases[] = {
        {"SpoolFlag=3\r\nTimeOut=", 10, 3, true},
        {"SpoolFlag=3\r\nTimeOut=x\r\nTimeOut_Data=7", 10, 3, true},
        {"Spool_Data=$FFFFFFFF\r\nTimeOut_Data=7", 7, 4294967295u, true},
        {"spoolflag= 5\r\ntimeout=20\r\nClearSpoolAfterStop=No\r\nSpool_Delete=Yes", 20, 5, false},
        {"SpoolFlag=0\r\nSpool_Delete=0", 10, 0, false},
        {"SpoolFlag=0\r\nSpool_Delete=1", 10, 0, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Params);
        TServer Server;
        Server.SetParamText(QString::fromLatin1(C.Params));
        EXPECT_EQ(Server.TimeOut(), C.TimeOut);
        EXPECT_EQ(Server.SpoolFlag(), C.SpoolFlag);
        EXPECT_EQ(Server.ClearSpoolAfterStop(), C.ServerClearsSpool);
        TClient Client;
        Client.SetParamText(QString::fromLatin1(C.Params));
        // A client never clears its spool at stop, whatever the keys say.
        EXPECT_FALSE(Client.ClearSpoolAfterStop());
    }
    // SpoolFlag is required and must be a whole number. Without it, or with a non-number, parsing
    // throws, even when Spool_Data is present.
    for (const char *Bad : {"", "TimeOut=5", "SpoolFlag=", "SpoolFlag=x\r\nSpool_Data=1", "Spool_Data=1.5"}) {
        SCOPED_TRACE(Bad);
        TClient Client;
        EXPECT_THROW(Client.SetParamText(QString::fromLatin1(Bad)), Exception);
    }
    TClient Client;
    Client.SetParamText(QStringLiteral("SpoolFlag=0\r\nStatusAsReply=Yes\r\nVCodeOut=V\r\nChannel= C "));
    EXPECT_TRUE(Client.StatusAsReply());
    EXPECT_EQ(Client.VCode(), QStringLiteral("V"));
    // Unlike the number read from " 5", the channel keeps its surrounding spaces.
    EXPECT_EQ(Client.Channel(), QStringLiteral(" C "));
}

TEST_F(AklanTaskTest, AMissingIniFileIsReportedAndTheParametersStillTaken)
{
    QTemporaryDir Dir;
    const QString Present = Dir.filePath(QStringLiteral("a.ini"));
    QFile File(Present);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // Creates an empty file; its existence is enough to avoid the error.
    File.close();
    TServer Server;
    Wire(Server, vtcInboundInterface, QStringLiteral("SpoolFlag=1\r\nIniFile=") + Present);
    EXPECT_TRUE(Infos(etError).isEmpty());

    const QString Missing = Dir.filePath(QStringLiteral("it's.ini"));
    Wire(Server, vtcInboundInterface, QStringLiteral("SpoolFlag=4\r\nIniFile=") + Missing);
    // The error quotes the name with its apostrophe doubled. SpoolFlag 4 is still taken even
    // though the file is missing.
    EXPECT_EQ(Infos(etError), QStringList({QStringLiteral("Ini file '") + Dir.filePath(QStringLiteral("it''s.ini"))
                                           + QStringLiteral("' not found.")}));
    EXPECT_EQ(Server.SpoolFlag(), 4u);

    // The Windows path of flow files written there stands for the file beside the program.
    Wire(Server, vtcInboundInterface, QStringLiteral("SpoolFlag=1\r\nIniFile=C:\\Ident\\AklanSample.ini"));
    // Any path with a Windows drive is reduced to its file name under the program's directory, and
    // that is the path reported as missing.
    EXPECT_EQ(Infos(etError).last(), QStringLiteral("Ini file '") + QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/AklanSample.ini' not found."));
}

TEST_F(AklanTaskTest, StatusReportsStartTheTaskOrRaiseConnectionFailures)
{
    TClient Task;
    Wire(Task, vtcOutboundInterface, common() + QStringLiteral("AutoRestart=No"));
    Task.Start();
    EXPECT_EQ(Task.Fake->Calls, QStringList({QStringLiteral("Open")}));
    EXPECT_EQ(Started, 0) << "Start alone never reports the task started";

    struct TStep
    {
        bool Ext;
        int Status;
        int Started;
        int Failures;
    };
    // Each step gives the status kind, the status value, and the expected started and failure
    // counts. A plain status of 4 starts the task unless it is already active (4 after 5 does not
    // happen here, and 5 after 4 adds nothing). Any other plain status counts as a failure each
    // time, even when repeated (2, then 2 again). Extended statuses can start the task but never
    // count as failures.
    const TStep Steps[] = {
        {false, 1, 0, 1}, {false, 4, 1, 1}, {false, 5, 1, 1}, {false, 3, 1, 2}, {false, 4, 2, 2},
        {false, 0, 2, 3}, {true, 0, 2, 3},  {true, 4, 3, 3},  {true, 5, 3, 3},  {true, 2, 3, 3},
        {false, 2, 3, 4}, {false, 2, 3, 5},
    };
    for (const TStep &S : Steps) {
        SCOPED_TRACE(testing::Message() << (S.Ext ? "ext " : "") << S.Status);
        Task.Fake->State = S.Status;
        if (S.Ext)
            emit Task.Fake->OnExtStatus(S.Status, 0, QStringLiteral("e"));
        else
            emit Task.Fake->OnStatus(S.Status, 0, QStringLiteral("s"));
        EXPECT_EQ(Started, S.Started);
        EXPECT_EQ(Failures, S.Failures);
        EXPECT_EQ(Task.CurrentStatus(), S.Status);
        // Only statuses 4 and 5 make the task active. CurrentStatus follows both plain and
        // extended reports.
        EXPECT_EQ(Task.Active(), S.Status == 4 || S.Status == 5);
    }
    const QStringList Log = Infos(etGeneral);
    EXPECT_EQ(Log.first(), QStringLiteral("status 1 (s)"));
    // Plain and extended statuses are logged with different prefixes; the detail text follows in
    // brackets.
    EXPECT_TRUE(Log.contains(QStringLiteral("ext. status 0 (e)")));
}

TEST_F(AklanTaskTest, StopDiscardsTheSpoolOfAConnectedServerClosesAndReleases)
{
    struct TCase
    {
        bool Server;
        int State;
        QStringList Calls;
    };
    // A server connected in state 4 or 5 deletes as many spool entries as spoolCount reports and
    // then closes. A connected client only closes. In any other state the connection is left
    // without a Close. In every case the task drops its reference.
    const QList<TCase> Cases = {
        {true, 4, {QStringLiteral("Open"), QStringLiteral("DeleteSpool(3)"), QStringLiteral("Close")}},
        {true, 5, {QStringLiteral("Open"), QStringLiteral("DeleteSpool(3)"), QStringLiteral("Close")}},
        {false, 4, {QStringLiteral("Open"), QStringLiteral("Close")}},
        {true, 3, {QStringLiteral("Open")}},
        {false, 2, {QStringLiteral("Open")}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Server << " " << C.State);
        std::unique_ptr<TAklanCustomInterface> Task;
        std::shared_ptr<TFakeSCom> Fake;
        if (C.Server) {
            auto *S = new TServer;
            Fake = S->Fake;
            Task.reset(S);
        } else {
            auto *Cl = new TClient;
            Fake = Cl->Fake;
            Task.reset(Cl);
        }
        Task->SetParamText(common());
        Task->Start();
        Fake->State = C.State;
        Fake->Spool = 3;
        Task->Stop();
        EXPECT_EQ(Fake->Calls, C.Calls);
        EXPECT_EQ(Fake.use_count(), 2) << "the task keeps no reference after Stop";
        EXPECT_FALSE(Task->Active());
    }

    // A failing Close is ignored; the next non-connected status is the closing, not a failure.
    TServer Server;
    Wire(Server, vtcInboundInterface, common());
    Connect(Server);
    Server.Fake->CloseThrows = true;
    EXPECT_NO_THROW(Server.Stop());
    EXPECT_EQ(Server.Fake.use_count(), 1);
    // AklanStatusChanged is called directly with no sender. The first non-connected status after a
    // Stop counts as the closing, and only the second counts as a failure.
    Server.AklanStatusChanged(nullptr, 0, 0, QStringLiteral("closed"));
    EXPECT_EQ(Failures, 0);
    Server.AklanStatusChanged(nullptr, 0, 0, QStringLiteral("closed"));
    EXPECT_EQ(Failures, 1);
    EXPECT_EQ(Server.CurrentStatus(), 0) << "a Stop keeps the last status";
}

TEST_F(AklanTaskTest, StartObtainsTheConnectionOnceAndReportsItsFailures)
{
    TServer Task;
    Wire(Task, vtcInboundInterface, common());
    Task.FinderError = QStringLiteral("AK LAN connection 'Conn1' not found in 'x.ini'");
    // A finder error is reported as an event, not thrown, and the task stays inactive.
    EXPECT_NO_THROW(Task.Start());
    EXPECT_EQ(Infos(etError), QStringList({Task.FinderError}));
    EXPECT_FALSE(Task.Active());

    Task.FinderError.clear();
    Task.Fake->OpenError = QStringLiteral("cannot listen");
    Task.Start();
    EXPECT_EQ(Infos(etError).last(), QStringLiteral("cannot listen"));
    Task.Fake->OpenError.clear();
    Task.Start();
    // Obtained is 2 because the failed finder call counted once and the second Start obtained the
    // fake. The Open failure kept the object, so the third Start only opened it again.
    EXPECT_EQ(Task.Obtained, 2) << "a Start after a failure reuses the connection object";
    EXPECT_EQ(Task.Fake->Calls, QStringList({QStringLiteral("Open"), QStringLiteral("Open")}));

    // After Stop a new start obtains a new object; its failure status is a failure again even
    // though the closing status of the old one never arrived.
    Task.Stop();
    // After a Stop the next Start calls the finder again (3). The task then counts the "lost"
    // status as a failure: it does not wait for the old object's closing status.
    Task.Start();
    EXPECT_EQ(Task.Obtained, 3);
    emit Task.Fake->OnStatus(1, 0, QStringLiteral("lost"));
    EXPECT_EQ(Failures, 1);
}

TEST_F(AklanTaskTest, OutboundClientSendsMessagesAndPassesThemOnAtOnce)
{
    TClient Task;
    Wire(Task, vtcOutboundInterface, common());
    // Not connected: named, and passed on all the same.
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("early")));
    EXPECT_TRUE(Task.Fake->Calls.isEmpty());
    EXPECT_EQ(Passed.size(), 1);
    EXPECT_EQ(Infos(etError), QStringList({QStringLiteral("not connected, 1 message not sent: 1")}));
    EXPECT_EQ(Task.LastError(), ecSend);
    Recorder.Events.clear();

    Connect(Task);
    const QString Long = QStringLiteral("a\r\nb") + QString(120, QLatin1Char('x'));
    Task.ProcessMessage(TVTMessage::Create(40000, Long));
    // 40000 does not fit in 16 bits and goes out as 40000 - 65536 = -25536. The spool flag 2 and
    // time-out 10 come from common().
    EXPECT_EQ(Task.Fake->Calls.last(), QStringLiteral("SendMessage(CH,DO,%1,-25536,2,10)").arg(Long));
    EXPECT_EQ(Infos(etSent).last(), QStringLiteral("SendMessage: VCode DO, Channel CH, Id 40000, Timeout 10, Spool flag 2, "
                                                   "Msg: a\u007f\u007fb")
                                        + QString(96, QLatin1Char('x')));
    ASSERT_EQ(Passed.size(), 2);
    EXPECT_EQ(Passed.last().ID, 40000);
    // An outbound client keeps nothing pending; the message was handed on right after sending.
    EXPECT_EQ(Task.PendingMessageCount(), 0);

    // With no channel the message is not sent and only "no channel specified" is recorded, but it
    // is still handed on.
    Task.SetChannel(QString());
    Task.ProcessMessage(TVTMessage::Create(3, QStringLiteral("m")));
    EXPECT_EQ(Infos(etError), QStringList({QStringLiteral("no channel specified")}));
    EXPECT_EQ(Passed.size(), 3);

    // A message reply only runs the hook and logs.
    Task.SetScriptText(QStringLiteral("procedure AfterMessageReplyReceived(Msg: string);\r\n"
                                      "begin\r\n  Task.NewLogEntry('reply ' + Msg);\r\nend;\r\n"));
    // The message reply adds exactly two events: first the script's log line, then the received
    // entry. Nothing is handed on.
    const int Before = int(Recorder.Events.size());
    emit Task.Fake->OnMessageReplyReceived(QStringLiteral("CH"), QStringLiteral("DO"), QStringLiteral("ack"), 5);
    ASSERT_EQ(Recorder.Events.size(), Before + 2);
    EXPECT_EQ(Recorder.Events[Before].Info, QStringLiteral("reply ack"));
    EXPECT_EQ(Recorder.Events[Before + 1].Type, etReceived);
    EXPECT_EQ(Recorder.Events[Before + 1].Info, QStringLiteral("MessageReplyReceived (Channel CH, VCode DO, Id 5)"));
    EXPECT_EQ(Passed.size(), 3);
}

TEST_F(AklanTaskTest, LoopClientPassesTheDataReplyOnInPlaceOfItsPendingMessage)
{
    TClient Task;
    Wire(Task, vtcInlineInterface, common());
    // An inline client keeps the message pending even when it cannot send it, so later replies are
    // matched against it.
    Task.ProcessMessage(TVTMessage::Create(6, QStringLiteral("unsent")));
    EXPECT_TRUE(Task.Fake->Calls.isEmpty());
    EXPECT_EQ(Task.PendingMessageCount(), 1) << "kept pending even though not sent";

    Connect(Task);
    Task.ProcessMessage(TVTMessage::Create(7, QStringLiteral("question")));
    EXPECT_EQ(Task.Fake->Calls.last(), QStringLiteral("SendDataRequest(CH,DO,question,7,2,10)"));
    EXPECT_EQ(Infos(etSent).last(),
              QStringLiteral("SendDataRequest: VCode DO, channel CH, Id 7 timeout: 10 spool flag: 2, msg: question"));
    // Both messages 6 and 7 are now pending, in arrival order. Index 1 holds message 7, whose
    // LastIn the handed-on reply must carry.
    ASSERT_EQ(Task.PendingMessageCount(), 2);
    const TDateTime LastIn = Task.GetPendingMessage(1).LastIn;
    EXPECT_TRUE(Passed.isEmpty());

    // The reply's text replaces the pending message's text. The ID and LastIn come from the
    // pending message, which is then removed.
    emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("the answer is long"), 7);
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 7);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("the answer is long"));
    EXPECT_EQ(Passed[0].LastIn, LastIn);
    EXPECT_EQ(Task.PendingMessageCount(), 1);
    // The received log shows only the first 14 characters of the reply data.
    EXPECT_EQ(Infos(etReceived).last(),
              QStringLiteral("DataReplyReceived (Channel CH, VCode DT, Id 7, Msg: the answer is )"));
    EXPECT_EQ(Infos(etSent).last(), QStringLiteral("OnMessageProcessed: VCode DT, Ch CH, Id 7: the answer is long"));

    // A second reply for 7 finds nothing; the oldest pending number is the one expected.
    emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("again"), 7);
    // No pending message has number 7 any more, so the error names the oldest pending number, 6.
    EXPECT_EQ(Infos(etError).last(), QStringLiteral("OnMessageProcessed: invalid Id 7, expected: 6"));
    EXPECT_EQ(Passed.size(), 1);
}

TEST_F(AklanTaskTest, LoopClientChecksTheReplysVCodeAndAge)
{
    struct TCase
    {
        const char *VCodeIn;
        const char *VCode;
        bool Accepted;
    };
    const TCase Cases[] = {
        {"DT", "DT", true}, {"DT", "??", true}, {"", "XY", true}, {"DT", "dt", false}, {"DT", "", false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.VCodeIn << "/" << C.VCode);
        Passed.clear();
        Recorder.Events.clear();
        TClient Task;
        // VCodeIn appears twice because common() also sets it. The accepted XY against an empty
        // VCodeIn shows that the first occurrence of a key wins.
        Wire(Task, vtcInlineInterface, QStringLiteral("VCodeIn=%1\r\n").arg(QLatin1String(C.VCodeIn)) + common());
        Connect(Task);
        Task.ProcessMessage(TVTMessage::Create(9, QStringLiteral("q")));
        emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QLatin1String(C.VCode), QStringLiteral("r"), 9);
        EXPECT_EQ(Passed.size(), C.Accepted ? 1 : 0);
        // Whether accepted or rejected, the pending message is removed when its reply arrives.
        EXPECT_EQ(Task.PendingMessageCount(), 0) << "a rejected reply drops its pending message too";
        if (!C.Accepted) {
            EXPECT_EQ(Infos(etError).last(), QStringLiteral("OnMessageProcessed: invalid VCode %1, expected: %2")
                                                 .arg(QLatin1String(C.VCode), QLatin1String(C.VCodeIn)));
        }
    }

    // 11 seconds after the message reached the task, with a limit of 10: dropped.
    Passed.clear();
    TClient Task;
    Wire(Task, vtcInlineInterface, QStringLiteral("MaxPendingTimeSec=10\r\n") + common());
    Connect(Task);
    Task.ProcessMessage(TVTMessage::Create(7, QStringLiteral("q")));
    TVTMessage Pending = Task.GetPendingMessage(0);
    // LastIn counts in days, so 11/86400 moves it 11 seconds back, past the 10-second limit. The
    // late reply is dropped and logged as a time-out instead of an error.
    Pending.LastIn -= 11.0 / 86400.0;
    Task.SetPendingMessage(0, Pending);
    emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("late"), 7);
    EXPECT_TRUE(Passed.isEmpty());
    EXPECT_TRUE(Infos(etGeneral).last().startsWith(
        QStringLiteral("OnMessageProcessed: ID 7, Timeout: sent ") + FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), Pending.LastIn)
        + QStringLiteral(", received ")));
    emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("late"), 7);
    // With nothing pending, the expected number is reported as -1.
    EXPECT_EQ(Infos(etError).last(), QStringLiteral("OnMessageProcessed: invalid Id 7, expected: -1"));
}

TEST_F(AklanTaskTest, NumbersTravelAsSixteenBitsAndRepliesStillMatch)
{
    TClient Task;
    Wire(Task, vtcInlineInterface, common());
    Connect(Task);
    Task.ProcessMessage(TVTMessage::Create(40000, QStringLiteral("q")));
    EXPECT_EQ(Task.Fake->Calls.last(), QStringLiteral("SendDataRequest(CH,DO,q,-25536,2,10)"));
    // The reply carries the wire number -25536. It still matches, and the handed-on message gets
    // back its full ID 40000 from the pending entry.
    emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("r"), -25536);
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 40000);
    EXPECT_EQ(Infos(etSent).last(), QStringLiteral("OnMessageProcessed: VCode DT, Ch CH, Id -25536: r"));
    EXPECT_EQ(Task.PendingMessageCount(), 0);
}

TEST_F(AklanTaskTest, ServerAnswersEachDataRequestAndHandsItsDataOn)
{
    TServer Task;
    Wire(Task, vtcInboundInterface, common());
    // For a server, csAccepted counts as connected and starts the task.
    Connect(Task, IAklanSCom::csAccepted);
    EXPECT_EQ(Started, 1);
    struct TCase
    {
        int Length;
        int Echoed;
    };
    // Each case pairs a data length with how much of it the reply echoes. The reply holds at most
    // the first 164 characters followed by "00", so 200 characters give 164 + "00", 10 give all
    // ten + "00", and empty data gives "00".
    for (const TCase C : {TCase{200, 164}, TCase{10, 10}, TCase{0, 0}}) {
        SCOPED_TRACE(C.Length);
        QString Data;
        for (int I = 0; I < C.Length; ++I)
            Data += QChar('a' + I % 26);
        emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), Data, 12, 34);
        // The reply goes out under VCodeOut DO and the request's reply Id 34. The handed-on
        // message instead carries the message Id 12 and a LastIn of 0.
        EXPECT_EQ(Task.Fake->Calls.last(), QStringLiteral("SendDataReply(CH,DO,%1,34)").arg(Data.left(C.Echoed) + "00"));
        ASSERT_FALSE(Passed.isEmpty());
        EXPECT_EQ(Passed.last().ID, 12);
        EXPECT_EQ(Passed.last().Text, Data);
        EXPECT_EQ(Passed.last().LastIn, 0.0);
        EXPECT_EQ(Infos(etReceived).last(),
                  QStringLiteral("DataRequestReceived (Channel CH, VCode DT, Id 12, Msg: %1...)").arg(Data.left(14)));
        EXPECT_EQ(Infos(etGeneral).last(),
                  QStringLiteral("SendDataReply (Channel CH, VCode DO, Id 12, Msg: %1...)").arg(Data.left(14)));
    }
    EXPECT_EQ(Task.LastError(), ecNone);

    // Wrong VCode and channel: two errors, no reply, nothing passed on.
    const int Calls = int(Task.Fake->Calls.size());
    Passed.clear();
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("XX"), QStringLiteral("DO"), QStringLiteral("d"), 1, 1);
    // Both checks run and both are reported, VCode first. Then no reply goes out, nothing is
    // handed on, and the last error becomes ecReceive until the next good request.
    EXPECT_EQ(Infos(etError), QStringList({QStringLiteral("DataRequestReceived, invalid VCode, received: DO, expected: DT"),
                                           QStringLiteral("DataRequestReceived, invalid channel, received: XX, expected: CH")}));
    EXPECT_EQ(Task.Fake->Calls.size(), Calls);
    EXPECT_TRUE(Passed.isEmpty());
    EXPECT_EQ(Task.LastError(), ecReceive);
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("ok"), 2, 2);
    EXPECT_EQ(Task.LastError(), ecNone);

    // Data replies are ignored by the server.
    Passed.clear();
    // Data replies raise nothing on a server.
    emit Task.Fake->OnDataReplyReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("r"), 2);
    EXPECT_TRUE(Passed.isEmpty());
}

// While the flow cannot send, requests and messages stay unanswered here and the connection
// reads no more; they are answered and handed on, in order, once it can.
TEST_F(AklanTaskTest, ServerHoldsRequestsAndMessagesWhileTheFlowIsSaturated)
{
    class TSaturableServer : public TServer
    {
    public:
        bool OutputSaturated() const override { return Saturated; }
        bool Saturated = false;
    };
    TSaturableServer Task;
    Wire(Task, vtcInboundInterface, common());
    // Each message handed on fills the flow up again.
    Task.OnMessageProcessed = [&](TCustomTask *, TVTMessage Msg) {
        Passed.append(Msg);
        Task.Saturated = true;
    };
    Connect(Task, IAklanSCom::csAccepted);
    const auto Replies = [&] {
        QStringList Result;
        for (const QString &Call : std::as_const(Task.Fake->Calls))
            if (Call.startsWith(QStringLiteral("SendDataReply")) || Call.startsWith(QStringLiteral("SendMessageReply")))
                Result.append(Call);
        return Result;
    };
    const auto PassedIds = [&] {
        QList<int> Ids;
        for (const TVTMessage &Msg : std::as_const(Passed))
            Ids.append(Msg.ID);
        return Ids;
    };

    // Saturated before the first request arrives, so both requests are held without a reply.
    Task.Saturated = true;
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("a"), 1, 11);
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("b"), 2, 12);
    EXPECT_TRUE(Replies().isEmpty());
    EXPECT_TRUE(Passed.isEmpty());
    // The connection reads nothing more meanwhile.
    EXPECT_EQ(Task.Fake->Calls.last(), QStringLiteral("PauseReading(1)"));
    // A message or request while some are held waits behind them, drained or not.
    Task.Saturated = false;
    // The flow is free again, but earlier items are still held, so these two queue behind them
    // instead of being answered.
    emit Task.Fake->OnMessageReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("c"), 3, 13);
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("d"), 4, 14);
    EXPECT_TRUE(Passed.isEmpty());
    EXPECT_TRUE(Replies().isEmpty());

    // Data replies echo the data plus "00" under VCodeOut. The message reply echoes the received
    // channel and VCode with empty data and the reply Id 13.
    const QString A = QStringLiteral("SendDataReply(CH,DO,a00,11)"), B = QStringLiteral("SendDataReply(CH,DO,b00,12)"),
                  C = QStringLiteral("SendMessageReply(CH,DT,,13)");
    const struct
    {
        QList<int> Ids;
        QStringList Replies;
    } Steps[] = {{{1}, {A}}, {{1, 2}, {A, B}}, {{1, 2, 3}, {A, B, C}}};
    for (const auto &Step : Steps) {
        Task.Saturated = false;
        Task.ResumeInput();
        EXPECT_EQ(PassedIds(), Step.Ids);
        EXPECT_EQ(Replies(), Step.Replies);
    }

    // What is still held when the task stops is named, never answered later.
    Task.Stop();
    // The one item still held, request 4, is named by its message Id (not its reply Id 14) and
    // counted. A ResumeInput afterwards hands nothing on.
    EXPECT_EQ(Infos(etError), QStringList({QStringLiteral("stopped while the flow was saturated, 1 message not answered: 4")}));
    Task.Saturated = false;
    Task.ResumeInput();
    EXPECT_EQ(PassedIds(), QList<int>({1, 2, 3}));
}

// The partner numbers its requests as it likes: every one still held at stop is named, the
// count first, over as many lines as the log's width takes.
TEST_F(AklanTaskTest, ServerStopNamesEveryHeldRequestInLinesThatAddUp)
{
    class TSaturatedServer : public TServer
    {
    public:
        bool OutputSaturated() const override { return true; }
    };
    TSaturatedServer Task;
    Wire(Task, vtcInboundInterface, common());
    Connect(Task, IAklanSCom::csAccepted);
    QList<qint32> Held;
    // 300 requests numbered 2, 4, up to 600, all held because the flow stays saturated.
    for (qint16 Id = 2; Id <= 600; Id += 2) {
        emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("r"), Id, Id);
        Held.append(Id);
    }
    Task.Stop();
    const QStringList Lines = Infos(etError);
    // Read together, the lines must form a single complete report whose count and Id list match
    // the held requests. No single line may exceed the error log's width, so the list has to span
    // several lines.
    const QList<LossTest::TLossReport> Reports = LossTest::ReadLossLines(Lines);
    ASSERT_EQ(Reports.size(), 1) << Lines.join('\n').toStdString();
    EXPECT_TRUE(Reports.first().Whole);
    EXPECT_EQ(Reports.first().Count, Held.size());
    EXPECT_EQ(Reports.first().Ids, Held);
    EXPECT_GT(Lines.size(), 1);
    for (const QString &Line : Lines)
        EXPECT_LE(Line.size(), VTLossLines::Width(etError)) << Line.toStdString();
}

TEST_F(AklanTaskTest, ServerScriptSeesTheRequestAfterItsReplyWentOut)
{
    TServer Task;
    Wire(Task, vtcInboundInterface, common());
    // The hook can veto the message and rewrite its number and text. Its changes reach the
    // handed-on message, so 1 becomes 101 and good becomes CH:good.
    Task.SetScriptText(QStringLiteral("procedure AfterDataRequestReceived(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                                      "begin\r\n"
                                      "  Valid := Msg <> 'bad';\r\n"
                                      "  MsgId := MsgId + 100;\r\n"
                                      "  Msg := AklanTask.Channel + ':' + Msg;\r\n"
                                      "end;\r\n"));
    Connect(Task);
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("good"), 1, 1);
    ASSERT_EQ(Passed.size(), 1);
    EXPECT_EQ(Passed[0].ID, 101);
    EXPECT_EQ(Passed[0].Text, QStringLiteral("CH:good"));

    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("bad"), 2, 2);
    // The reply to "bad" has already gone out before the hook rejects it. The rejection only stops
    // the hand-on and records the hook's name as an invalid message.
    EXPECT_EQ(Task.Fake->Calls.last(), QStringLiteral("SendDataReply(CH,DO,bad00,2)"));
    EXPECT_EQ(Passed.size(), 1);
    EXPECT_EQ(Infos(etInvalidMessage), QStringList({QStringLiteral("\"AfterDataRequestReceived\"")}));
    EXPECT_TRUE(Infos(etScriptMethod).isEmpty()) << "the hook writes no script line";
}

TEST_F(AklanTaskTest, UnsolicitedMessagesAreAcknowledgedBeforeTheScriptSeesThem)
{
    for (bool IsServer : {true, false}) {
        SCOPED_TRACE(IsServer);
        Passed.clear();
        Recorder.Events.clear();
        std::unique_ptr<TAklanCustomInterface> Owner;
        std::shared_ptr<TFakeSCom> Fake;
        if (IsServer) {
            auto *S = new TServer;
            Fake = S->Fake;
            Owner.reset(S);
        } else {
            auto *C = new TClient;
            Fake = C->Fake;
            Owner.reset(C);
        }
        // Server and client handle unsolicited messages the same way. The channel XC and VCode XV
        // are not checked against the task's own settings.
        TAklanCustomInterface &Task = Wire(*Owner, IsServer ? vtcInboundInterface : vtcOutboundInterface, common());
        // The script sees the acknowledgement already sent.
        Task.SetScriptText(QStringLiteral("procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                                          "begin\r\n  Valid := Msg <> 'no';\r\nend;\r\n"));
        Task.Start();
        Fake->State = IAklanSCom::csConnected;
        emit Fake->OnMessageReceived(QStringLiteral("XC"), QStringLiteral("XV"), QStringLiteral("yes"), 5, 6);
        // The acknowledgement echoes the received channel and VCode, with empty data and the reply
        // Id 6.
        EXPECT_EQ(Fake->Calls.last(), QStringLiteral("SendMessageReply(XC,XV,,6)"));
        EXPECT_EQ(Infos(etReceived).first(), QStringLiteral("MessageReceived (Channel XC, VCode XV, Id 5, reply Id 6)"));
        ASSERT_EQ(Passed.size(), 1);
        EXPECT_EQ(Passed[0].ID, 5);
        EXPECT_EQ(Passed[0].Text, QStringLiteral("yes"));

        emit Fake->OnMessageReceived(QStringLiteral("XC"), QStringLiteral("XV"), QStringLiteral("no"), 7, 8);
        // A message the script marks invalid is still acknowledged, but it is not handed on.
        EXPECT_EQ(Fake->Calls.last(), QStringLiteral("SendMessageReply(XC,XV,,8)"));
        EXPECT_EQ(Passed.size(), 1);
    }
}

TEST_F(AklanTaskTest, ScriptSendsFollowTheConnectionRules)
{
    TClient Task;
    Wire(Task, vtcOutboundInterface, common());
    // No connection at all: a message cannot go anywhere.
    Task.SendAklanMessage(QStringLiteral("C"), QStringLiteral("V"), QStringLiteral("m"), 3, 0, 1);
    EXPECT_EQ(Infos(etError), QStringList({QStringLiteral("SendMessage: no connection, 1 message not sent: 3")}));

    Task.SetScriptText(QStringLiteral("procedure OnStart;\r\nbegin\r\nend;\r\n"
                                      "procedure Go;\r\nbegin\r\n"
                                      "  Task.SendAklanDataRequest('C', 'V', 'r', 1, 0, 5);\r\n"
                                      "  Task.SendAklanMessage('C', 'V', 'm', 2, 1, 5);\r\n"
                                      "end;\r\n"));
    Task.Start();
    Task.Fake->State = IAklanSCom::csDisconnected;
    Recorder.Events.clear();
    Task.Scripter().ExecuteMethod(QStringLiteral("Go"));
    // While disconnected, the data request is dropped and only the message reaches the component.
    // The sent log lists just the message.
    EXPECT_EQ(Task.Fake->Calls, QStringList({QStringLiteral("Open"), QStringLiteral("SendMessage(C,V,m,2,1,5)")}))
        << "a data request needs a connection, a message goes to the component's spool";
    EXPECT_EQ(Infos(etSent), QStringList({QStringLiteral("SendMessage: VCode V, Channel C, Id 2, Timeout 5, Spool flag 1, Msg: m")}));

    Task.Fake->State = IAklanSCom::csConnected;
    Task.Scripter().ExecuteMethod(QStringLiteral("Go"));
    // Once connected, both go out. Entry 2 follows Open and the earlier message.
    EXPECT_EQ(Task.Fake->Calls.at(2), QStringLiteral("SendDataRequest(C,V,r,1,0,5)"));
}

TEST_F(AklanTaskTest, AFailingComponentCallInsideAnEventReachesTheHandler)
{
    QStringList Caught;
    VTExceptionHook::SetHandler(
        [&Caught](const std::exception_ptr &E) { Caught.append(VTExceptionHook::ExceptionMessage(E)); });
    TServer Task;
    Wire(Task, vtcInboundInterface, common());
    Connect(Task);
    Task.Fake->ReplyThrows = true;
    // The exception thrown by SendDataReply inside the signal handler reaches the installed hook.
    // Nothing is handed on, and the task is not left marked in use.
    emit Task.Fake->OnDataRequestReceived(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("d"), 1, 1);
    EXPECT_EQ(Caught, QStringList({QStringLiteral("spool full")}));
    EXPECT_TRUE(Passed.isEmpty());
    EXPECT_FALSE(Task.InUse());
}

TEST(AklanLib, ShortenLogText)
{
    EXPECT_EQ(ShortenLogText(QStringLiteral("a\rb\nc\r\n"), 100), QStringLiteral("a\u007fb\u007fc\u007f\u007f"));
    EXPECT_EQ(ShortenLogText(QString(150, QLatin1Char('x')), 100), QString(100, QLatin1Char('x')));
    EXPECT_EQ(ShortenLogText(QStringLiteral("abc"), 0), QString());
}

} // namespace
