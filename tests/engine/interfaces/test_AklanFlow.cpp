#include "InterfaceTestSupport.h"

#include "aklan/AklanConnection.h"
#include "aklan/AklanFinder.h"
#include "engine/interfaces/VTIntAklan.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <functional>
#include <utility>

using namespace TaskTest;
using TestUtil::waitUntil;

namespace {

const char *const OutboundScript = "procedure AfterMessageReplyReceived(Msg: string);\r\n"
                                   "begin\r\n"
                                   "  Task.NewLogEntry('acknowledged');\r\n"
                                   "end;\r\n";

// A flow of three AK LAN tasks between partners played by components of the test:
//   partner client -> [server] -> [Loop client] <-> partner answering -> [outbound client] -> partner sink
class AklanFlowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Ini = Dir.filePath(QStringLiteral("aklan.ini"));
        WriteIni(QStringLiteral("[Answer]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=0\r\n"
                                "[Sink]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=0\r\n"));
        Sink = Finder.GetConnection(TAklanFinder::ServerType, Ini, QStringLiteral("Sink"));
        OpenAnswer();
        Sink->Open();
        QObject::connect(Sink.get(), &IAklanSCom::OnMessageReceived,
                         [this](const QString &Ch, const QString &V, const QString &Data, qint16 Id, qint16 ReplyId) {
                             SinkReceived.append(QStringLiteral("%1 %2").arg(Id).arg(Data));
                             Sink->SendMessageReply(Ch, V, QString(), ReplyId);
                         });
        // The flow's server takes a port that was free a moment ago.
        QTcpServer Probe;
        ASSERT_TRUE(Probe.listen(QHostAddress::LocalHost, 0));
        const quint16 FlowPort = Probe.serverPort();
        Probe.close();
        WriteIni(QStringLiteral("[FlowServer]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=%1\r\n"
                                "[Partner]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%1\r\n"
                                "[FlowLoop]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%2\r\n"
                                "[FlowOut]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%3\r\n"
                                "[Answer]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=%2\r\n")
                     .arg(FlowPort)
                     .arg(ListenPort(*Answer))
                     .arg(ListenPort(*Sink)));
        Partner = Finder.GetConnection(TAklanFinder::ServerType, Ini, QStringLiteral("Partner"));
        QObject::connect(Partner.get(), &IAklanSCom::OnDataReplyReceived,
                         [this](const QString &, const QString &, const QString &Data, qint16 Id) {
                             PartnerReplies.append(QStringLiteral("%1 %2").arg(Id).arg(Data));
                         });

        const QString FlowFile = WriteFlowFile(
            Dir.path(), QStringLiteral("Aklan"),
            {DefaultOptionsRow(),
             {1, vtcInboundInterface, vitAklanServer, Params(QStringLiteral("FlowServer")), QString(), QString()},
             {2, vtcInlineInterface, vitAklanClient, Params(QStringLiteral("FlowLoop")), QString(), QString()},
             {3, vtcOutboundInterface, vitAklanClient, Params(QStringLiteral("FlowOut")),
              QString::fromLatin1(OutboundScript), QString()}});
        Flow.OnTaskEvent = Recorder.TaskHandler();
        Flow.OnFlowEvent = Recorder.FlowHandler();
        ASSERT_TRUE(Flow.Load(QStringLiteral("Aklan"), FlowFile));
    }

    // The partner that answers each data request with its data and "!".
    void OpenAnswer()
    {
        Answer = Finder.GetConnection(TAklanFinder::ServerType, Ini, QStringLiteral("Answer"));
        QObject::connect(Answer.get(), &IAklanSCom::OnDataRequestReceived,
                         [this](const QString &Ch, const QString &, const QString &Data, qint16, qint16 ReplyId) {
                             Answer->SendDataReply(Ch, QStringLiteral("DT"), Data + QStringLiteral("!"), ReplyId);
                         });
        Answer->Open();
    }
    void WriteIni(const QString &Text)
    {
        QFile File(Ini);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
        File.write(Text.toUtf8());
    }
    QString Params(const QString &Connection) const
    {
        return QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=20\r\nChannel=CH\r\nConnectionName=%1\r\n"
                              "IniFile=%2\r\nServerType=AKLANS\r\nSpoolFlag=0\r\nTimeOut=10\r\nVCodeIn=DT\r\nVCodeOut=DT\r\n")
            .arg(Connection, Ini);
    }
    static quint16 ListenPort(IAklanSCom &C) { return qobject_cast<TAklanConnection *>(&C)->ListenPort(); }
    bool FlowRuns()
    {
        return waitUntil([&] { return Flow.FlowState() == tsActive && Flow.Tasks().first()->Active(); });
    }

    QTemporaryDir Dir;
    QString Ini;
    TAklanFinder Finder;
    std::shared_ptr<IAklanSCom> Answer;
    std::shared_ptr<IAklanSCom> Sink;
    std::shared_ptr<IAklanSCom> Partner;
    QStringList SinkReceived;
    QStringList PartnerReplies;
    TRecorder Recorder; // outlives the flow, which reports its tasks' stop when destroyed
    TVTDataFlow Flow;
};

TEST_F(AklanFlowTest, ADataRequestTravelsThroughTheFlowAndEveryPartnerGetsItsAnswer)
{
    ASSERT_TRUE(Flow.Start());
    // The server counts as started only once its partner is connected.
    ASSERT_TRUE(waitUntil([&] { return Flow.Tasks().at(1)->Active(); }));
    EXPECT_FALSE(Flow.Tasks().first()->Active());
    Partner->Open();
    ASSERT_TRUE(FlowRuns());

    Partner->SendDataRequest(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("hello"), 7, 0, 10);
    ASSERT_TRUE(waitUntil([&] { return !SinkReceived.isEmpty(); }));
    EXPECT_EQ(SinkReceived, QStringList({QStringLiteral("7 hello!")}));
    ASSERT_TRUE(waitUntil([&] { return !PartnerReplies.isEmpty(); }));
    EXPECT_EQ(PartnerReplies, QStringList({QStringLiteral("7 hello00")}));
    ASSERT_TRUE(waitUntil([&] { return Recorder.TaskInfos(etGeneral).contains(QStringLiteral("acknowledged")); }));
    EXPECT_EQ(Recorder.FlowInfos(vleMsgCompleted), QStringList({QStringLiteral(", id: 7")}));
    EXPECT_FALSE(Flow.Processing());
    EXPECT_EQ(Recorder.TaskInfos(etError), QStringList());
    EXPECT_TRUE(Recorder.TaskInfos(etReceived).contains(
        QStringLiteral("MessageReplyReceived (Channel CH, VCode DT, Id 7)")));

    Flow.Stop();
    EXPECT_FALSE(Flow.Tasks().first()->Active());
}

TEST_F(AklanFlowTest, ALostPartnerStopsTheTasksBeforeAndTheReconnectStartsThemAgain)
{
    ASSERT_TRUE(Flow.Start());
    ASSERT_TRUE(waitUntil([&] { return Flow.Tasks().at(1)->Active(); }));
    Partner->Open();
    ASSERT_TRUE(FlowRuns());

    // The answering partner goes away: the Loop client fails and the server before it stops.
    Answer.reset();
    ASSERT_TRUE(waitUntil([&] { return !Flow.Tasks().at(1)->Active(); }));
    ASSERT_TRUE(waitUntil([&] { return Partner->connectionState() == IAklanSCom::csDisconnected; }));
    EXPECT_FALSE(Flow.Tasks().first()->Active());
    EXPECT_EQ(Flow.FlowState(), tsConnectError);
    EXPECT_TRUE(Recorder.TaskInfos(etGeneral).filter(QStringLiteral("status 3 (connection with 127.0.0.1:")).size() >= 1);

    // Back again: the Loop client reconnects by itself and starts the server, which the
    // partner reaches once more.
    OpenAnswer();
    ASSERT_TRUE(waitUntil([&] { return Flow.Tasks().at(1)->Active(); }));
    Partner->Open();
    ASSERT_TRUE(FlowRuns());
    Partner->SendDataRequest(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("again"), 8, 0, 10);
    ASSERT_TRUE(waitUntil([&] { return SinkReceived.size() == 1; }));
    EXPECT_EQ(SinkReceived.first(), QStringLiteral("8 again!"));
}

// The flow may stop the server while it hands a request on: the rest of that read is
// dropped with the connection, and the reply already given still reaches the partner.
TEST_F(AklanFlowTest, AServerStoppedWhileHandingARequestOnIsLeftCleanly)
{
    TAklanServerInterface Server;
    Server.SetTaskCategory(vtcInboundInterface);
    Server.SetParamText(Params(QStringLiteral("FlowServer")));
    int Handed = 0;
    Server.OnMessageProcessed = [&](TCustomTask *, TVTMessage) {
        ++Handed;
        Server.Stop();
    };
    Server.Start();
    Partner->Open();
    ASSERT_TRUE(waitUntil([&] { return Server.Active(); }));
    for (qint16 Id = 1; Id <= 3; ++Id)
        Partner->SendDataRequest(QStringLiteral("CH"), QStringLiteral("DT"), QStringLiteral("x"), Id, 0, 10);
    ASSERT_TRUE(waitUntil([&] { return Partner->connectionState() == IAklanSCom::csDisconnected; }));
    EXPECT_EQ(Handed, 1);
    EXPECT_FALSE(Server.Active());
    EXPECT_EQ(PartnerReplies, QStringList({QStringLiteral("1 x00")}));
}

// A script hook that runs the event loop (Application.ProcessMessages) while the Loop
// client's partner answers: the answers' hooks start only once it has returned.
class AklanHookOrder : public AklanFlowTest
{
protected:
    // Marks a message whose hook starts while "wait"'s runs (file Inside); for "wait" and
    // "wait!" runs the event loop until the test says so (file Go), at most a minute, after
    // which the message says that it gave up.
    QString Script() const
    {
        return QStringLiteral(R"(procedure EditMessage(var Msg: string);
var Mark: TStringList;
    Since: Cardinal;
begin
  if FileExists('%1') then
    Msg := 'NESTED ' + Msg;
  if (Msg = 'wait') or (Msg = 'wait!') then
  begin
    Mark := CreateStringList;
    Mark.SaveToFile('%1');
    Mark.Free;
    Since := GetTickCount;
    while (not FileExists('%2')) and (GetTickCount - Since < 60000) do
      Application.ProcessMessages;
    if not FileExists('%2') then
      Msg := 'gave up';
    DeleteFile('%1');
  end;
end;
)")
            .arg(Inside, Go);
    }
    // Loads server -> [ABefore] -> Loop client -> [AAfter] -> outbound client, with the parser
    // where asked, and starts it.
    void StartFlow(bool ABefore, bool AAfter)
    {
        QList<TTaskRow> Rows = {DefaultOptionsRow(), {1, vtcInboundInterface, vitAklanServer,
                                                      Params(QStringLiteral("FlowServer")), QString(), QString()}};
        const auto Add = [&Rows](int ACategory, int AType, const QString &AParams, const QString &AScript) {
            Rows.append({int(Rows.size()), ACategory, AType, AParams, AScript, QString()});
        };
        if (ABefore)
            Add(vtcMsgParser, vitPascalScript, QString(), Script());
        Add(vtcInlineInterface, vitAklanClient, Params(QStringLiteral("FlowLoop")), QString());
        if (AAfter)
            Add(vtcMsgParser, vitPascalScript, QString(), Script());
        Add(vtcOutboundInterface, vitAklanClient, Params(QStringLiteral("FlowOut")), QString());
        ASSERT_TRUE(Flow.Load(QStringLiteral("Hooked"), WriteFlowFile(Dir.path(), QStringLiteral("Hooked"), Rows)));
        ASSERT_TRUE(Flow.Start());
        ASSERT_TRUE(waitUntil([&] { return Flow.Tasks().at(Rows.size() - 2)->Active(); }));
        Partner->Open();
        ASSERT_TRUE(FlowRuns());
    }
    // The answering partner holds back its answers to the requests AHeld lets it hold until a
    // hook runs, and answers the others at once.
    void HoldAnswers(std::function<bool(const QString &AData)> AHeld)
    {
        Answer.reset();
        Answer = Finder.GetConnection(TAklanFinder::ServerType, Ini, QStringLiteral("Answer"));
        QObject::connect(Answer.get(), &IAklanSCom::OnDataRequestReceived,
                         [this, AHeld](const QString &Ch, const QString &, const QString &Data, qint16, qint16 ReplyId) {
                             if (AHeld(Data) && !QFile::exists(Inside))
                                 Held.append({Ch, Data, ReplyId});
                             else
                                 Answer->SendDataReply(Ch, QStringLiteral("DT"), Data + QStringLiteral("!"), ReplyId);
                         });
        Answer->Open();
        QObject::connect(&Watch, &QTimer::timeout, [this] {
            if (!QFile::exists(Inside))
                return;
            AnswerHeld();
            if (Arrived())
                QFile(Go).open(QIODevice::WriteOnly);
        });
        Watch.start(5);
    }
    // The Loop client reported every answer held back.
    bool Reported() const { return Recorder.TaskInfos(etReceived).filter(Replies).size() >= Others; }
    // Every answer is in the Loop client's system (its system acknowledged all), and the loop
    // has since polled, and so read, the client's socket: the watch has run twice more.
    bool InTheClientsSystem()
    {
        tcp_info Info = {};
        socklen_t Size = sizeof Info;
        const int Fd = Answer->DrainDescriptor();
        const bool Acknowledged = Fd >= 0 && !Answer->DrainWriting()
                                  && ::getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &Info, &Size) == 0 && Info.tcpi_unacked == 0;
        Passes = Acknowledged ? Passes + 1 : 0;
        return Passes > 2;
    }
    void AnswerHeld()
    {
        for (const TRequest &R : std::exchange(Held, {}))
            Answer->SendDataReply(R.Channel, QStringLiteral("DT"), R.Data + QStringLiteral("!"), R.ReplyId);
    }
    void Send(qint16 AId, const QString &AData)
    {
        Partner->SendDataRequest(QStringLiteral("CH"), QStringLiteral("DT"), AData, AId, 0, 10);
    }
    void ExpectAtTheSink(const QStringList &AExpected)
    {
        ASSERT_TRUE(waitUntil([&] { return SinkReceived.size() >= AExpected.size(); }, 90000))
            << SinkReceived.join('\n').toStdString();
        EXPECT_EQ(SinkReceived, AExpected);
        EXPECT_EQ(Recorder.TaskInfos(etError), QStringList());
    }

    struct TRequest
    {
        QString Channel;
        QString Data;
        qint16 ReplyId;
    };
    static constexpr qint16 Others = 20;
    const QString Inside = Dir.filePath(QStringLiteral("inside"));
    const QString Go = Dir.filePath(QStringLiteral("go"));
    const QRegularExpression Replies{QStringLiteral("^DataReplyReceived ")};
    QList<TRequest> Held;
    int Passes = 0;
    // When "wait"'s hook may return: once the answers came while it runs.
    std::function<bool()> Arrived;
    QTimer Watch;
};

// The hook runs for an answer of the Loop client's partner ("wait!") and the partner's other
// answers come on the same connection meanwhile: they follow once it has returned.
TEST_F(AklanHookOrder, AnswersOnTheHooksOwnConnectionFollowIt)
{
    // The connection tells of nothing more while its own handler runs.
    Arrived = [this] { return InTheClientsSystem(); };
    HoldAnswers([](const QString &AData) { return AData != QLatin1String("wait"); });
    StartFlow(false, true);
    ASSERT_FALSE(HasFatalFailure());
    QStringList Expected;
    for (qint16 Id = 1; Id <= Others; ++Id) {
        Send(Id, QStringLiteral("m%1").arg(Id));
        Expected.append(QStringLiteral("%1 m%1!").arg(Id));
    }
    // The others wait for their answers at the partner before "wait" comes.
    ASSERT_TRUE(waitUntil([&] { return Held.size() == Others; }));
    Send(Others + 1, QStringLiteral("wait"));
    Expected.prepend(QStringLiteral("%1 wait!").arg(Others + 1));
    ExpectAtTheSink(Expected);
}

// The hook runs for a message of the server's partner ("wait") and the Loop client's partner
// answers earlier messages meanwhile: their hooks start once it has returned.
TEST_F(AklanHookOrder, AnswersOfAnotherConnectionWaitForIt)
{
    Arrived = [this] { return Reported(); };
    HoldAnswers([](const QString &AData) { return AData != QLatin1String("wait"); });
    StartFlow(true, true);
    ASSERT_FALSE(HasFatalFailure());
    QStringList Expected;
    for (qint16 Id = 1; Id <= Others; ++Id) {
        Send(Id, QStringLiteral("m%1").arg(Id));
        Expected.append(QStringLiteral("%1 m%1!").arg(Id));
    }
    ASSERT_TRUE(waitUntil([&] { return Held.size() == Others; }));
    Send(Others + 1, QStringLiteral("wait"));
    Expected.append(QStringLiteral("%1 wait!").arg(Others + 1));
    ExpectAtTheSink(Expected);
}

} // namespace
