// The AK LAN tasks against partners written from the frame format that stop reading, reset,
// restart and are stopped on: every message the client was given reaches the partner or is
// named, and the server reads no more from its partner than it may hold.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/VTIntAklan.h"
#include "engine/interfaces/VTIntSocket.h"
#include "engine/interfaces/peer/AklanPeer.h"
#include "engine/interfaces/peer/OutboundTestSupport.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

#include "aklan/AklanConnection.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace OutboundTest;
using namespace TaskTest;
using PeerTest::TAklanPeer;

namespace {

QList<int> Numbers(const QList<TAklanPeer::TTelegram> &ATelegrams)
{
    QList<int> Ids;
    for (const TAklanPeer::TTelegram &T : ATelegrams)
        Ids.append(NumberOf(T.Data));
    return Ids;
}

class AklanLosses : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { FClient.reset(); }

    QString Ini(const QString &AText)
    {
        const QString Name = Dir.filePath(QStringLiteral("aklan%1.ini").arg(++FIniCount));
        QFile File(Name);
        EXPECT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(AText.toUtf8());
        return Name;
    }
    QString Params(const QString &AIni, const QString &AConnection, const QString &AExtra = QString()) const
    {
        return QStringLiteral("Channel=CH\r\nConnectionName=%1\r\nIniFile=%2\r\nServerType=AKLANS\r\nSpoolFlag=0\r\n"
                              "TimeOut=10\r\nVCodeIn=DT\r\nVCodeOut=DT\r\n")
                   .arg(AConnection, AIni)
               + AExtra;
    }
    // A started outbound client of the peer.
    TCustomTask &Client(const QString &AExtra, const QString &AIniExtra = QString())
    {
        const QString File = Ini(
            QStringLiteral("[Out]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Peer->Port()) + AIniExtra);
        FClient.reset(CreateTask(vtcOutboundInterface, vitAklanClient, Params(File, QStringLiteral("Out"), AExtra)));
        FClient->OnTaskEvent = Recorder.TaskHandler();
        FClient->Start();
        EXPECT_TRUE(TestUtil::waitUntil([&] { return FClient->Active(); })) << Text().toStdString();
        return *FClient;
    }
    QStringList Errors() const { return Recorder.TaskInfos(etError); }
    QString Text() const
    {
        QStringList Lines;
        for (const TEvent &E : Recorder.Events)
            Lines.append(TaskEventTypeToStr(E.Type) + QLatin1Char(' ') + E.Info);
        return Lines.join(QLatin1Char('\n')).right(3000);
    }
    // Counted once each: a message named may have arrived, only its reply was missing.
    void WaitAccounted(int ALast)
    {
        OutboundTest::WaitAccounted(
            [&] {
                QList<int> All = Numbers(Peer->Received()) + NamedMessages(Errors());
                std::sort(All.begin(), All.end());
                return std::unique(All.begin(), All.end()) - All.begin();
            },
            ALast);
    }
    void ExpectAccounted(int ALast)
    {
        OutboundTest::ExpectAccounted(Numbers(Peer->Received()), NamedMessages(Errors()), ALast, true);
        if (HasFailure())
            ADD_FAILURE() << Text().toStdString();
    }
    // A partner of its own and an empty log for each case of a table.
    void NewPeer()
    {
        FClient.reset();
        Peer = std::make_unique<TAklanPeer>();
        Recorder.Events.clear();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TAklanPeer> Peer = std::make_unique<TAklanPeer>();
    TRecorder Recorder;
    std::unique_ptr<TCustomTask> FClient;

private:
    int FIniCount = 0;
};

// Stop, and freeing the task, await the replies still due and close after the last one;
// every message without a reply is named as not confirmed.
TEST_F(AklanLosses, StopAwaitsTheRepliesAndNamesEveryMessageWithoutOne)
{
    const struct
    {
        const char *Name;
        bool Stop;
        bool PeerReads;
        int TimeOutSecs;
    } Cases[] = {
        {"stopped", true, true, 60},
        {"freed", false, true, 60},
        {"peer not reading", true, false, 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        NewPeer();
        Peer->Hold();
        TCustomTask &Task = Client(QStringLiteral("TimeOutSecs=%1\r\n").arg(C.TimeOutSecs));
        const int Last = SendUntilSaturated(Task, 1);
        if (C.PeerReads)
            Peer->Read();
        if (C.Stop)
            Task.Stop();
        FClient.reset();
        Peer->Read();
        WaitAccounted(Last);
        ExpectAccounted(Last);
        if (C.PeerReads)
            EXPECT_EQ(Errors(), QStringList());
        else
            EXPECT_EQ(LossTest::ReadLossLines(Errors()).value(0).Head, QStringLiteral("stopped, "));
    }
}

// A partner that resets takes the messages in flight: those without a reply are named. While
// not connected nothing is sent, and every message is named; after the restart all arrive.
TEST_F(AklanLosses, APartnerThatResetsOrRestartsLeavesNoMessageUnnamed)
{
    Peer->Hold();
    TCustomTask &Task = Client(QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=50\r\n"));
    int Last = SendUntilSaturated(Task, 1);
    Peer->Reset();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return !Task.Active(); }));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return !NamedMessages(Errors()).isEmpty(); })) << Text().toStdString();
    EXPECT_EQ(NamedMessages(Errors()), Range(1, Last)) << "none had its reply";
    EXPECT_EQ(LossTest::ReadLossLines(Errors()).value(0).Head, QStringLiteral("connection lost, "));
    EXPECT_FALSE(Task.OutputSaturated());

    // Before the reconnect.
    ++Last;
    Task.ProcessMessage(TVTMessage::Create(Last, NumberedText(Last)));
    EXPECT_EQ(Errors().last(), QStringLiteral("not connected, 1 message not sent: %1").arg(Last));

    Peer->Read();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }, 20000)) << Text().toStdString();
    const int Before = int(Peer->Count());
    for (int Id = Last + 1; Id <= Last + 100; ++Id)
        Task.ProcessMessage(TVTMessage::Create(Id, NumberedText(Id)));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer->Count() == Before + 100; }));
    EXPECT_EQ(Numbers(Peer->Received()).mid(Before), Range(Last + 1, Last + 100));
    const int Named = int(NamedMessages(Errors()).size());
    Task.Stop();
    EXPECT_EQ(NamedMessages(Errors()).size(), Named) << "every reply came";
}

// Behind a partner that stops reading, the relay stops reading its input once too many
// messages await their reply, instead of the partner being dropped with them; when the
// partner reads again all arrive, in order.
TEST_F(AklanLosses, APartnerThatStopsReadingHoldsTheRelaysInputBack)
{
    const QString File = Ini(QStringLiteral("[Out]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Peer->Port()));
    const QString FlowFile = WriteFlowFile(
        Dir.path(), QStringLiteral("Relay"),
        {DefaultOptionsRow(),
         {1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0\r\n"), QString(), QString()},
         {2, vtcOutboundInterface, vitAklanClient, Params(File, QStringLiteral("Out")), QString(), QString()}});
    TVTDataFlow Flow;
    Flow.OnTaskEvent = Recorder.TaskHandler();
    ASSERT_TRUE(Flow.Load(QStringLiteral("Relay"), FlowFile));
    ASSERT_TRUE(Flow.Start());
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Flow.FlowState() == tsActive; })) << Text().toStdString();
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().at(0));
    TCustomTask *Client = Flow.Tasks().at(1);
    Peer->Hold();

    // Far more than the system's buffers and the component's bound hold.
    constexpr int Count = 40000;
    TSender Sender(Server->ListeningPort(), Count);
    ASSERT_TRUE(Sender.RunUntilStalled());
    EXPECT_FALSE(Sender.Done()) << "the relay took all " << Sender.Delivered() << " bytes in";
    EXPECT_TRUE(Client->OutputSaturated());
    EXPECT_TRUE(Client->Active());
    EXPECT_EQ(Errors(), QStringList());

    Peer->Read();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Peer->Count() == Count; })) << Peer->Count() << " arrived";
    EXPECT_EQ(Numbers(Peer->Received()), Range(1, Count));
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return !Client->OutputSaturated(); }));
    Flow.Stop();
    EXPECT_EQ(Errors(), QStringList());
    Flow.OnTaskEvent = nullptr;
}

// A partner client that sends ACount data requests as fast as the server lets it, on a thread
// of its own, and reads (and drops) what the server answers.
class TFlooder
{
public:
    static QString Data(int ANumber) { return QStringLiteral("R%1").arg(ANumber, 8, 10, QLatin1Char('0')).leftJustified(100, 'r'); }

    TFlooder(int APort, int ACount)
    {
        FThread = std::thread([this, APort, ACount] { Run(APort, ACount); });
    }
    ~TFlooder()
    {
        FStop = true;
        FThread.join();
    }
    qint64 Sent() const { return FSent; }
    bool Done() const { return FDone; }

private:
    void Run(int APort, int ACount)
    {
        const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(quint16(APort));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) != 0) {
            ::close(Fd);
            return;
        }
        QByteArray Out = TAklanPeer::Frame(TAklanPeer::Hello, 1, QStringLiteral("AKLAN"), QString(), QString());
        for (int I = 1; I <= ACount; ++I)
            Out += TAklanPeer::Frame(TAklanPeer::DataRequest, qint16(I), QStringLiteral("CH"), QStringLiteral("DT"), Data(I));
        qsizetype Pos = 0;
        char Chunk[65536];
        while (!FStop) {
            pollfd Ready = {Fd, short(POLLIN | (Pos < Out.size() ? POLLOUT : 0)), 0};
            if (::poll(&Ready, 1, 5) <= 0)
                continue;
            if ((Ready.revents & POLLIN) && ::recv(Fd, Chunk, sizeof Chunk, MSG_DONTWAIT) == 0)
                break;
            if (Ready.revents & POLLOUT) {
                const ssize_t N = ::send(Fd, Out.constData() + Pos, size_t(std::min<qsizetype>(Out.size() - Pos, 65536)),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (N > 0)
                    FSent = Pos += N;
            }
            FDone = Pos == Out.size();
        }
        ::close(Fd);
    }

    std::atomic<qint64> FSent = 0;
    std::atomic<bool> FDone = false;
    std::atomic<bool> FStop = false;
    std::thread FThread;
};

// While the flow is saturated the server holds what its connection had read and reads no
// more: TCP holds the partner back. Afterwards every request is handed on, in order.
TEST_F(AklanLosses, AServerHoldsNoMoreThanItsConnectionReadWhileTheFlowIsSaturated)
{
    class TSaturableServer : public TAklanServerInterface
    {
    public:
        bool OutputSaturated() const override { return Saturated; }
        bool Saturated = true;
    };
    QTcpServer Probe;
    ASSERT_TRUE(Probe.listen(QHostAddress::LocalHost, 0));
    const int Port = Probe.serverPort();
    Probe.close();
    TSaturableServer Server;
    Server.SetTaskCategory(vtcInboundInterface);
    Server.SetParamText(
        Params(Ini(QStringLiteral("[In]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Port)), QStringLiteral("In")));
    Server.OnTaskEvent = Recorder.TaskHandler();
    QList<int> Handed;
    Server.OnMessageProcessed = [&](TCustomTask *, TVTMessage Msg) { Handed.append(Msg.Text.mid(1, 8).toInt()); };
    Server.Start();

    // Far more than the system's buffers and the connection's own hold.
    constexpr int Count = 100000;
    TFlooder Flooder(Port, Count);
    ASSERT_TRUE(RunUntilStalled([&] { return Flooder.Sent(); }, [&] { return Flooder.Done(); }));
    EXPECT_FALSE(Flooder.Done()) << "the server took all " << Flooder.Sent() << " bytes in";
    const qsizetype Held = Recorder.TaskInfos(etGeneral).filter(QStringLiteral("held while the flow is saturated")).size();
    const qsizetype FrameSize = TAklanPeer::Frame(TAklanPeer::DataRequest, 1, QStringLiteral("CH"), QStringLiteral("DT"),
                                                  TFlooder::Data(1)).size();
    EXPECT_GT(Held, 0);
    EXPECT_LE(Held, TAklanConnection::ReadBufferSize / FrameSize + 1);
    EXPECT_TRUE(Handed.isEmpty());

    Server.Saturated = false;
    Server.ResumeInput();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Handed.size() == Count; })) << Handed.size() << " handed on";
    EXPECT_EQ(Handed, Range(1, Count));
    Server.Stop();
    EXPECT_EQ(Errors(), QStringList());
}

// A message longer than the component may send is named with the reason.
TEST_F(AklanLosses, AMessageTooLongToSendIsNamedWithTheReason)
{
    TCustomTask &Task = Client(QString(), QStringLiteral("MaxTelegramSize=1000\r\n"));
    Task.ProcessMessage(TVTMessage::Create(7, QString(2000, QLatin1Char('x'))));
    EXPECT_EQ(Errors(), QStringList({QStringLiteral("AK LAN connection 'Out': telegram of 2019 bytes exceeds the limit "
                                                    "of 1000 bytes, 1 message not sent: 7")}));
    EXPECT_EQ(Task.LastError(), ecSend);
    Task.ProcessMessage(TVTMessage::Create(8, QStringLiteral("short")));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer->Count() == 1; }));
    EXPECT_EQ(Peer->Received().first().Data, QStringLiteral("short"));
}

} // namespace
