#pragma once

// Loopback peers of the socket task tests: a client peer that talks to a server task and
// sink servers that a client task connects to, served by the event loop (one of them reads
// only once told to) or by a thread of its own. None loses a byte it receives.

#include "support/TestUtil.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SocketTest {

// A test client connected to 127.0.0.1:APort.
class TPeer
{
public:
    explicit TPeer(int APort)
    {
        QObject::connect(&Socket, &QTcpSocket::readyRead, [this] { Received += Socket.readAll(); });
        QObject::connect(&Socket, &QTcpSocket::disconnected, [this] { Closed = true; });
        Socket.connectToHost(QHostAddress::LocalHost, quint16(APort));
    }
    bool WaitConnected() { return TestUtil::waitUntil([this] { return Socket.state() == QAbstractSocket::ConnectedState; }); }
    void Write(const QByteArray &Bytes)
    {
        Socket.write(Bytes);
        Socket.flush();
    }
    bool WaitReceived(qsizetype Size) { return TestUtil::waitUntil([&] { return Received.size() >= Size; }); }

    QTcpSocket Socket;
    QByteArray Received;
    bool Closed = false;
};

// A listener on 127.0.0.1 (port chosen by the system) that keeps what its clients send.
class TSink
{
public:
    TSink()
    {
        QObject::connect(&Server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *Connection = Server.nextPendingConnection()) {
                Connections.append(Connection);
                QObject::connect(Connection, &QTcpSocket::readyRead,
                                 [this, Connection] { Received += Connection->readAll(); });
            }
        });
        Listen(0);
    }
    bool Listen(int APort) { return Server.listen(QHostAddress::LocalHost, quint16(APort)); }
    int Port() const { return Server.serverPort(); }
    bool WaitConnections(int ACount)
    {
        return TestUtil::waitUntil([&] { return Connections.size() >= ACount; });
    }
    bool WaitReceived(qsizetype Size) { return TestUtil::waitUntil([&] { return Received.size() >= Size; }, 20000); }
    void Reply(const QByteArray &Bytes)
    {
        Connections.last()->write(Bytes);
        Connections.last()->flush();
    }

    QTcpServer Server;
    QList<QTcpSocket *> Connections;
    QByteArray Received;
};

// A listener on 127.0.0.1 that takes one connection and reads nothing until StartReading, so
// that the task writing to it fills its buffers; then it hands each frame, AFrameEnd
// included, to OnFrame.
class TGatedSink
{
public:
    explicit TGatedSink(qint64 AHeldReadSize, std::function<void(const QByteArray &)> AOnFrame,
                        char AFrameEnd = '\0')
        : FFrameEnd(AFrameEnd)
        , FOnFrame(std::move(AOnFrame))
    {
        QObject::connect(&Server, &QTcpServer::newConnection, [this, AHeldReadSize] {
            while (QTcpSocket *C = Server.nextPendingConnection()) {
                Connection = C;
                C->setReadBufferSize(AHeldReadSize);
                QObject::connect(C, &QTcpSocket::readyRead, [this] { Read(); });
            }
        });
        Server.listen(QHostAddress::LocalHost, 0);
    }
    void StartReading()
    {
        FReading = true;
        Connection->setReadBufferSize(0);
        Read();
    }

    QTcpServer Server;
    QTcpSocket *Connection = nullptr;

private:
    void Read()
    {
        if (!FReading)
            return;
        FPending += Connection->readAll();
        qsizetype Start = 0;
        for (qsizetype End; (End = FPending.indexOf(FFrameEnd, Start)) >= 0; Start = End + 1)
            FOnFrame(FPending.mid(Start, End + 1 - Start));
        FPending.remove(0, Start);
    }

    char FFrameEnd;
    std::function<void(const QByteArray &)> FOnFrame;
    bool FReading = false;
    QByteArray FPending;
};

// A listener on 127.0.0.1 served by a thread of its own, so that it reads while the thread
// under test is blocked (in a Stop that sends what is queued, in a hook that does not
// return). It takes one connection and reads until the peer closes or resets it; Hold keeps
// it from reading until StartReading, a gate until the gate (asked on the sink's thread) opens.
class TThreadSink
{
public:
    explicit TThreadSink(bool AHold = false)
        : TThreadSink(AHold, {})
    {
    }
    explicit TThreadSink(std::function<bool()> AGate)
        : TThreadSink(false, std::move(AGate))
    {
    }
    TThreadSink(bool AHold, std::function<bool()> AGate)
        : FHold(AHold)
        , FGate(std::move(AGate))
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        if (::bind(FListener, reinterpret_cast<sockaddr *>(&Address), Length) == 0 && ::listen(FListener, 1) == 0
            && ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) == 0)
            FPort = ntohs(Address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    ~TThreadSink()
    {
        FStop = true;
        ::shutdown(FListener, SHUT_RDWR);
        if (FConnection >= 0)
            ::shutdown(FConnection, SHUT_RDWR);
        FThread.join();
        ::close(FListener);
        if (FConnection >= 0)
            ::close(FConnection);
    }
    int Port() const { return FPort; }
    void StartReading() { FHold = false; }
    // The connection has ended: the peer closed it (Reset false) or reset it.
    bool Ended() const { return FEnded; }
    bool Reset() const { return FReset; }
    QByteArray Received() const
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FReceived;
    }
    qsizetype ReceivedSize() const
    {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FReceived.size();
    }

private:
    void Serve()
    {
        const int Connection = ::accept(FListener, nullptr, nullptr);
        if (Connection < 0)
            return;
        FConnection = Connection;
        while ((FHold || (FGate && !FGate())) && !FStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        char Buffer[65536];
        for (;;) {
            const ssize_t Read = ::recv(Connection, Buffer, sizeof(Buffer), 0);
            if (Read <= 0) {
                FReset = Read < 0;
                break;
            }
            std::lock_guard<std::mutex> Lock(FMutex);
            FReceived.append(Buffer, Read);
        }
        FEnded = true;
    }

    int FListener = -1;
    std::atomic<int> FConnection = -1;
    int FPort = 0;
    std::atomic<bool> FHold;
    std::function<bool()> FGate;
    std::atomic<bool> FStop = false;
    std::atomic<bool> FEnded = false;
    std::atomic<bool> FReset = false;
    mutable std::mutex FMutex;
    QByteArray FReceived;
    std::thread FThread;
};

// A listener on 127.0.0.1 (port chosen by the system; 0 when it does not listen) for
// connections the test serves itself: it reads nothing by itself. Given AReceiveBuffer, the
// systems of its connections take in about that much and no more.
struct TRawListener
{
    explicit TRawListener(int AReceiveBuffer = 0)
    {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (AReceiveBuffer > 0)
            ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &AReceiveBuffer, sizeof AReceiveBuffer);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        if (::bind(Fd, reinterpret_cast<sockaddr *>(&Address), Length) == 0 && ::listen(Fd, 1) == 0
            && ::getsockname(Fd, reinterpret_cast<sockaddr *>(&Address), &Length) == 0)
            Port = ntohs(Address.sin_port);
    }
    ~TRawListener() { ::close(Fd); }
    TRawListener(const TRawListener &) = delete;
    TRawListener &operator=(const TRawListener &) = delete;
    // Waits for the next connection; the caller closes it.
    int Accept() const { return ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC); }

    int Fd = -1;
    int Port = 0;
};

// Message Number's text, with its terminator 4,000 bytes: a writer's last block of 64 KiB is
// only partly filled, so it still waits in the writer when the task stops.
inline QString NumberedText(int Number)
{
    return (QLatin1Char('M') + QString::number(Number).rightJustified(8, QLatin1Char('0')))
        .leftJustified(3999, QLatin1Char('x'));
}

inline QByteArray NumberedFrame(int Number)
{
    return NumberedText(Number).toLatin1() + '\0';
}

// The numbered frames a task was given, split at ATerminator: how many arrived whole and in
// order from number 0, and whether a piece of one more is left at the end.
struct TFrameCount
{
    int Whole = 0;
    bool InOrder = true;
    bool Torn = false;
};

inline TFrameCount CountFrames(const QByteArray &AReceived, const std::function<QByteArray(int)> &AFrame,
                               char ATerminator = '\0')
{
    TFrameCount Count;
    qsizetype Start = 0;
    for (qsizetype End; (End = AReceived.indexOf(ATerminator, Start)) >= 0; Start = End + 1) {
        if (AReceived.mid(Start, End + 1 - Start) != AFrame(Count.Whole))
            Count.InOrder = false;
        ++Count.Whole;
    }
    Count.Torn = Start < AReceived.size();
    return Count;
}

} // namespace SocketTest
