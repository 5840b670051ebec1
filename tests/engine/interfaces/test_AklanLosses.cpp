// What only the AK LAN tasks do with their partners: the server reads no more from its partner
// than it may hold while the flow is saturated, and the client names a message the component
// cannot send, one its partner left unanswered and one whose reply did not come in time. The
// losses the client shares with the other outbound tasks: test_OutboundLosses.

#include "InterfaceTestSupport.h"
#include "engine/interfaces/VTIntAklan.h"
#include "engine/interfaces/peer/AklanPeer.h"
#include "engine/interfaces/peer/OutboundTestSupport.h"
#include "support/QtPrinters.h"
#include "support/TestUtil.h"

#include "aklan/AklanConnection.h"

#include <QFile>
#include <QTcpServer>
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
    QString Params(const QString &AIni, const QString &AConnection, int ATimeOut = 10) const
    {
        return QStringLiteral("Channel=CH\r\nConnectionName=%1\r\nIniFile=%2\r\nServerType=AKLANS\r\nSpoolFlag=0\r\n"
                              "TimeOut=%3\r\nVCodeIn=DT\r\nVCodeOut=DT\r\n")
            .arg(AConnection, AIni)
            .arg(ATimeOut);
    }
    // A started outbound client of APartner (the fixture's peer when none), waiting ATimeOut
    // seconds for each reply.
    TCustomTask &Client(int ATimeOut = 10, const QString &AIniExtra = QString(), const TAklanPeer *APartner = nullptr)
    {
        const QString File = Ini(QStringLiteral("[Out]\r\nRole=Client\r\nHost=127.0.0.1\r\nPort=%1\r\n")
                                     .arg((APartner ? APartner : &Peer)->Port())
                                 + AIniExtra);
        FClient.reset(CreateTask(vtcOutboundInterface, vitAklanClient, Params(File, QStringLiteral("Out"), ATimeOut)));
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

    QTemporaryDir Dir;
    TAklanPeer Peer;
    TRecorder Recorder;
    std::unique_ptr<TCustomTask> FClient;

private:
    int FIniCount = 0;
};

// A partner client that sends ACount data requests as fast as the server lets it, on a thread
// of its own, and reads (and drops) what the server answers.
class TFlooder
{
public:
    static QString Data(int ANumber)
    {
        return QStringLiteral("R%1").arg(ANumber, 8, 10, QLatin1Char('0')).leftJustified(100, QLatin1Char('r'));
    }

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
            Out += TAklanPeer::Frame(TAklanPeer::DataRequest, qint16(I), QStringLiteral("CH"), QStringLiteral("DT"),
                                     Data(I));
        qsizetype Pos = 0;
        char Chunk[65536];
        while (!FStop) {
            pollfd Ready = {Fd, short(POLLIN | (Pos < Out.size() ? POLLOUT : 0)), 0};
            if (::poll(&Ready, 1, 5) <= 0)
                continue;
            if ((Ready.revents & POLLIN) && ::recv(Fd, Chunk, sizeof Chunk, MSG_DONTWAIT) == 0)
                break;
            if (Ready.revents & POLLOUT) {
                const size_t Size = size_t(std::min<qsizetype>(Out.size() - Pos, 65536));
                const ssize_t N = ::send(Fd, Out.constData() + Pos, Size, MSG_DONTWAIT | MSG_NOSIGNAL);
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
    const QString File = Ini(QStringLiteral("[In]\r\nRole=Server\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(Port));
    Server.SetParamText(Params(File, QStringLiteral("In")));
    Server.OnTaskEvent = Recorder.TaskHandler();
    QList<int> Handed;
    Server.OnMessageProcessed = [&](TCustomTask *, TVTMessage Msg) { Handed.append(Msg.Text.mid(1, 8).toInt()); };
    Server.Start();

    // Far more than the system's buffers and the connection's own hold.
    constexpr int Count = 100000;
    TFlooder Flooder(Port, Count);
    ASSERT_TRUE(RunUntilStalled([&] { return Flooder.Sent(); }, [&] { return Flooder.Done(); }));
    EXPECT_FALSE(Flooder.Done()) << "the server took all " << Flooder.Sent() << " bytes in";
    const qsizetype Held =
        Recorder.TaskInfos(etGeneral).filter(QStringLiteral("held while the flow is saturated")).size();
    const qsizetype FrameSize =
        TAklanPeer::Frame(TAklanPeer::DataRequest, 1, QStringLiteral("CH"), QStringLiteral("DT"), TFlooder::Data(1))
            .size();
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
    TCustomTask &Task = Client(10, QStringLiteral("MaxTelegramSize=1000\r\n"));
    Task.ProcessMessage(TVTMessage::Create(7, QString(2000, QLatin1Char('x'))));
    EXPECT_EQ(Errors(), QStringList({QStringLiteral("AK LAN connection 'Out': telegram of 2019 bytes exceeds the limit "
                                                    "of 1000 bytes, 1 message not sent: 7")}));
    EXPECT_EQ(Task.LastError(), ecSend);
    Task.ProcessMessage(TVTMessage::Create(8, QStringLiteral("short")));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer.Count() == 1; }));
    EXPECT_EQ(Peer.Received().first().Data, QStringLiteral("short"));
}

// Replies come back in the order of their messages, also once the 16-bit numbers wrap: each
// reply confirms its own message, and one the partner left unanswered is named as soon as the
// reply to a later one comes, not one that was answered.
TEST_F(AklanLosses, EachReplyConfirmsItsOwnMessageAfterTheNumbersWrap)
{
    constexpr int Count = 70000;
    const QList<int> Cases[] = {{5}, {5, 65541}};
    for (const QList<int> &Unanswered : Cases) {
        SCOPED_TRACE(::testing::PrintToString(Unanswered));
        Recorder.Events.clear();
        const TAklanPeer Partner(
            [Unanswered](qint16, qsizetype AIndex) { return !Unanswered.contains(int(AIndex)); });
        TCustomTask &Task = Client(600, QString(), &Partner);
        for (int Id = 1; Id <= Count; ++Id)
            Task.ProcessMessage(TVTMessage::Create(Id, QStringLiteral("m%1").arg(Id)));
        ASSERT_TRUE(TestUtil::waitUntil([&] {
            return Recorder.TaskInfos(etReceived).size() == Count - Unanswered.size();
        })) << Text().toStdString();
        EXPECT_EQ(NamedMessages(Errors()), Unanswered) << "named as soon as a later reply came";
        EXPECT_EQ(Errors().filter(QStringLiteral("a reply to a later message came first, ")).size(),
                  Unanswered.size());
        Task.Stop();
        EXPECT_EQ(NamedMessages(Errors()), Unanswered) << Text().toStdString();
        EXPECT_EQ(Partner.Count(), Count);
    }
}

// A partner that reads but never answers holds the flow back only until the messages' reply
// time-out has passed: then they are named "not confirmed" and the flow goes on, connected.
TEST_F(AklanLosses, MessagesNeverAnsweredAreNamedAfterTheirTimeOutAndTheHoldEnds)
{
    const TAklanPeer Mute([](qint16, qsizetype) { return false; });
    TCustomTask &Task = Client(1, QString(), &Mute);
    const int Last = SendUntilSaturated(Task, 1);
    ASSERT_TRUE(TestUtil::waitUntil([&] { return !Task.OutputSaturated(); })) << "still held back";
    EXPECT_TRUE(Task.Active());
    ASSERT_TRUE(TestUtil::waitUntil([&] { return NamedMessages(Errors()).size() == Last; })) << Text().toStdString();
    EXPECT_EQ(Named(Errors()).Unconfirmed, Range(1, Last));
    EXPECT_EQ(Errors().filter(QStringLiteral("no reply in time, ")), Errors());

    // The next message goes out, and waits as long.
    Task.ProcessMessage(TVTMessage::Create(Last + 1, NumberedText(Last + 1)));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return NamedMessages(Errors()).size() == Last + 1; }));
    EXPECT_EQ(Mute.Count(), Last + 1);
    Task.Stop();
    ExpectAccounted(QList<int>(), Named(Errors()), Last + 1);
}

} // namespace
