#pragma once

// A partner on 127.0.0.1 for the outbound task tests, served by a thread of its own so that it
// reads while the thread under test blocks (in a Stop that sends what is queued). It takes one
// connection at a time and the next once that one ended, so a test can play a partner that
// restarts; it can stop reading (Hold) and read again, and reset its connection. What it does
// with the bytes is the protocol's business (Feed).

#include <QByteArray>
#include <QList>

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
    void Read() { FHold = false; }
    // Resets the connection as a partner that crashes does: what the system still held for it
    // is gone. Returns once done; the next connection is taken.
    void Reset() { Request(FResetRequested); }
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
    TProtocolPeer()
    {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Small system buffers: a partner that does not read holds the sender back soon.
        const int Buffer = 64 * 1024;
        ::setsockopt(FListener, SOL_SOCKET, SO_RCVBUF, &Buffer, sizeof Buffer);
        sockaddr_in Address = {};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        if (::bind(FListener, reinterpret_cast<sockaddr *>(&Address), Length) == 0 && ::listen(FListener, 4) == 0
            && ::getsockname(FListener, reinterpret_cast<sockaddr *>(&Address), &Length) == 0)
            FPort = ntohs(Address.sin_port);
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
    // A new connection begins.
    virtual void Begin() {}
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
            if (FConnection < 0) {
                if (FResetRequested)
                    Done(FResetRequested);
                pollfd Listening = {FListener, POLLIN, 0};
                if (::poll(&Listening, 1, 5) <= 0)
                    continue;
                FConnection = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
                if (FConnection < 0)
                    continue;
                FBuffer.clear();
                FGreeted = false;
                Begin();
                ++FAccepted;
                FConnected = true;
            }
            if (FResetRequested) {
                EndConnection(true);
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
    QByteArray FBuffer;
    std::atomic<bool> FHold = false;
    std::function<bool()> FReadWhen;
    int FChunk = 0;
    std::atomic<bool> FStop = false;
    std::atomic<bool> FResetRequested = false;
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

protected:
    void Record(TItem AItem)
    {
        std::lock_guard Lock(FMutex);
        FReceived.append(std::move(AItem));
    }

private:
    mutable std::mutex FMutex;
    QList<TItem> FReceived;
};

} // namespace PeerTest
