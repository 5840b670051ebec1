#pragma once

// A partner on 127.0.0.1 for the outbound task tests, served by a thread of its own so that it
// reads while the thread under test blocks (in a Stop that sends what is queued). It takes one
// connection at a time and the next once that one ended (or, calling a port, calls again); it
// can stop reading (Hold) and read again, reset its connection, and go away altogether until it
// reads again (Restart). What it does with the bytes is the protocol's business (Feed).

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PeerTest {

class TProtocolPeer
{
public:
    TProtocolPeer(const TProtocolPeer &) = delete;
    TProtocolPeer &operator=(const TProtocolPeer &) = delete;
    virtual ~TProtocolPeer() { Stop(); }

    int Port() const { return FPort; }
    // Stops reading the connection once the protocol's greeting is done (the system's buffers
    // then fill up and hold the sender back), or reads again.
    void Hold() { FHold = true; }
    // Reads again; after Restart, listens again first.
    void Read()
    {
        FHold = false;
        if (FGone)
            Request(FComeBackRequested);
    }
    // Resets the connection after taking in what its system had received: what was still on
    // its way is gone. Returns once done; the next connection is taken.
    void Reset() { Request(FResetRequested); }
    // Resets the connection as Reset does and stops listening until Read.
    void Restart() { Request(FRestartRequested); }
    // Reads only while AReadWhen holds (asked on the peer's thread), at most AChunk bytes a
    // millisecond (0: as fast as it can). Set before the first connection.
    void Pace(std::function<bool()> AReadWhen, int AChunk = 0)
    {
        FReadWhen = std::move(AReadWhen);
        FChunk = AChunk;
    }
    // Connections accepted so far.
    int Accepted() const { return FAccepted; }
    bool Connected() const { return FConnected; }

protected:
    TProtocolPeer() { Listen(); }
    // Calls ACallPort instead of listening.
    explicit TProtocolPeer(int ACallPort)
        : FCallPort(ACallPort)
    {
    }
    // The derived class starts the thread once it is built and stops it in its destructor.
    void Start() { FThread = std::thread([this] { Serve(); }); }
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FConnection >= 0)
            ::close(FConnection);
        FConnection = -1;
        if (FListener >= 0)
            ::close(FListener);
        FListener = -1;
    }

    // Takes the complete frames off the front of ABuffer and answers them on AFd; false ends
    // the connection (the protocol was broken).
    virtual bool Feed(int AFd, QByteArray &ABuffer) = 0;
    bool Calling() const { return FCallPort > 0; }
    // A new connection begins on AFd.
    virtual void Begin(int AFd) { Q_UNUSED(AFd); }
    // The derived class sets it once the connection is set up: Hold waits until then.
    std::atomic<bool> FGreeted = false;

    static bool SendAll(int AFd, const QByteArray &ABytes)
    {
        qsizetype Pos = 0;
        while (Pos < ABytes.size()) {
            const ssize_t N = ::send(AFd, ABytes.constData() + Pos, size_t(ABytes.size() - Pos), MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            Pos += N;
        }
        return true;
    }

private:
    // Small system buffers: a partner that does not read holds the sender back soon.
    static void SetSmallBuffer(int AFd)
    {
        const int Buffer = 64 * 1024;
        ::setsockopt(AFd, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof Buffer);
    }
    // On FPort, or on a port the system picks while it is 0.
    void Listen()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int On = 1;
        ::setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
        SetSmallBuffer(FListener);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(quint16(FPort));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        if (::bind(FListener, reinterpret_cast<sockaddr *>(&Address), Length) == 0 && ::listen(FListener, 4) == 0
            && ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) == 0)
            FPort = ntohs(Address.sin_port);
    }
    // A connection to FCallPort; -1 while nothing takes it.
    int Call() const
    {
        const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SetSmallBuffer(Fd);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(quint16(FCallPort));
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0)
            return Fd;
        ::close(Fd);
        return -1;
    }
    // What the system had received goes to Feed, what arrives later does not. It is peeked at,
    // not read, so that no window opens for more, and the reset follows at once, before Feed:
    // bytes that reach the system in between are acknowledged to the sender and thrown away,
    // as a crash would. Nothing is answered any more.
    void TakeInAndReset()
    {
        const linger Now = {1, 0};
        ::setsockopt(FConnection, SOL_SOCKET, SO_LINGER, &Now, sizeof Now);
        int Available = 0;
        ::ioctl(FConnection, FIONREAD, &Available);
        QByteArray Received = std::exchange(FBuffer, {});
        const qsizetype Before = Received.size();
        Received.resize(Before + std::max(Available, 0));
        const ssize_t N = ::recv(FConnection, Received.data() + Before, size_t(Received.size() - Before),
                                 MSG_PEEK | MSG_DONTWAIT);
        Received.resize(Before + std::max<qsizetype>(N, 0));
        EndConnection(true);
        Feed(-1, Received);
    }
    void Request(std::atomic<bool> &AFlag)
    {
        std::unique_lock Lock(FRequestMutex);
        AFlag = true;
        FRequestDone.wait_for(Lock, std::chrono::seconds(30), [&] { return !AFlag; });
    }
    void Done(std::atomic<bool> &AFlag)
    {
        std::lock_guard Lock(FRequestMutex);
        AFlag = false;
        FRequestDone.notify_all();
    }
    void EndConnection(bool AReset)
    {
        if (AReset) {
            const linger Now = {1, 0};
            ::setsockopt(FConnection, SOL_SOCKET, SO_LINGER, &Now, sizeof Now);
        }
        ::close(FConnection);
        FConnection = -1;
        FConnected = false;
        FBuffer.clear();
    }
    void Serve()
    {
        char Chunk[65536];
        while (!FStop) {
            if (FRestartRequested) {
                if (FConnection >= 0)
                    TakeInAndReset();
                if (FListener >= 0)
                    ::close(FListener);
                FListener = -1;
                FGone = true;
                Done(FRestartRequested);
                continue;
            }
            if (FGone) {
                if (FResetRequested)
                    Done(FResetRequested);
                if (FComeBackRequested) {
                    if (FCallPort == 0)
                        Listen();
                    FGone = false;
                    Done(FComeBackRequested);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                continue;
            }
            if (FConnection < 0) {
                if (FResetRequested)
                    Done(FResetRequested);
                if (FCallPort > 0) {
                    FConnection = Call();
                    if (FConnection < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                } else {
                    pollfd Listening = {FListener, POLLIN, 0};
                    if (::poll(&Listening, 1, 5) <= 0)
                        continue;
                    FConnection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (FConnection < 0)
                        continue;
                }
                FBuffer.clear();
                FGreeted = false;
                Begin(FConnection);
                ++FAccepted;
                FConnected = true;
            }
            if (FResetRequested) {
                TakeInAndReset();
                Done(FResetRequested);
                continue;
            }
            if (FGreeted && (FHold || (FReadWhen && !FReadWhen()))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd Readable = {FConnection, POLLIN, 0};
            if (::poll(&Readable, 1, 5) <= 0)
                continue;
            const ssize_t N = ::recv(FConnection, Chunk, FChunk > 0 ? size_t(FChunk) : sizeof Chunk, 0);
            if (FChunk > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (N <= 0) {
                EndConnection(false);
                continue;
            }
            FBuffer.append(Chunk, N);
            if (!Feed(FConnection, FBuffer))
                EndConnection(false);
        }
    }

    int FListener = -1;
    int FConnection = -1;
    int FPort = 0;
    const int FCallPort = 0;
    QByteArray FBuffer;
    std::atomic<bool> FHold = false;
    std::function<bool()> FReadWhen;
    int FChunk = 0;
    std::atomic<bool> FStop = false;
    std::atomic<bool> FResetRequested = false;
    std::atomic<bool> FRestartRequested = false;
    std::atomic<bool> FComeBackRequested = false;
    std::atomic<bool> FGone = false;
    std::atomic<bool> FConnected = false;
    std::atomic<int> FAccepted = 0;
    std::mutex FRequestMutex;
    std::condition_variable FRequestDone;
    std::thread FThread;
};

// A partner that keeps what it received, over all its connections, in order.
template <class TItem>
class TRecordingPeer : public TProtocolPeer
{
public:
    TRecordingPeer() = default;
    explicit TRecordingPeer(int ACallPort)
        : TProtocolPeer(ACallPort)
    {
    }

    QList<TItem> Received() const
    {
        std::lock_guard Lock(FMutex);
        return FReceived;
    }
    qsizetype Count() const
    {
        std::lock_guard Lock(FMutex);
        return FReceived.size();
    }
    // What was received since the last call.
    QList<TItem> TakeNew()
    {
        std::lock_guard Lock(FMutex);
        const QList<TItem> New = FReceived.mid(FTaken);
        FTaken = FReceived.size();
        return New;
    }

protected:
    void Record(TItem AItem)
    {
        std::lock_guard Lock(FMutex);
        FReceived.append(std::move(AItem));
    }

private:
    mutable std::mutex FMutex;
    QList<TItem> FReceived;
    qsizetype FTaken = 0;
};

} // namespace PeerTest
