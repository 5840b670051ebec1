#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "engine/LossLineSupport.h"

#include "base/AnsiCodec.h"
#include "engine/interfaces/VTIntSocket.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace SocketTest;
using namespace TaskTest;

namespace {

// What the system of a peer that does not read takes in: most of what a task sends it waits
// in the task's own system.
constexpr int SmallReceiveBuffer = 4096;

class ClientSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }

    TClientSocketInterface &Client(int APort, const QString &Params = QStringLiteral("MessageEnd=#0"))
    {
        FClient = std::make_unique<TClientSocketInterface>();
        FClient->SetTaskCategory(vtcOutboundInterface);
        // The first occurrence of a key counts: Params may override the address.
        FClient->SetParamText(Params + QStringLiteral("\r\nAddress=127.0.0.1\r\nPort=") + QString::number(APort));
        FClient->OnTaskEvent = Recorder.TaskHandler();
        FClient->OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Passed.append(Msg); };
        FClient->OnStarted = [this](TCustomTask *, const QString &) { ++Started; };
        FClient->OnConnectionFailure = [this](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
        return *FClient;
    }
    // The task started and connected to AListener: the peer's end of the connection, which
    // the caller closes; -1 when it did not connect.
    int ConnectedPeer(const TRawListener &AListener)
    {
        TClientSocketInterface &Task = Client(AListener.Port);
        Task.Start();
        return TestUtil::waitUntil([&] { return Task.Active(); }) ? AListener.Accept() : -1;
    }
    // A port nobody listens on.
    static int FreePort()
    {
        QTcpServer Probe;
        Probe.listen(QHostAddress::LocalHost, 0);
        return Probe.serverPort();
    }
    int Count(TVTTaskEventType Type) const { return int(Recorder.TaskInfos(Type).size()); }

    TRecorder Recorder;
    QList<TVTMessage> Passed;
    int Started = 0;
    int Failures = 0;
    std::unique_ptr<TClientSocketInterface> FClient;
};

TEST_F(ClientSocketTest, SendsEachMessageWithTheTerminatorAndPassesRepliesOn)
{
    TSink Sink;
    TClientSocketInterface &Task = Client(Sink.Port(), QStringLiteral("MessageEnd=&#13;&#10;"));
    Task.Start();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
    EXPECT_EQ(Started, 1);
    EXPECT_EQ(Task.Description(), QStringLiteral("TCP/IP client (127.0.0.1:") + QString::number(Sink.Port()) + ")");

    Task.ProcessMessage(TVTMessage::Create(7, QStringLiteral("hello")));
    ASSERT_TRUE(Sink.WaitReceived(7));
    EXPECT_EQ(Sink.Received, QByteArray("hello\r\n"));
    ASSERT_EQ(Passed.size(), 1) << "an outbound task passes the message on once written";

    Sink.Reply("r1\r\nr2\r\npart");
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Passed.size() == 3; }));
    EXPECT_EQ(Passed.at(1).ID, 7);
    EXPECT_EQ(Passed.at(1).Text, QStringLiteral("r1"));
    EXPECT_EQ(Passed.at(2).Text, QStringLiteral("r2"));

    // A new message drops reply bytes that formed no message yet.
    Task.ProcessMessage(TVTMessage::Create(8, QStringLiteral("next")));
    Sink.Reply("\r\n");
    Sink.Reply("r3\r\n");
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Passed.size() == 6; }));
    EXPECT_EQ(Passed.at(4).Text, QString());
    EXPECT_EQ(Passed.at(5).Text, QStringLiteral("r3"));
    EXPECT_EQ(Passed.at(5).ID, 8);
}

TEST_F(ClientSocketTest, EmptyTerminatorIsAnErrorOnlyWhenRepliesAreAwaited)
{
    const struct
    {
        TVTTaskCategory Category;
        bool Error;
    } Cases[] = {{vtcOutboundInterface, false}, {vtcInlineInterface, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(int(C.Category));
        Recorder.Events.clear();
        TSink Sink;
        TClientSocketInterface &Task = Client(Sink.Port(), QStringLiteral("MessageEnd="));
        Task.SetTaskCategory(C.Category);
        Task.Start();
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
        EXPECT_EQ(Task.LastError(), C.Error ? ecGeneral : ecNone);
        EXPECT_EQ(Recorder.TaskInfos(etError),
                  C.Error ? QStringList({QStringLiteral("MessageEnd is empty: received data never completes a message")})
                          : QStringList());
        Task.ProcessMessage(TVTMessage::Create(3, QStringLiteral("as is")));
        ASSERT_TRUE(Sink.WaitReceived(5));
        EXPECT_EQ(Sink.Received, QByteArray("as is"));
    }
}

TEST_F(ClientSocketTest, AnsiBytesBothWays)
{
    TSink Sink;
    TClientSocketInterface &Task = Client(Sink.Port());
    Task.Start();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
    QByteArray High;
    for (int B = 0x80; B <= 0xFF; ++B)
        High += char(B);

    Task.ProcessMessage(TVTMessage::Create(1, AnsiCodec::decode(High)));
    ASSERT_TRUE(Sink.WaitReceived(High.size() + 1));
    EXPECT_EQ(Sink.Received, High + QByteArray(1, '\0'));

    Sink.Reply(High + QByteArray(1, '\0'));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Passed.size() == 2; }));
    EXPECT_EQ(Passed.last().Text, AnsiCodec::decode(High));
}

TEST_F(ClientSocketTest, MessageWhileNotConnectedIsReportedWithItsNumber)
{
    TClientSocketInterface &Task = Client(FreePort());
    Task.ProcessMessage(TVTMessage::Create(42, QStringLiteral("lost")));

    EXPECT_EQ(Recorder.TaskInfos(etError), QStringList({QStringLiteral("not connected, 1 message not sent: 42")}));
    EXPECT_EQ(Task.LastError(), ecSend);
}

TEST_F(ClientSocketTest, FailedConnectIsAnErrorAndAFailure)
{
    const int Port = FreePort();
    TClientSocketInterface &Task = Client(Port);
    Task.Start();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Failures == 1; }));
    EXPECT_EQ(Task.LastError(), ecConnect);
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({QStringLiteral("127.0.0.1:%1 ecConnect").arg(Port)}));
    EXPECT_EQ(Started, 0);
}

TEST_F(ClientSocketTest, NoPeerIsALookupError)
{
    TClientSocketInterface &Task = Client(1000, QStringLiteral("MessageEnd=#0\r\nAddress="));
    Task.Start();
    EXPECT_EQ(Task.LastError(), ecGeneral);
    EXPECT_EQ(Recorder.TaskInfos(etError), QStringList({QStringLiteral(" ecGeneral")}));
    EXPECT_EQ(Failures, 1);
}

TEST_F(ClientSocketTest, ReconnectsWhenTheListenerComesAndGoes)
{
    const int Port = FreePort();
    TClientSocketInterface &Task =
        Client(Port, QStringLiteral("MessageEnd=#0\r\nAutoRestart=Yes\r\nRestartIntervalMS=20"));
    Task.Start();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Failures >= 1 && Task.Reconnecting(); }));

    auto Sink = std::make_unique<TSink>();
    Sink->Server.close();
    ASSERT_TRUE(Sink->Listen(Port));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
    EXPECT_EQ(Started, 1);
    EXPECT_FALSE(Task.Reconnecting());

    // The listener goes away with its connection: a lost connection, then a new try.
    const int FailuresBefore = Failures;
    Sink.reset();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etDisconnected) == 1; }));
    EXPECT_EQ(Failures, FailuresBefore + 1) << "the remote close counts once";
    EXPECT_TRUE(Task.Reconnecting());

    Sink = std::make_unique<TSink>();
    Sink->Server.close();
    ASSERT_TRUE(Sink->Listen(Port));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
    EXPECT_EQ(Started, 2);
    Task.ProcessMessage(TVTMessage::Create(1, QStringLiteral("again")));
    ASSERT_TRUE(Sink->WaitReceived(6));
}

TEST_F(ClientSocketTest, StopDuringConnectAbortsIt)
{
    TSink Sink;
    TClientSocketInterface &Task = Client(Sink.Port(), QStringLiteral("MessageEnd=#0\r\nAutoRestart=Yes\r\nRestartIntervalMS=20"));
    Task.Start();
    Task.Stop();

    // A peer that connects after the stop is served; the stopped task stays down.
    TPeer Probe(Sink.Port());
    ASSERT_TRUE(Probe.WaitConnected());
    ASSERT_TRUE(Sink.WaitConnections(1));
    TestUtil::waitUntil([&] { return Started > 0; }, 200);
    EXPECT_EQ(Started, 0);
    EXPECT_FALSE(Task.Active());
    EXPECT_FALSE(Task.Reconnecting());
}

TEST_F(ClientSocketTest, StopOfAConnectedClientIsNoFailure)
{
    TSink Sink;
    TClientSocketInterface &Task = Client(Sink.Port());
    Task.Start();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
    Task.Stop();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etDisconnected) == 1; }));
    EXPECT_EQ(Failures, 0);
    EXPECT_EQ(Count(etStopped), 1);
}

// Messages are sent when the pass ends; a stop in the same pass still delivers them before
// the connection closes, to a peer that reads meanwhile.
TEST_F(ClientSocketTest, MessagesQueuedBeforeAStopStillArrive)
{
    TThreadSink Sink;
    TClientSocketInterface &Task = Client(Sink.Port());
    Task.Start();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
    QByteArray Expected;
    for (int I = 0; I < 40; ++I) {
        const QString Text = QString::number(I).rightJustified(5000, QLatin1Char('x'));
        Task.ProcessMessage(TVTMessage::Create(I, Text));
        Expected += Text.toLatin1() + '\0';
    }
    Task.Stop();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Sink.Ended(); }));
    EXPECT_EQ(Sink.Received(), Expected);
    EXPECT_FALSE(Sink.Reset());
    EXPECT_EQ(Count(etError), 0);
}


// Stop, and freeing the task, send what is queued before the connection closes, whatever
// TimeOutSecs says (the age of awaited replies, not the stop's bound); of a peer too slow for
// the bound, every message either arrives whole or is named.
TEST_F(ClientSocketTest, StopSendsWhatIsQueuedOrNamesWhatIsNot)
{
    const struct
    {
        const char *Name;
        bool Stop;
        bool PeerReads;
        int TimeOutSecs;
        int Messages;
    } Cases[] = {
        {"stopped", true, true, 60, 2000},
        {"freed", false, true, 60, 2000},
        {"stopped, time-out 0", true, true, 0, 2000},
        // Far more than the system's buffers of both ends hold.
        {"peer not reading", true, false, 60, 8000},
        {"freed, peer not reading", false, false, 60, 8000},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Recorder.Events.clear();
        TThreadSink Sink(!C.PeerReads);
        TClientSocketInterface &Task =
            Client(Sink.Port(), QStringLiteral("MessageEnd=#0\r\nTimeOutSecs=%1").arg(C.TimeOutSecs));
        Task.Start();
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.Active(); }));
        for (int I = 0; I < C.Messages; ++I)
            Task.ProcessMessage(TVTMessage::Create(I, NumberedText(I)));
        if (C.Stop) {
            Task.Stop();
            EXPECT_EQ(Count(etDisconnected), 1) << "logged before Stop returns";
        }
        FClient.reset();
        Sink.StartReading();
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Sink.Ended(); }, 60000));

        const TFrameCount Frames = CountFrames(Sink.Received(), NumberedFrame);
        EXPECT_TRUE(Frames.InOrder);
        const QStringList Errors = Recorder.TaskInfos(etError);
        if (C.PeerReads) {
            EXPECT_EQ(Frames.Whole, C.Messages);
            EXPECT_FALSE(Frames.Torn);
            EXPECT_EQ(Errors, QStringList());
            continue;
        }
        const QList<LossTest::TLossReport> Lost = LossTest::ReadLossLines(Errors);
        ASSERT_EQ(Lost.size(), 1) << Errors.join('\n').toStdString();
        EXPECT_TRUE(Lost.first().Whole);
        EXPECT_TRUE(Lost.first().Tail.endsWith(QStringLiteral(" not sent")));
        ASSERT_FALSE(Lost.first().Ids.isEmpty());
        EXPECT_EQ(Lost.first().Ids.first(), Frames.Whole) << "the first message not named arrived whole";
        EXPECT_EQ(Lost.first().Ids.last(), C.Messages - 1);
        EXPECT_EQ(Lost.first().Count, C.Messages - Frames.Whole);
    }
}

// A peer that stops reading and resets: the messages its system had not received are named,
// whether they still waited in the task or in the task's own system; what its system had
// received it threw away itself. Every other number, as behind a parser that drops every
// other message: the numbers go on over as many lines as it takes.
TEST_F(ClientSocketTest, APeerResetNamesWhatItsSystemDidNotGet)
{
    constexpr int Messages = 2000;
    const TRawListener Listener(SmallReceiveBuffer);
    const int Peer = ConnectedPeer(Listener);
    ASSERT_GE(Peer, 0);
    TClientSocketInterface &Task = *FClient;
    for (int I = 0; I < Messages; ++I)
        Task.ProcessMessage(TVTMessage::Create(2 * I, NumberedText(I)));
    int Held = 0;
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return ::ioctl(Peer, FIONREAD, &Held) == 0 && Held > 0; }));

    // The task's system goes on sending until the peer's small buffer is full, and the peer's
    // system acknowledges what it holds a little later: reset only once what it holds has stood
    // still a while, so what it holds is what the task saw acknowledged.
    for (int Same = 0, Before = -1; Same < 25; QThread::msleep(20)) {
        ASSERT_EQ(::ioctl(Peer, FIONREAD, &Held), 0);
        Same = Held == Before ? Same + 1 : 0;
        Before = Held;
    }
    const linger Reset = {1, 0};
    ::setsockopt(Peer, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    ::close(Peer);
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etDisconnected) == 1; }));

    const int Got = Held / NumberedFrame(0).size();
    const QList<LossTest::TLossReport> Lost = LossTest::ReadLossLines(Recorder.TaskInfos(etError));
    ASSERT_EQ(Lost.size(), 1);
    QList<qint32> NotGot;
    for (int I = Got; I < Messages; ++I)
        NotGot.append(2 * I);
    EXPECT_TRUE(Lost.first().Whole);
    EXPECT_EQ(Lost.first().Count, NotGot.size());
    EXPECT_EQ(Lost.first().Ids, NotGot);
}

// A peer that closes its end in order and reads no more than its system holds by then: what
// the task's system took after the close and the peer's system had not acknowledged is
// named "not confirmed" (it may still arrive), what never left the task "not sent". Every
// message arrives whole or is named, once; none named "not sent" arrives.
TEST_F(ClientSocketTest, AfterThePeerClosesWhatItsSystemDidNotAcknowledgeIsNotConfirmed)
{
    constexpr int Messages = 500;
    // The peer's system takes little, so the task's system keeps what it sends after.
    const TRawListener Listener(SmallReceiveBuffer);
    const int Peer = ConnectedPeer(Listener);
    ASSERT_GE(Peer, 0);
    TClientSocketInterface &Task = *FClient;
    const auto Gone = qScopeGuard([Peer] { ::close(Peer); });

    // The close reaches the task's system at once; the task learns of it once the loop runs.
    ASSERT_EQ(::shutdown(Peer, SHUT_WR), 0);
    for (int I = 0; I < Messages; ++I)
        Task.ProcessMessage(TVTMessage::Create(I, NumberedText(I)));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etDisconnected) == 1; }));

    // The peer takes what its system holds and goes; the rest is reset.
    int Held = 0;
    ASSERT_EQ(::ioctl(Peer, FIONREAD, &Held), 0);
    QByteArray Received(Held, '\0');
    for (qsizetype Got = 0; Got < Received.size();) {
        const ssize_t N = ::recv(Peer, Received.data() + Got, size_t(Received.size() - Got), 0);
        ASSERT_GT(N, 0);
        Got += N;
    }
    const TFrameCount Frames = CountFrames(Received, NumberedFrame);
    EXPECT_TRUE(Frames.InOrder);

    QList<qint32> NotSent, NotConfirmed;
    for (const LossTest::TLossReport &Report : LossTest::ReadLossLines(Recorder.TaskInfos(etError))) {
        EXPECT_TRUE(Report.Whole && Report.Count == Report.Ids.size()) << Report.Head.toStdString();
        (Report.Tail.startsWith(QLatin1String(" not confirmed")) ? NotConfirmed : NotSent) += Report.Ids;
    }
    // Each once, oldest first: what the peer's system acknowledged, then what is not
    // confirmed, then what was not sent.
    const QList<qint32> Named = NotConfirmed + NotSent;
    ASSERT_FALSE(Named.isEmpty());
    QList<qint32> Expected;
    for (int Id = Named.first(); Id < Messages; ++Id)
        Expected.append(Id);
    EXPECT_EQ(Named, Expected);
    EXPECT_LE(Named.first(), Frames.Whole) << "a message neither arrived nor was named";
    if (!NotSent.isEmpty()) {
        EXPECT_GE(NotSent.first(), Frames.Whole) << "a message named as not sent arrived";
    }
    EXPECT_FALSE(NotConfirmed.isEmpty()) << "case not met: the task's system held nothing unacknowledged";
}

TEST(ClientSocketTemplate, TemplateLines)
{
    EXPECT_EQ(TClientSocketInterface::EmptyParams(),
              TCustomInterface::EmptyParams()
                  + QStringLiteral("Address=127.0.0.1\r\nHost=localhost\r\nPort=\r\nClientType=0\r\n"
                                   ";MessageEnd: for characters 0..30 use html decimal replace format [&#xxx;], "
                                   "e.g. carriage return is &#13;\r\nMessageEnd=#0\r\n"));
}

} // namespace
