/*
 * Drives a TServerSocketInterface directly, without a flow. The fixture starts it on a
 * system-chosen port and records its task events, its processed messages and its connection
 * failures. Tests connect TPeer clients or raw sockets, write bytes and wait on those records.
 * They cover framing across reads, per-connection buffers and their limits, answers, connection
 * events, script hooks, and failures at start and at accept. Free routines for decoding
 * MessageEnd, naming error events and building the parameter template are checked as tables at the
 * end.
 */
#include "InterfaceTestSupport.h"
#include "SocketTestSupport.h"

#include "base/AnsiCodec.h"
#include "engine/VTExceptionHook.h"
#include "engine/interfaces/VTIntSocket.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace SocketTest;
using namespace TaskTest;

namespace {

// Returns the 128 bytes 0x80 to 0xFF in ascending order.
QByteArray AllHighBytes()
{
    QByteArray Bytes;
    for (int B = 0x80; B <= 0xFF; ++B)
        Bytes += char(B);
    return Bytes;
}

// Server() may be called again within one test. Each call drops the previous task. Recorder,
// Messages and Failures are not reset by it, so looping tests clear them themselves.
class ServerSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterFlowTaskClasses(); }

    // Clears any exception handler a test installed, since such handlers capture the test's local
    // lists by reference.
    void TearDown() override { VTExceptionHook::SetHandler({}); }

    // A started server task on a port of the system's choice.
    TServerSocketInterface &Server(const QString &Params, const QString &Script = QString())
    {
        // Assigning to FServer destroys the server of an earlier case, which closes that server's
        // connections.
        FServer = std::make_unique<TServerSocketInterface>();
        FServer->SetTaskCategory(vtcInboundInterface);
        FServer->SetParamText(QStringLiteral("Port=0\r\n") + Params);
        if (!Script.isEmpty())
            FServer->SetScriptText(Script);
        FServer->OnTaskEvent = Recorder.TaskHandler();
        // Only messages that pass validation and processing reach Messages, so a rejected frame
        // leaves no entry but still uses up its ID.
        FServer->OnMessageProcessed = [this](TCustomTask *, TVTMessage Msg) { Messages.append(Msg); };
        FServer->OnConnectionFailure = [this](TCustomTask *, TVTTaskEventType, const QString &) { ++Failures; };
        FServer->Start();
        return *FServer;
    }
    std::unique_ptr<TPeer> Connect()
    {
        auto Peer = std::make_unique<TPeer>(FServer->ListeningPort());
        // EXPECT rather than ASSERT, because this helper returns a value; the peer is returned
        // even when the connection failed.
        EXPECT_TRUE(Peer->WaitConnected());
        return Peer;
    }
    int Count(TVTTaskEventType Type) const { return int(Recorder.TaskInfos(Type).size()); }
    // Writes Bytes and waits until the server has read something: each chunk is one read.
    void WriteChunk(TPeer &Peer, const QByteArray &Bytes)
    {
        // Counts the etReceived events before writing and waits for one more. The next chunk is
        // only written after the server has read this one, so chunks stay separate reads.
        const int Reads = Count(etReceived);
        Peer.Write(Bytes);
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etReceived) > Reads; }));
    }
    QStringList Texts() const
    {
        QStringList Result;
        for (const TVTMessage &Msg : Messages)
            Result.append(Msg.Text);
        return Result;
    }

    TRecorder Recorder;
    QList<TVTMessage> Messages;
    int Failures = 0;
    std::unique_ptr<TServerSocketInterface> FServer;
};

// One framing scenario: the MessageEnd parameter, the chunks written as separate reads, and the
// message texts expected in order.
struct TFramingCase
{
    const char *Name;
    QString MessageEnd;
    QList<QByteArray> Chunks;
    QStringList Expected;
};

TEST_F(ServerSocketTest, FramesEveryMessageAtItsTerminatorAcrossReads)
{
    // "rest kept" gives A then BC, because "B" waits in the connection's buffer until "C\0"
    // arrives. In "# form is the whole value", "#13#10" is not decoded, so the six characters
    // themselves are the terminator, split here across two reads. "END&#13;" decodes to "END\r",
    // split after "msgE".
    const QList<TFramingCase> Cases = {
        {"one frame", QStringLiteral("#0"), {QByteArray("A\0", 2)}, {QStringLiteral("A")}},
        {"two frames in one read", QStringLiteral("#0"), {QByteArray("A\0B\0", 4)},
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"rest kept for the next read", QStringLiteral("#0"), {QByteArray("A\0B", 3), QByteArray("C\0", 2)},
         {QStringLiteral("A"), QStringLiteral("BC")}},
        {"empty frame", QStringLiteral("#0"), {QByteArray("\0", 1)}, {QString()}},
        {"CR LF split 1+1", QStringLiteral("&#13;&#10;"), {"one\r", "\ntwo\r\n"},
         {QStringLiteral("one"), QStringLiteral("two")}},
        {"# form is the whole value", QStringLiteral("#13#10"), {"x#13#", "10y#13#10"},
         {QStringLiteral("x"), QStringLiteral("y")}},
        {"text terminator split 1+n", QStringLiteral("END&#13;"), {"msgE", "ND\r"}, {QStringLiteral("msg")}},
        {"hex form", QStringLiteral("$0A"), {"a\nb", "\n"}, {QStringLiteral("a"), QStringLiteral("b")}},
    };
    for (const TFramingCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Messages.clear();
        // A new server for each case, so no buffer or message number carries over from the
        // previous case.
        Server(QStringLiteral("MessageEnd=") + Case.MessageEnd);
        auto Peer = Connect();
        for (const QByteArray &Chunk : Case.Chunks)
            WriteChunk(*Peer, Chunk);
        EXPECT_EQ(Texts(), Case.Expected);
    }
}

TEST_F(ServerSocketTest, NumbersMessagesFromZeroAndAnswersTheSenderWithTheFrame)
{
    // The answer repeats each frame with its terminator, 13 bytes for two frames, and the messages
    // are numbered 0 and 1.
    TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#0\r\nSendResponse=Yes"));
    auto Peer = Connect();
    Peer->Write(QByteArray("first\0second\0", 13));
    ASSERT_TRUE(Peer->WaitReceived(13));

    EXPECT_EQ(Peer->Received, QByteArray("first\0second\0", 13));
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_EQ(Messages.at(0).ID, 0);
    EXPECT_EQ(Messages.at(1).ID, 1);
    EXPECT_EQ(Task.LastMsgIn().ID, 1);
}

TEST_F(ServerSocketTest, InterleavedClientsKeepTheirOwnBuffersAndGetTheirOwnAnswers)
{
    Server(QStringLiteral("MessageEnd=#0\r\nSendResponse=Yes"));
    auto Alice = Connect();
    auto Bob = Connect();

    // Writes alternate between the two clients, so "hel" and "wor" sit in separate buffers until
    // each client's "\0" completes "hello" or "world".
    WriteChunk(*Alice, "hel");
    WriteChunk(*Bob, "wor");
    WriteChunk(*Alice, QByteArray("lo\0", 3));
    WriteChunk(*Bob, QByteArray("ld\0", 3));
    ASSERT_TRUE(Alice->WaitReceived(6));
    ASSERT_TRUE(Bob->WaitReceived(6));

    EXPECT_EQ(Texts(), QStringList({QStringLiteral("hello"), QStringLiteral("world")}));
    EXPECT_EQ(Alice->Received, QByteArray("hello\0", 6));
    EXPECT_EQ(Bob->Received, QByteArray("world\0", 6));
}

TEST_F(ServerSocketTest, AnsiBytesBecomeTextAndTheAnswerKeepsEveryByte)
{
    Server(QStringLiteral("MessageEnd=#0\r\nSendResponse=Yes"));
    auto Peer = Connect();
    // The test expects the first byte, 0x80, to decode to U+20AC and not to U+0080. The answer
    // still carries the original bytes unchanged.
    const QByteArray Frame = AllHighBytes() + QByteArray(1, '\0');
    Peer->Write(Frame);
    ASSERT_TRUE(Peer->WaitReceived(Frame.size()));

    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.first().Text, AnsiCodec::decode(AllHighBytes()));
    EXPECT_EQ(Messages.first().Text.at(0), QChar(0x20AC));
    EXPECT_EQ(Peer->Received, Frame);
}

TEST_F(ServerSocketTest, FloodWithoutTerminatorIsDroppedAndOnlyThatConnectionClosed)
{
    TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#0"));
    auto Flooder = Connect();
    auto Other = Connect();
    // 20 MiB with no terminator. The test expects the server to drop this buffer and close this
    // one connection with an ecReceive error, and no message to come out of it.
    Flooder->Write(QByteArray(20 * 1024 * 1024, 'x'));

    ASSERT_TRUE(TestUtil::waitUntil([&] { return Flooder->Closed; }, 30000));
    EXPECT_EQ(Task.LastError(), ecReceive);
    ASSERT_FALSE(Recorder.TaskInfos(etError).isEmpty());
    EXPECT_TRUE(Recorder.TaskInfos(etError).first().contains(QStringLiteral("without MessageEnd, buffer dropped")));
    EXPECT_TRUE(Messages.isEmpty());

    // The other connection and the task itself stay usable afterwards.
    Other->Write(QByteArray("still here\0", 11));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return !Messages.isEmpty(); }));
    EXPECT_EQ(Messages.first().Text, QStringLiteral("still here"));
    EXPECT_TRUE(Task.Active());
}

TEST_F(ServerSocketTest, MaxBufferSizeIsAParameter)
{
    TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#0\r\nMaxBufferSize=100"));
    EXPECT_EQ(Task.MaxBufferSize(), 100);
    auto Peer = Connect();
    // 99 bytes plus the NUL, 100 bytes in all, still make one message. The following 101 bytes
    // without a terminator close the connection.
    Peer->Write(QByteArray(99, 'a') + QByteArray(1, '\0'));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Messages.size() == 1; }));
    Peer->Write(QByteArray(101, 'b'));
    EXPECT_TRUE(TestUtil::waitUntil([&] { return Peer->Closed; }));
}

TEST_F(ServerSocketTest, EmptyTerminatorIsReportedAtStart)
{
    // No MessageEnd is given, so it is empty. Start still activates the task, but reports an
    // ecGeneral error, because no received data could ever complete a message.
    TServerSocketInterface &Task = Server(QStringLiteral("SendResponse=Yes"));
    EXPECT_TRUE(Task.Active());
    EXPECT_EQ(Task.LastError(), ecGeneral);
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({QStringLiteral("MessageEnd is empty: received data never completes a message")}));
}

TEST_F(ServerSocketTest, ConnectionEventsComeInOrderAndAClientDisconnectIsAFailure)
{
    Server(QStringLiteral("MessageEnd=#0"));
    auto Peer = Connect();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etSent) == 1; }));
    QList<int> Types;
    for (const TEvent &E : Recorder.Events)
        Types.append(E.Type);
    EXPECT_EQ(Types, QList<int>({etClientConnected, etAccepted, etSent}));
    const QString PeerText = QStringLiteral("127.0.0.1:") + QString::number(Peer->Socket.localPort());
    EXPECT_EQ(Recorder.TaskInfos(etAccepted), QStringList({PeerText}));

    // A close by the client raises etClientDisconnected and one OnConnectionFailure call, but no
    // etError, and it leaves no connection behind.
    Peer->Socket.disconnectFromHost();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etClientDisconnected) == 1; }));
    EXPECT_EQ(Recorder.TaskInfos(etClientDisconnected), QStringList({PeerText}));
    EXPECT_TRUE(Recorder.TaskInfos(etError).isEmpty()) << "a remote close is no error";
    EXPECT_EQ(Failures, 1);
    EXPECT_EQ(FServer->ConnectionCount(), 0);
}

// What a client sent after its last terminator is no message: it goes with the connection,
// with a line that says how much.
TEST_F(ServerSocketTest, BytesAfterTheLastTerminatorAreNamedWhenTheClientCloses)
{
    const struct
    {
        QByteArray Bytes;
        QStringList Messages;
        int Tail;
    } Cases[] = {
        {QByteArray("a\0partial", 9), {QStringLiteral("a")}, 7},
        {QByteArray("no end"), {}, 6},
        {QByteArray("a\0", 2), {QStringLiteral("a")}, 0},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Bytes.toStdString());
        Recorder.Events.clear();
        Messages.clear();
        Server(QStringLiteral("MessageEnd=#0"));
        auto Peer = Connect();
        const QString PeerText = QStringLiteral("127.0.0.1:") + QString::number(Peer->Socket.localPort());
        Peer->Write(Case.Bytes);
        Peer->Socket.disconnectFromHost();
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etClientDisconnected) == 1; }));
        EXPECT_EQ(Texts(), Case.Messages);
        const QStringList Expected =
            Case.Tail > 0 ? QStringList({PeerText + QStringLiteral(": %1 bytes received without MessageEnd dropped at "
                                                                   "disconnect")
                                                        .arg(Case.Tail)})
                          : QStringList();
        EXPECT_EQ(Recorder.TaskInfos(etError), Expected);
    }
}

// A client that sends and resets its connection before the server has accepted it: the
// server names it by its address all the same, in its events and in what it says of its bytes.
TEST_F(ServerSocketTest, AClientResetBeforeItIsAcceptedIsNamedByItsAddress)
{
    Server(QStringLiteral("MessageEnd=#0"));
    // A raw socket is used so the connection completes in the system before the server's loop
    // accepts it.
    const int Client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address = {};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(quint16(FServer->ListeningPort()));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    // The system completes the connection; the server accepts it only once the loop runs.
    ASSERT_EQ(::connect(Client, reinterpret_cast<sockaddr *>(&Address), Length), 0);
    // getsockname gives the client's local port, which the server's events are expected to show.
    ASSERT_EQ(::getsockname(Client, reinterpret_cast<sockaddr *>(&Address), &Length), 0);
    const QString PeerText = QStringLiteral("127.0.0.1:") + QString::number(ntohs(Address.sin_port));
    const QByteArray Bytes("one\0two\0tail", 12);
    ASSERT_EQ(::send(Client, Bytes.constData(), size_t(Bytes.size()), MSG_NOSIGNAL), Bytes.size());
    // SO_LINGER with a zero timeout makes close() reset the connection instead of closing it in
    // order.
    const linger Reset = {1, 0};
    ::setsockopt(Client, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    ::close(Client);

    ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etClientDisconnected) == 1; }));
    EXPECT_EQ(Recorder.TaskInfos(etClientConnected), QStringList({PeerText}));
    EXPECT_EQ(Recorder.TaskInfos(etAccepted), QStringList({PeerText}));
    EXPECT_EQ(Recorder.TaskInfos(etClientDisconnected), QStringList({PeerText}));
    // What its system had received before the reset is still read.
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    // "one\0two\0tail" yields two messages, and the last 4 bytes, "tail", are reported as dropped.
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({PeerText + QStringLiteral(": 4 bytes received without MessageEnd dropped at disconnect")}));
}

TEST_F(ServerSocketTest, StopClosesClientsWithoutReportingThem)
{
    TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#0"));
    auto Peer = Connect();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.ConnectionCount() == 1; }));

    // Closing clients through Stop raises no etClientDisconnected and no failure; only the task's
    // own etStopped is raised.
    Task.Stop();
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Peer->Closed; }));
    EXPECT_FALSE(Task.Active());
    EXPECT_EQ(Count(etClientDisconnected), 0);
    EXPECT_EQ(Count(etStopped), 1) << "the task base's own event";
    EXPECT_EQ(Failures, 0);
}

TEST_F(ServerSocketTest, PortInUseThrowsFromStart)
{
    TServerSocketInterface &First = Server(QStringLiteral("MessageEnd=#0"));
    TServerSocketInterface Second;
    // Second is built outside the fixture, so it has no recorder. The port taken by First makes
    // its bind fail inside Start.
    Second.SetParamText(QStringLiteral("Port=") + QString::number(First.ListeningPort()));
    try {
        Second.Start();
        FAIL() << "no exception";
    } catch (const ESocketError &E) {
        EXPECT_TRUE(E.Message().startsWith(QStringLiteral("Windows socket error: ")));
        EXPECT_TRUE(E.Message().endsWith(QStringLiteral(", on API 'bind'")));
    }
    EXPECT_FALSE(Second.Active());
}

TEST_F(ServerSocketTest, APortThatIsNoPortThrowsFromStart)
{
    // The value as given, quoted: a stray blank is seen.
    for (const char *Port : {"abc", "12x", "-1", "70000", "7070 "}) {
        SCOPED_TRACE(Port);
        TServerSocketInterface Task;
        Task.SetParamText(QStringLiteral("MessageEnd=#0\r\nPort=") + QLatin1String(Port));
        try {
            Task.Start();
            FAIL() << "no exception";
        } catch (const ESocketError &E) {
            EXPECT_EQ(E.Message(), QStringLiteral("Invalid port '") + QLatin1String(Port) + QLatin1Char('\''));
        }
        EXPECT_FALSE(Task.Active());
    }
}

TEST_F(ServerSocketTest, AllConnectionsTogetherHoldNoMoreThanMaxTotalBufferSize)
{
    TServerSocketInterface &Task =
        Server(QStringLiteral("MessageEnd=#0\r\nMaxBufferSize=1000\r\nMaxTotalBufferSize=2500"));
    EXPECT_EQ(Task.MaxTotalBufferSize(), 2500);
    auto Small = Connect();
    auto Middle = Connect();
    auto Large = Connect();
    const QString LargeText = QStringLiteral("127.0.0.1:") + QString::number(Large->Socket.localPort());
    WriteChunk(*Small, QByteArray(700, 's'));
    WriteChunk(*Middle, QByteArray(900, 'm'));
    // Each within its own limit, together past the bound: the one holding most goes.
    Large->Write(QByteArray(1000, 'l'));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Large->Closed; }));
    EXPECT_EQ(Recorder.TaskInfos(etError),
              QStringList({LargeText + QStringLiteral(": 1000 bytes received without MessageEnd while all connections "
                                                      "together held more than 2500 bytes, connection dropped")}));
    EXPECT_EQ(Task.LastError(), ecReceive);

    Small->Write(QByteArray("!\0", 2));
    Middle->Write(QByteArray("!\0", 2));
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Messages.size() == 2; }));
    // Compared as sets, because the order between connections is not fixed. Each survivor's
    // message is its buffered bytes plus "!".
    const QStringList Got = Texts();
    const QSet<QString> Expected = {QString(700, QLatin1Char('s')) + QLatin1Char('!'),
                                    QString(900, QLatin1Char('m')) + QLatin1Char('!')};
    EXPECT_EQ(QSet<QString>(Got.begin(), Got.end()), Expected);
    EXPECT_EQ(Task.ConnectionCount(), 2);
}

TEST_F(ServerSocketTest, ABurstOfShortLivedClientsLosesNoMessage)
{
    TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#10"));
    constexpr int Clients = 300;
    // The vector keeps each QTcpSocket alive while its connected lambda, which holds a raw pointer
    // to it, can still run.
    std::vector<std::unique_ptr<QTcpSocket>> Sockets;
    QSet<QString> Expected;
    // All connect before the server accepts the first one; each sends its line and closes.
    for (int I = 0; I < Clients; ++I) {
        auto Socket = std::make_unique<QTcpSocket>();
        QTcpSocket *S = Socket.get();
        const QByteArray Line = "line " + QByteArray::number(I);
        Expected.insert(QString::fromLatin1(Line));
        // Each client writes "line <n>\n" and closes at once, so the server has to read data from
        // connections the client has already closed.
        QObject::connect(S, &QTcpSocket::connected, [S, Line] {
            S->write(Line + '\n');
            S->disconnectFromHost();
        });
        S->connectToHost(QHostAddress::LocalHost, quint16(Task.ListeningPort()));
        Sockets.push_back(std::move(Socket));
    }
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Messages.size() >= Clients; }))
        << Messages.size() << " of " << Clients;
    const QStringList Got = Texts();
    EXPECT_EQ(QSet<QString>(Got.begin(), Got.end()), Expected);
    EXPECT_TRUE(Recorder.TaskInfos(etError).isEmpty());
}

// Cold: the first connection meets the shortage; warm: an ordinary connection came first.
TEST_F(ServerSocketTest, AcceptWithoutFreeDescriptorsIsReportedOnceAndResumes)
{
#if defined(__SANITIZE_ADDRESS__)
    // Filling the descriptor table would starve the sanitizer itself.
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    for (const bool Warm : {false, true}) {
        SCOPED_TRACE(Warm ? "warm" : "cold");
        Messages.clear();
        Recorder.Events.clear();
        TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#0"));
        std::unique_ptr<TPeer> First;
        if (Warm) {
            First = Connect();
            First->Write(QByteArray("before\0", 7));
            ASSERT_TRUE(TestUtil::waitUntil([&] { return Messages.size() == 1; }));
        }
        int Pauses = 0;
        // The task's child timer named "AcceptPause" fires between accept retries. The timer dies
        // with this task when the next case replaces FServer.
        QTimer *Pause = Task.findChild<QTimer *>(QStringLiteral("AcceptPause"));
        ASSERT_NE(Pause, nullptr);
        QObject::connect(Pause, &QTimer::timeout, [&Pauses] { ++Pauses; });
        rlimit Saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Saved), 0);
        rlimit Low = Saved;
        // A soft limit of at most 1024 keeps the dup() loop below short.
        Low.rlim_cur = std::min<rlim_t>(Saved.rlim_cur, 1024);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
        std::vector<int> Fillers;
        // The guard closes the filler descriptors and restores the limit even when an ASSERT
        // leaves the iteration early.
        const auto FreeFillers = qScopeGuard([&] {
            for (int Fd : Fillers)
                ::close(Fd);
            setrlimit(RLIMIT_NOFILE, &Saved);
        });
        // dup(0) until it fails takes up every free descriptor under the lowered limit.
        for (int Fd = ::dup(0); Fd >= 0; Fd = ::dup(0))
            Fillers.push_back(Fd);
        ASSERT_FALSE(Fillers.empty());
        // One descriptor for the client; none left for the server's side of the connection.
        ::close(Fillers.back());
        Fillers.pop_back();
        TPeer Peer(Task.ListeningPort());
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Count(etError) > 0; }));
        // The accept is tried again after each pause; the failure stays one report.
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Pauses >= 2; }));
        // Two pauses show that the accept was tried again, and the error count stays at one
        // report.
        EXPECT_EQ(Count(etError), 1);
        EXPECT_TRUE(Recorder.TaskInfos(etError).first().contains(QStringLiteral("event: accept")));

        for (int Fd : Fillers)
            ::close(Fd);
        Fillers.clear();
        // Once descriptors are free, the pending connection is accepted, giving two connections
        // when warm and one when cold, and its data goes through.
        ASSERT_TRUE(TestUtil::waitUntil([&] { return Task.ConnectionCount() == (Warm ? 2 : 1); }));
        Peer.Write(QByteArray("after\0", 6));
        ASSERT_TRUE(TestUtil::waitUntil([&] { return !Messages.isEmpty() && Messages.last().Text == "after"; }));
    }
}

TEST_F(ServerSocketTest, AnsiHooksShapeOnlyTheAnswerAndCanAnswerWhenTheOptionIsOff)
{
    const QString Script = QStringLiteral(
        "procedure AfterReceiveAnsiMessage(var MsgId: Integer; var Msg: AnsiString; var Valid: Boolean);\r\n"
        "begin\r\n"
        "  Msg := 'ack:' + Msg;\r\n"
        "  Valid := Msg <> 'ack:drop';\r\n"
        "end;\r\n"
        "procedure BeforeSendAnsiMessage(var MsgId: Integer; var Msg: AnsiString; var Skip: Boolean);\r\n"
        "begin\r\n"
        "  Skip := False;\r\n"
        "end;\r\n");
    // SendResponse=No, yet BeforeSendAnsiMessage sets Skip to False, so each frame is answered
    // anyway, in the form AfterReceiveAnsiMessage gave it.
    Server(QStringLiteral("MessageEnd=#0\r\nSendResponse=No"), Script);
    auto Peer = Connect();
    Peer->Write(QByteArray("drop\0keep\0", 10));
    ASSERT_TRUE(Peer->WaitReceived(18));

    // Both answers, "ack:drop" and "ack:keep", 9 bytes each, are sent. Only "keep" is a message,
    // with its original text and ID 1, because "drop" used ID 0 and was marked invalid.
    EXPECT_EQ(Peer->Received, QByteArray("ack:drop\0ack:keep\0", 18));
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages.first().Text, QStringLiteral("keep"));
    EXPECT_EQ(Messages.first().ID, 1);
    EXPECT_EQ(Recorder.TaskInfos(etInvalidMessage), QStringList({QStringLiteral("'AfterReceiveAnsiMessage'")}));
}

TEST_F(ServerSocketTest, HookErrorReachesTheHookAndTheNextMessageOfTheReadStillRuns)
{
    QStringList Caught;
    VTExceptionHook::SetHandler([&Caught](const std::exception_ptr &E) {
        Caught.append(VTExceptionHook::ExceptionMessage(E));
    });
    const QString Script = QStringLiteral(
        "procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
        "begin\r\n"
        "  if Msg = 'boom' then\r\n"
        "    raise Exception.Create('bad message');\r\n"
        "end;\r\n");
    Server(QStringLiteral("MessageEnd=#0"), Script);
    auto Peer = Connect();
    // Both frames arrive in one write, so the second is handled after the first one's hook has
    // thrown.
    Peer->Write(QByteArray("boom\0fine\0", 10));

    ASSERT_TRUE(TestUtil::waitUntil([&] { return Messages.size() == 1; }));
    EXPECT_EQ(Messages.first().Text, QStringLiteral("fine"));
    // "boom" used ID 0, so "fine" gets ID 1.
    EXPECT_EQ(Messages.first().ID, 1) << "the failed message's number is not given again";
    ASSERT_EQ(Caught.size(), 1);
    EXPECT_TRUE(Caught.first().contains(QStringLiteral("bad message")));
}

TEST_F(ServerSocketTest, ScriptSeesMessageEndAndItsChangeFramesTheNextRead)
{
    // OnStart runs during Start and changes the terminator from #0 to '|' before anything is read,
    // so "a|b|" gives two messages.
    const QString Script = QStringLiteral(
        "procedure OnStart;\r\n"
        "begin\r\n"
        "  if Task.MessageEnd = #0 then\r\n"
        "    Task.MessageEnd := '|';\r\n"
        "end;\r\n");
    TServerSocketInterface &Task = Server(QStringLiteral("MessageEnd=#0"), Script);
    EXPECT_EQ(Task.MessageEnd(), QByteArray("|"));
    auto Peer = Connect();
    Peer->Write("a|b|");
    ASSERT_TRUE(TestUtil::waitUntil([&] { return Messages.size() == 2; }));
    EXPECT_EQ(Texts(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(SocketRoutines, DecodeMessageEndTable)
{
    // "#300" keeps only the low byte: 300 − 256 = 44, a comma, just as "&#256;" gives NUL. The
    // "#n" form counts only when it is the whole value, while "&#n;" is replaced inside text, so
    // "#13&#10;" gives "#13\n". Text that is not well formed, such as "AB&#13" without its ";",
    // stays as written.
    const QList<QPair<QByteArray, QByteArray>> Cases = {
        {"#0", QByteArray(1, '\0')},
        {"#13", "\r"},
        {"$0D", "\r"},
        {"&#13;&#10;", "\r\n"},
        {"END&#13;", "END\r"},
        {"#300", ","},
        {"#", "#"},
        {"#-1", "#-1"},
        {"#abc", "#abc"},
        {"#13&#10;", "#13\n"},
        {"&#abc;", "&#abc;"},
        {"&#;", "&#;"},
        {"AB&#13", "AB&#13"},
        {"", ""},
        {"&#256;x", QByteArray(1, '\0') + "x"},
        // Only a sign and decimal digits, or "$" and hexadecimal digits, make a number.
        {"#+13", "\r"},
        {"&#$0D;", "\r"},
        {"#x0D", "#x0D"},
        {"#0x0D", "#0x0D"},
        {"# 13", "# 13"},
        {"&#x0D;", "&#x0D;"},
        {"&#0x0D;", "&#0x0D;"},
        {"&# 13;", "&# 13;"},
        {"&#13 ;", "&#13 ;"},
        {"$", "$"},
        {"#-$0D", "#-$0D"},
    };
    for (const auto &[In, Out] : Cases)
        EXPECT_EQ(DecodeMessageEnd(In), Out) << In.toStdString();
}

TEST(SocketRoutines, ErrorEventNamesAndErrorCodes)
{
    const QStringList Names = {QStringLiteral("general"), QStringLiteral("send"), QStringLiteral("receive"),
                               QStringLiteral("connect"), QStringLiteral("disconnect"), QStringLiteral("accept"),
                               QStringLiteral("lookup"), QStringLiteral("unknown")};
    // Kinds 0 to 7 map to the codes at the same index; "lookup" (6) and "unknown" (7) fall back to
    // ecGeneral, like "general" (0).
    const QList<TVTErrorCode> Codes = {ecGeneral, ecSend, ecReceive, ecConnect, ecDisconnect, ecAccept, ecGeneral, ecGeneral};
    for (int Kind = 0; Kind < Names.size(); ++Kind) {
        EXPECT_EQ(SocketErrorEventToStr(Kind), Names.at(Kind));
        EXPECT_EQ(ErrorEventToErrorCode(Kind), Codes.at(Kind));
    }
}

TEST(SocketRoutines, ServerTemplateAndDescription)
{
    // The server's template is the base template followed by its own five keys with their
    // defaults.
    EXPECT_EQ(TServerSocketInterface::EmptyParams(),
              TCustomInterface::EmptyParams()
                  + QStringLiteral("Port=\r\nServerType=0\r\nMessageEnd=#0\r\nSendResponse=No\r\nClearBufferAfterDisconnect=0\r\n"));
    RegisterFlowTaskClasses();
    TServerSocketInterface Task;
    Task.SetParamText(QStringLiteral("Port=5000"));
    EXPECT_EQ(Task.Description(), QStringLiteral("TCP/IP server (localhost:5000)"));
    // Before Start, with no MessageEnd line in the parameters, MessageEnd is empty: the template's
    // #0 is not applied by SetParamText.
    EXPECT_EQ(Task.MessageEnd(), QByteArray());
}

} // namespace
