#include "GatedRelayTest.h"

#include "engine/LossLineSupport.h"

#include "engine/interfaces/VTIntSocket.h"

#include <QHash>
#include <QScopeGuard>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace SocketTest;
using namespace TaskTest;

namespace {

constexpr int FrameSize = 4096;

int LocalPort(int ASocket)
{
    sockaddr_in Address = {};
    socklen_t Length = sizeof Address;
    ::getsockname(ASocket, reinterpret_cast<sockaddr *>(&Address), &Length);
    return ntohs(Address.sin_port);
}

// A frame of FrameSize bytes, NUL included, that names its sender and its number.
QByteArray Frame(char Sender, int Number)
{
    QByteArray Bytes = Sender + QByteArray::number(Number).rightJustified(8, '0');
    Bytes.append(FrameSize - 1 - Bytes.size(), 'x');
    return Bytes + '\0';
}

QByteArray Frames(char Sender, int Count)
{
    QByteArray Bytes;
    for (int I = 0; I < Count; ++I)
        Bytes += Frame(Sender, I);
    return Bytes;
}

// A client served by a thread of its own that sends its frames without end, so that its
// system always holds more to send, until the connection is closed or reset.
class TEndlessSender
{
public:
    TEndlessSender(char ASender, int APort)
        : FSender(ASender)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(quint16(APort));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0)
            FPort = LocalPort(FSocket);
        FThread = std::thread([this] { Send(); });
    }
    ~TEndlessSender()
    {
        ::shutdown(FSocket, SHUT_RDWR);
        FThread.join();
        ::close(FSocket);
    }
    char Sender() const { return FSender; }
    QString PeerText() const { return QStringLiteral("127.0.0.1:%1").arg(FPort); }
    // Its system holds bytes to send, all it sent was acknowledged and the server's window is
    // shut: the server's system takes nothing more until the server reads.
    bool Blocked() const
    {
        int Queued = 0;
        tcp_info Info = {};
        socklen_t Length = sizeof Info;
        return ::ioctl(FSocket, SIOCOUTQ, &Queued) == 0 && Queued > 0
               && ::getsockopt(FSocket, IPPROTO_TCP, TCP_INFO, &Info, &Length) == 0 && Info.tcpi_unacked == 0
               && Info.tcpi_snd_wnd == 0;
    }

private:
    void Send()
    {
        for (int Number = 0;; ++Number) {
            const QByteArray Bytes = Frame(FSender, Number);
            for (qsizetype Sent = 0; Sent < Bytes.size();) {
                const ssize_t N = ::send(FSocket, Bytes.constData() + Sent, size_t(Bytes.size() - Sent), MSG_NOSIGNAL);
                if (N <= 0)
                    return;
                Sent += N;
            }
        }
    }

    char FSender;
    int FSocket = -1;
    int FPort = 0;
    std::thread FThread;
};

// The far end of the relay: reads only once told to, and counts the frames of each sender.
class TCountingSink : public TGatedSink
{
public:
    TCountingSink()
        : TGatedSink(FrameSize, [this](const QByteArray &AFrame) { ++Counts[AFrame.at(0)]; })
    {
    }
    int Count(char Sender) const { return Counts.value(Sender); }

private:
    QHash<char, int> Counts;
};

class ServerHoldBack : public TGatedRelayTest<TCountingSink>
{
protected:
    void Relay(const QString &ServerParams, const QString &ClientParams = QString())
    {
        StartRelay(
            ServerParams,
            [this](TVTTaskEventType Type, const QString &Info) {
                if (Type == etClientDisconnected)
                    Disconnected.insert(Info);
            },
            ClientParams);
    }
    // Clients that each send ABytes and close at once, one after the other: the next starts
    // once the server has seen the last one go. False when one did not.
    bool SendAndClose(int Clients, const QByteArray &ABytes)
    {
        for (int I = 0; I < Clients; ++I) {
            auto Socket = std::make_unique<QTcpSocket>();
            QTcpSocket *S = Socket.get();
            QObject::connect(S, &QTcpSocket::connected, [this, S, ABytes] {
                CloserPeers.insert(QStringLiteral("127.0.0.1:%1").arg(S->localPort()));
                S->write(ABytes);
                S->disconnectFromHost();
            });
            S->connectToHost(QHostAddress::LocalHost, quint16(Server->ListeningPort()));
            Closers.push_back(std::move(Socket));
            if (!TestUtil::runLoopUntil(
                    [&] { return CloserPeers.size() == I + 1 && Disconnected.contains(CloserPeers); }))
                return false;
        }
        return true;
    }
    bool SendAndClose(int Clients, int Count) { return SendAndClose(Clients, Frames('B', Count)); }

    // A sender that floods the relay until the far end's backlog pauses the flow.
    void PauseWithFlood(int Count)
    {
        Flooder = std::make_unique<TPeer>(Server->ListeningPort());
        ASSERT_TRUE(Flooder->WaitConnected());
        Flooder->Write(Frames('A', Count));
        ASSERT_TRUE(TestUtil::runLoopUntil([this] { return Client->OutputSaturated(); }, 60000));
    }

    // The messages of the closing clients that error lines name as dropped.
    int DroppedOfClosers() const
    {
        const QRegularExpression Dropped(QStringLiteral(
            "^(127\\.0\\.0\\.1:\\d+): (?:(\\d+) messages received before the connection closed dropped|"
            "\\d+ bytes received without MessageEnd and (\\d+) messages while)"));
        int Count = 0;
        for (const QString &Line : Errors) {
            const QRegularExpressionMatch Match = Dropped.match(Line);
            if (Match.hasMatch() && CloserPeers.contains(Match.captured(1)))
                Count += Match.captured(2).toInt() + Match.captured(3).toInt();
        }
        return Count;
    }

    QSet<QString> Disconnected;
    std::vector<std::unique_ptr<QTcpSocket>> Closers;
    QSet<QString> CloserPeers;
    std::unique_ptr<TPeer> Flooder;
};

// Clients that send a few messages and close while the flow is paused: every message reaches
// the far end once it reads again.
TEST_F(ServerHoldBack, MessagesOfClientsThatCloseWhileThePauseLastsAreHandedOnAfterIt)
{
    constexpr int FloodFrames = 10000;
    constexpr int Closers = 100;
    constexpr int CloserFrames = 5;
    Relay(QString());
    PauseWithFlood(FloodFrames);

    std::vector<std::unique_ptr<QTcpSocket>> Sockets;
    for (int I = 0; I < Closers; ++I) {
        auto Socket = std::make_unique<QTcpSocket>();
        QTcpSocket *S = Socket.get();
        QObject::connect(S, &QTcpSocket::connected, [S] {
            for (int N = 0; N < CloserFrames; ++N)
                S->write("B" + QByteArray::number(N) + '\0');
            S->disconnectFromHost();
        });
        S->connectToHost(QHostAddress::LocalHost, quint16(Server->ListeningPort()));
        Sockets.push_back(std::move(Socket));
    }
    // Each closer is gone at the server: its messages were read, none could be handed on.
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Server->ConnectionCount() == 1; }, 60000))
        << Server->ConnectionCount() << " connections";
    EXPECT_TRUE(Client->OutputSaturated()) << "the pause lasted";
    EXPECT_GT(Server->HeldBytes(), 0);

    Sink.StartReading();
    ASSERT_TRUE(TestUtil::runLoopUntil(
        [&] { return Sink.Count('A') == FloodFrames && Sink.Count('B') == Closers * CloserFrames; }, 120000))
        << Sink.Count('A') << " of " << FloodFrames << " flood frames, " << Sink.Count('B') << " of "
        << Closers * CloserFrames << " frames of closed clients";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(Server->HeldBytes(), 0);
}

// Every message of a client that closed reaches the far end or is counted in an error line:
// what the bound cannot keep, and what still waits when the flow stops.
TEST_F(ServerHoldBack, MessagesOfClosedClientsBeyondTheBoundAreCountedInTheLog)
{
    constexpr int Clients = 12;
    constexpr int Each = 50;
    Relay(QStringLiteral("MaxTotalBufferSize=%1").arg(1024 * 1024));
    PauseWithFlood(3000);
    ASSERT_TRUE(SendAndClose(Clients, Each));
    EXPECT_GT(DroppedOfClosers(), 0) << "together they sent more than the bound";

    Sink.StartReading();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Count('B') + DroppedOfClosers() == Clients * Each; }))
        << Sink.Count('B') << " arrived, " << DroppedOfClosers() << " dropped of " << Clients * Each;
}

TEST_F(ServerHoldBack, MessagesOfClosedClientsStillWaitingAtStopAreCountedInTheLog)
{
    constexpr int Clients = 5;
    constexpr int Each = 20;
    Relay(QString());
    PauseWithFlood(3000);
    ASSERT_TRUE(SendAndClose(Clients, Each));
    EXPECT_EQ(DroppedOfClosers(), 0);

    Flow.Stop();
    EXPECT_EQ(DroppedOfClosers(), Clients * Each) << Errors.join('\n').toStdString();
}

// Clients that send nothing but terminators and close while the flow is paused: each empty
// message they leave is charged what it costs, so the bound holds them, and every one
// reaches the far end or is counted as dropped.
TEST_F(ServerHoldBack, EmptyMessagesOfClosedClientsAreChargedWhatTheyCost)
{
    constexpr int Bound = 1024 * 1024;
    constexpr int Clients = 12;
    constexpr int Each = 100000;
    Relay(QStringLiteral("MaxTotalBufferSize=%1").arg(Bound));
    PauseWithFlood(3000);
    ASSERT_TRUE(SendAndClose(Clients, QByteArray(Each, '\0')));
    const int Held = Clients * Each - DroppedOfClosers();
    EXPECT_GE(Server->HeldBytes(), Held) << "each held message costs at least its terminator";
    EXPECT_LE(Server->HeldBytes(), Bound);

    Sink.StartReading();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Count('\0') + DroppedOfClosers() == Clients * Each; }))
        << Sink.Count('\0') << " arrived, " << DroppedOfClosers() << " dropped of " << Clients * Each;
}

// The far end resets while clients that closed still wait: the client's loss stops the
// server, whose restart keeps their messages until the far end reads them.
TEST_F(ServerHoldBack, MessagesOfClosedClientsOutliveADownstreamReset)
{
    constexpr int Clients = 5;
    constexpr int Each = 20;
    Relay(QString(), QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=50"));
    PauseWithFlood(3000);
    ASSERT_TRUE(SendAndClose(Clients, Each));
    const QTcpSocket *Reset = Sink.Connection;
    Sink.Connection->abort();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Connection != Reset && Server->Active(); }))
        << Errors.join('\n').toStdString();

    Sink.StartReading();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Count('B') == Clients * Each; }))
        << Sink.Count('B') << " of " << Clients * Each << "\n" << Errors.join('\n').toStdString();
    EXPECT_EQ(DroppedOfClosers(), 0);
}

// The far end resets while the flow holds back clients that go on sending: the client's loss
// stops the server for its restart. It keeps of each connection only what its system had
// received (the rest waits at the peer, which learns of it by the reset), within
// MaxTotalBufferSize all along the stop; what it drops is named, and every message kept
// reaches the far end once it reads again.
TEST_F(ServerHoldBack, AStopForRestartKeepsWhatTheSocketsHeldWithinTheBound)
{
    constexpr int Senders = 12;
    // Above what the sockets read while paused, below what their systems hold as well.
    constexpr int Bound = 4 * 1024 * 1024;
    std::vector<std::unique_ptr<TEndlessSender>> Clients;
    const auto ServerSide = [this](const QString &APeerText) -> QTcpSocket * {
        for (QTcpSocket *Connection : Server->Connections())
            if (Connection->state() == QAbstractSocket::ConnectedState
                && QStringLiteral("127.0.0.1:%1").arg(Connection->peerPort()) == APeerText)
                return Connection;
        return nullptr;
    };
    // What each connection held at the server when the stop began, in its socket and its
    // system, and the most the server held from then on.
    QHash<QString, qint64> HeldAtStop;
    qsizetype Peak = 0;
    bool Stopped = false;
    // The flow's handler below outlives none of these.
    const auto StopFirst = qScopeGuard([this] { Flow.Stop(); });
    StartRelay(
        QStringLiteral("MaxTotalBufferSize=%1").arg(Bound),
        [&](TVTTaskEventType Type, const QString &Info) {
            // The system holds more for each sender than by default, as a tuned one does: far
            // more than the bound leaves room for, all together.
            const bool Sender = std::any_of(Clients.begin(), Clients.end(),
                                            [&Info](const auto &Client) { return Client->PeerText() == Info; });
            if (QTcpSocket *Connection = Type == etClientConnected && Sender ? ServerSide(Info) : nullptr) {
                const int Size = 1024 * 1024;
                ::setsockopt(int(Connection->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &Size, sizeof Size);
            }
            if (Type == etStopped && !Stopped) {
                Stopped = true;
                for (const auto &Client : Clients)
                    if (QTcpSocket *Connection = ServerSide(Client->PeerText())) {
                        int System = 0;
                        ::ioctl(int(Connection->socketDescriptor()), FIONREAD, &System);
                        HeldAtStop.insert(Client->PeerText(), Connection->bytesAvailable() + System);
                    }
            }
            if (Stopped)
                Peak = std::max(Peak, Server->HeldBytes());
        },
        QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=50"));
    PauseWithFlood(3000);
    for (int I = 0; I < Senders; ++I)
        Clients.push_back(std::make_unique<TEndlessSender>(char('C' + I), Server->ListeningPort()));
    // Each sender's connection is full at the server, its socket and its system, and the
    // sender's system holds more.
    ASSERT_TRUE(TestUtil::runLoopUntil([&] {
        return std::all_of(Clients.begin(), Clients.end(), [&](const auto &Client) {
            const QTcpSocket *Connection = ServerSide(Client->PeerText());
            return Connection && Connection->bytesAvailable() >= Connection->readBufferSize() && Client->Blocked();
        });
    })) << Errors.join('\n').toStdString();
    ASSERT_EQ(Server->ConnectionCount(), Senders + 1) << Errors.join('\n').toStdString();
    const qsizetype ErrorsBefore = Errors.size();
    const qint32 LastBefore = Server->LastMsgIn().ID;

    const QTcpSocket *Reset = Sink.Connection;
    Sink.Connection->abort();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Sink.Connection != Reset && Server->Active(); }))
        << Errors.join('\n').toStdString();
    ASSERT_EQ(HeldAtStop.size(), Senders);
    Sink.StartReading();
    // Every message handed on since reaches the far end.
    ASSERT_TRUE(TestUtil::runLoopUntil([&] {
        qint64 Delivered = Sink.Count('A');
        for (const auto &Client : Clients)
            Delivered += Sink.Count(Client->Sender());
        return Server->HeldBytes() == 0 && Delivered == Server->LastMsgIn().ID - LastBefore;
    })) << Errors.join('\n').toStdString();

    // What the stop took of a connection: kept (it arrived) or named.
    const QRegularExpression Named(QStringLiteral(
        "^(127\\.0\\.0\\.1:\\d+): (?:(\\d+) messages received before the connection closed dropped|"
        "(\\d+) bytes received without MessageEnd(?: and (\\d+) messages while| dropped at stop))"));
    const auto Taken = [&](char ASender, const QString &APeerText) {
        qint64 Bytes = qint64(Sink.Count(ASender)) * FrameSize;
        for (qsizetype I = ErrorsBefore; I < Errors.size(); ++I)
            if (const QRegularExpressionMatch Match = Named.match(Errors.at(I));
                Match.hasMatch() && Match.captured(1) == APeerText)
                Bytes += (Match.captured(2).toLongLong() + Match.captured(4).toLongLong()) * FrameSize
                         + Match.captured(3).toLongLong();
        return Bytes;
    };
    qint64 Total = Taken('A', QStringLiteral("127.0.0.1:%1").arg(Flooder->Socket.localPort()));
    qint64 Largest = Total;
    for (const auto &Client : Clients) {
        SCOPED_TRACE(Client->Sender());
        const qint64 Bytes = Taken(Client->Sender(), Client->PeerText());
        // Its system may take a little more meanwhile, opening its window to a probe.
        EXPECT_LE(Bytes, HeldAtStop.value(Client->PeerText()) + 256 * 1024) << "read what its system had not received";
        Total += Bytes;
        Largest = std::max(Largest, Bytes);
    }
    ASSERT_GT(Total, Bound) << "case not met: the stop took no more than the bound";
    // Beyond the bound by no more than one connection's share, and what a closed one costs.
    EXPECT_LE(Peak, Bound + Largest + 64 * 1024);
}

// What the sockets read ahead while the flow was paused is named at stop, with its count.
TEST_F(ServerHoldBack, MessagesInAConnectionsSocketBufferAreCountedAtStop)
{
    constexpr int Count = 100;
    Relay(QString());
    PauseWithFlood(3000);
    const qsizetype Before = Server->HeldBytes();
    TPeer Held(Server->ListeningPort());
    ASSERT_TRUE(Held.WaitConnected());
    QByteArray Bytes;
    for (int I = 0; I < Count; ++I)
        Bytes += QByteArray(1000, 'h') + '\0';
    Held.Write(Bytes);
    // Read by its socket, none handed on.
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Server->HeldBytes() >= Before + Bytes.size(); }))
        << Server->HeldBytes() - Before;

    Flow.Stop();
    const QString Line = QStringLiteral("127.0.0.1:%1: %2 messages received dropped at stop")
                             .arg(Held.Socket.localPort())
                             .arg(Count);
    EXPECT_TRUE(Errors.contains(Line)) << Errors.join('\n').toStdString();
}

// While the flow is paused the sockets still read ahead; that counts against the bound too.
TEST_F(ServerHoldBack, WhatTheSocketsReadWhilePausedStaysWithinMaxTotalBufferSize)
{
    constexpr int Bound = 4 * 1024 * 1024;
    constexpr int Peers = 48;
    Relay(QStringLiteral("MaxTotalBufferSize=%1").arg(Bound));
    PauseWithFlood(3000);

    std::vector<std::unique_ptr<TPeer>> Unframed;
    for (int I = 0; I < Peers; ++I) {
        Unframed.push_back(std::make_unique<TPeer>(Server->ListeningPort()));
        ASSERT_TRUE(Unframed.back()->WaitConnected());
        Unframed.back()->Write(QByteArray(512 * 1024, 'u'));
    }
    bool WithinBound = true;
    const auto Dropped = [&] {
        int Closed = 0;
        for (const auto &Peer : Unframed)
            Closed += Peer->Closed ? 1 : 0;
        return Closed;
    };
    // Together they send five times the bound: most must go.
    ASSERT_TRUE(TestUtil::runLoopUntil(
        [&] {
            WithinBound = WithinBound && Server->HeldBytes() <= Bound;
            return Dropped() >= Peers / 2;
        },
        60000))
        << Dropped() << " of " << Peers << " dropped, " << Server->HeldBytes() << " bytes held";
    EXPECT_TRUE(WithinBound);
    EXPECT_TRUE(Client->OutputSaturated()) << "the pause lasted";
    ASSERT_FALSE(Errors.isEmpty());
    EXPECT_TRUE(Errors.first().contains(
        QStringLiteral("while all connections together held more than %1 bytes, connection dropped").arg(Bound)))
        << Errors.first().toStdString();
}

// A client that never reads its answers holds back itself, not the server's other clients.
TEST(ServerAnswers, AClientThatDoesNotReadItsAnswersHoldsBackOnlyItself)
{
    RegisterFlowTaskClasses();
    constexpr int SilentFrames = 6000;
    TServerSocketInterface Server;
    Server.SetTaskCategory(vtcInboundInterface);
    Server.SetParamText(QStringLiteral("Port=0\r\nMessageEnd=#0\r\nSendResponse=Yes"));
    QList<TVTMessage> Messages;
    Server.OnMessageProcessed = [&Messages](TCustomTask *, TVTMessage Msg) { Messages.append(Msg); };
    Server.Start();

    QTcpSocket Silent;
    // Takes in no more than one byte of the answers while it is not reading.
    Silent.setReadBufferSize(1);
    Silent.connectToHost(QHostAddress::LocalHost, quint16(Server.ListeningPort()));
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Silent.state() == QAbstractSocket::ConnectedState; }));
    Silent.write(Frames('S', SilentFrames));
    // Runs until the server has stopped taking this client's messages.
    qsizetype Last = -1;
    int Still = 0;
    ASSERT_TRUE(TestUtil::runLoopUntil(
        [&] {
            Still = Messages.size() == Last ? Still + 1 : 0;
            Last = Messages.size();
            return Still >= 50;
        },
        60000));
    ASSERT_LT(Messages.size(), SilentFrames) << "its answers never waited";

    TPeer Other(Server.ListeningPort());
    ASSERT_TRUE(Other.WaitConnected());
    Other.Write(QByteArray("other\0", 6));
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Other.Received.size() >= 6; })) << "the other client got no answer";
    EXPECT_EQ(Other.Received, QByteArray("other\0", 6));
    EXPECT_EQ(Messages.last().Text, QStringLiteral("other"));

    // Once it reads, the rest of its messages are taken.
    QByteArray Answers;
    QObject::connect(&Silent, &QTcpSocket::readyRead, [&] { Answers += Silent.readAll(); });
    Silent.setReadBufferSize(0);
    Answers += Silent.readAll();
    ASSERT_TRUE(TestUtil::runLoopUntil([&] { return Answers.size() == qsizetype(SilentFrames) * FrameSize; }, 60000))
        << Answers.size();
    EXPECT_EQ(Answers, Frames('S', SilentFrames));
    EXPECT_EQ(Messages.size(), SilentFrames + 1);
}

// A client that sends a few messages and does not read their answers, each many times as
// long as the message, until the server stops or its bound drops the connection: the answers
// not sent are named by number, the client gets all the others once it reads, and the
// messages the server had received and not handed on are counted.
TEST(ServerAnswers, AnswersNotSentWhenTheConnectionIsDroppedAreNamed)
{
    RegisterFlowTaskClasses();
    constexpr int Count = 300;
    constexpr int AnswerSize = 100000;
    const struct
    {
        const char *Name;
        const char *Params;
        bool Stop;
    } Cases[] = {{"stopped", "", true}, {"beyond the bound", "\r\nMaxTotalBufferSize=1048576", false}};
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TServerSocketInterface Server;
        Server.SetTaskCategory(vtcInboundInterface);
        Server.SetParamText(QStringLiteral("Port=0\r\nMessageEnd=#0\r\nSendResponse=Yes") + QLatin1String(Case.Params));
        Server.SetScriptText(QStringLiteral("procedure BeforeSendAnsiMessage(var MsgId: Integer; var Msg: AnsiString; "
                                            "var Skip: Boolean);\r\n"
                                            "begin\r\n"
                                            "  Msg := Msg + StringOfChar('a', %1);\r\n"
                                            "end;\r\n")
                                 .arg(AnswerSize));
        QList<TVTMessage> Messages;
        QStringList Errors;
        Server.OnMessageProcessed = [&Messages](TCustomTask *, TVTMessage Msg) { Messages.append(Msg); };
        Server.OnTaskEvent = [&Errors](TCustomTask *, TVTTaskEventType Type, const QString &Info) {
            if (Type == etError)
                Errors.append(Info);
        };
        Server.Start();

        // Its system takes in little of the answers while it does not read.
        const int Silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int Small = 4096;
        ::setsockopt(Silent, SOL_SOCKET, SO_RCVBUF, &Small, sizeof Small);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(quint16(Server.ListeningPort()));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(Silent, reinterpret_cast<sockaddr *>(&Address), sizeof Address), 0);
        const auto Closing = qScopeGuard([Silent] { ::close(Silent); });
        QByteArray Sent;
        for (int I = 0; I < Count; ++I)
            Sent += "m" + QByteArray::number(I).rightJustified(5, '0') + '\0';
        ASSERT_EQ(::send(Silent, Sent.constData(), size_t(Sent.size()), MSG_NOSIGNAL), Sent.size());
        // Runs until the server has stopped taking its messages, or dropped the connection.
        qsizetype Taken = -1;
        int Still = 0;
        ASSERT_TRUE(TestUtil::runLoopUntil(
            [&] {
                Still = Messages.size() == Taken ? Still + 1 : 0;
                Taken = Messages.size();
                return Case.Stop ? Still >= 50 : Taken > 0 && Server.ConnectionCount() == 0;
            },
            60000));
        ASSERT_GT(Messages.size(), 0);
        ASSERT_LT(Messages.size(), Count) << "its answers never waited";

        if (Case.Stop)
            Server.Stop();
        QByteArray Answers;
        char Buffer[65536];
        for (;;) {
            pollfd Readable = {Silent, POLLIN, 0};
            if (::poll(&Readable, 1, 20000) <= 0)
                break;
            const ssize_t N = ::recv(Silent, Buffer, sizeof Buffer, 0);
            if (N <= 0)
                break;
            Answers.append(Buffer, N);
        }
        const int Received = int(Answers.count('\0'));
        QList<qint32> NotSent;
        for (int Id = Received; Id < Messages.size(); ++Id)
            NotSent.append(Id);
        QList<qint32> Named;
        for (const LossTest::TLossReport &Report : LossTest::ReadLossLines(Errors))
            Named += Report.Ids;
        EXPECT_FALSE(NotSent.isEmpty()) << "every answer was sent";
        EXPECT_EQ(Named, NotSent) << Errors.join('\n').toStdString();
        const QRegularExpression Dropped(QStringLiteral("^127\\.0\\.0\\.1:%1: (?:(\\d+) messages received dropped at "
                                                        "stop|\\d+ bytes received without MessageEnd and (\\d+) messages)")
                                             .arg(LocalPort(Silent)));
        int DroppedCount = 0;
        for (const QString &Line : Errors)
            if (const QRegularExpressionMatch Match = Dropped.match(Line); Match.hasMatch())
                DroppedCount += Match.captured(1).toInt() + Match.captured(2).toInt();
        EXPECT_EQ(Messages.size() + DroppedCount, Count) << Errors.join('\n').toStdString();
    }
}

} // namespace
