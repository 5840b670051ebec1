/*
 * Runs every RFC 1006 connection of the process from one singleton, guarded by one mutex. Its
 * state is a table of 256 numbered connections, the listeners, and accepted partners that have not
 * yet sent their CR. Callers' methods change that state under the lock, wake the I/O thread
 * through an eventfd, and wait on one condition variable that the thread notifies after every pass
 * of its poll loop. The I/O thread completes connects, sends the CR, answers CRs with CC or a
 * refusing DR, writes queued output, and reads and decodes incoming packets. Every TSDU sent gets
 * a number and a byte range in its link's stream, so progress is tracked as bytes handed to TCP
 * and bytes TCP reports acknowledged; a generation count lets a caller that waited unlocked see
 * that its number was closed or reused.
 */
#include "Rfc1006Engine.h"

#include "Rfc1006Codec.h"
#include "Rfc1006Net.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rfc1006 {

// Folds each byte into the running hash. Feeding a TSDU's DT parts one after another, as account
// does, therefore gives the same value as hashing the whole TSDU at once.
std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

namespace {

using Clock = std::chrono::steady_clock;

// open and openServer hand out numbers 0 to 255; find treats anything outside that range as
// invalid.
constexpr int kConnectionCount = 256;
constexpr int kDefaultConnectTimeoutMs = 5000;
constexpr int kMaxSendWaitMs = 5000;              // the cap of "wait until sent"
// send refuses a TSDU when the bytes still waiting plus its packets would pass this, counting 7
// header bytes per DT packet.
constexpr std::size_t kMaxQueuedBytes = 16u << 20; // per connection
constexpr auto kRequestTimeout = std::chrono::seconds(10);  // an accepted partner must send its CR
constexpr int kDefaultMaxPartners = 16;
constexpr int kMaxPartners = 256;
// Proposed in each CR; onTpdu never accepts a larger size from the CC.
constexpr std::uint8_t kProposedSizeCode = 10;    // 1024 bytes
constexpr std::size_t kReadSize = 65536;
// flush compacts out only once more than this many sent bytes lie before outPos, so small sends do
// not shift the buffer each time.
constexpr std::size_t kCompactAbove = 1u << 20;
constexpr int kAckPollMs = 10;  // how often the partner's acknowledgements are looked at

// A TSDU in a link's queue: its number and where its bytes lie in the stream of bytes ever
// queued on the link.
struct QueuedTsdu
{
    std::uint64_t number = 0;
    // Positions are end-exclusive. Example: the first TSDU of 10 bytes on a fresh link is one
    // 17-byte DT packet, so it spans 0..17 and the next starts at 17.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// One TCP connection. Its socket is closed by whoever drops it, under the engine's lock; the
// I/O thread recognises a dropped link by fd == -1.
struct Link
{
    int fd = -1;
    int owner = -1;  // connection number; -1 while an accepted partner has not sent its CR
    int port = 0;    // listener port of an accepted partner
    // Set at accept; expireRequests closes the link once this passes without a complete CR.
    Clock::time_point requestDeadline;
    PacketReader reader;
    // Encoded packets waiting to be sent; the bytes before outPos have already gone to TCP.
    Bytes out;
    std::size_t outPos = 0;
    std::uint64_t queued = 0;   // bytes ever queued for sending
    std::uint64_t written = 0;  // bytes ever handed to TCP
    std::uint64_t acked = 0;    // bytes the partner's TCP acknowledged
    std::uint64_t ackBase = 0;  // TCP's count of acknowledged bytes before the first byte queued
    std::deque<QueuedTsdu> tsdus;  // not yet wholly acknowledged, oldest first
    std::size_t writtenTsdus = 0;  // how many of them, from the front, were wholly handed to TCP
    std::uint64_t lastWritten = 0; // the number of the last TSDU wholly handed to TCP
    std::uint64_t lastAcked = 0;   // the number of the last TSDU wholly acknowledged
    // The DT packet size agreed in CR and CC, 128 bytes until then; appendTsdu splits TSDUs by it.
    std::size_t maxTpduSize = tpduSize(kDefaultSizeCode);

    Link() = default;
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;
    // The socket belongs to this one object, which is why copying is deleted; the last shared
    // owner closes it if no drop did.
    ~Link() { closeSocket(); }

    void closeSocket()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    bool hasOutput() const { return outPos < out.size(); }
    std::size_t waiting() const { return out.size() - outPos; }
    // Holds only while the socket is open; while it does, run polls every 10 ms to pick up
    // acknowledgements.
    bool unacknowledged() const { return fd >= 0 && acked < written; }
};

// TSDU numbers first..last that a lost link took: they did not arrive, or, handed to TCP but not
// acknowledged, they may have arrived (inDoubt).
struct LostRange
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool inDoubt = false;
};

// Free: the number is unused. Idle: opened, no link. Connecting: TCP connect in progress.
// AwaitingConfirm: CR sent. Connected: CC received or CR answered. Failed: a connect failed;
// attemptConnect reads it and returns the number to Idle.
enum class Phase { Free, Idle, Connecting, AwaitingConfirm, Connected, Failed };

struct Connection
{
    Phase phase = Phase::Free;
    std::uint32_t generation = 0;  // changes whenever the number is given out or back
    bool passive = false;
    std::string host;  // calling side only
    int port = 0;
    std::string localTsap;
    std::string remoteTsap;
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int keepAliveIntervalMs = 1000;
    int keepAliveIdleMs = 0;
    int listenPort = 0;  // passive: the port of the listener that serves it; 0 until one does
    int failure = 0;     // result of a failed connect, while Phase::Failed
    std::shared_ptr<Link> link;
    // Reset whenever a link becomes Connected; account updates it for each DT.
    ReceiveStats stats;
    // Size and hash of the TSDU being received, summed over its DT packets until end of TSDU.
    std::uint64_t tsduSize = 0;
    std::uint64_t tsduHash = kFnvOffset;
    // TSDUs handed to send() are numbered from 1 over the number's whole life.
    std::uint64_t lastTaken = 0;
    std::uint64_t lastWritten = 0;  // as Link::lastWritten and lastAcked, kept across lost links
    std::uint64_t lastAcked = 0;
    // One range per lost link that held TSDUs: a range needs a send after the link before it
    // was lost, so there are never more ranges than sends since the last report.
    std::deque<LostRange> lost;
};

struct Listener
{
    int fd = -1;
    int port = 0;
    int maxPartners = kDefaultMaxPartners;
};

// Our TPDU reference for a number: for example, 5 gives 0x105.
std::uint16_t reference(int number) { return static_cast<std::uint16_t>(0x100 + number); }

class Engine
{
public:
    // Created on first use; its constructor starts the I/O thread.
    static Engine &instance()
    {
        static Engine engine;
        return engine;
    }

    std::int32_t open(const std::string &host, const std::string &localTsap, const std::string &remoteTsap,
                      int port, int connectTimeoutMs);
    std::int32_t setKeepAlive(int number, int intervalMs, int idleMs);
    std::int32_t connect(int number);
    std::int32_t openServer(const std::string &localTsap, const std::string &remoteTsap);
    std::int32_t startServer(int port, const std::string &bindAddress, int maxConnections);
    std::int32_t status(int number);
    std::int32_t send(int number, const std::uint8_t *data, std::size_t size, int timeoutMs);
    std::int32_t close(int number);
    bool receiveStats(int number, ReceiveStats &stats);
    std::int32_t sendProgress(int number, SendProgress &progress);
    std::int32_t takeLost(int number, std::uint64_t &first, std::uint64_t &last);
    std::int32_t withdraw(int number, std::uint64_t tsdu);
    std::int32_t disconnect(int number);
    std::int32_t drain(int number, int timeoutMs);

private:
    Engine();
    ~Engine();

    Connection *find(int number);
    int takeNumber();
    std::int32_t attemptConnect(int number, std::uint32_t generation, const Address &address,
                                Clock::time_point deadline, std::unique_lock<std::mutex> &lock);
    void wake();

    void run();
    void acceptPartners(const Listener &listener);
    int partnerCount(int port) const;
    void service(const std::shared_ptr<Link> &link, short revents);
    void readFrom(const std::shared_ptr<Link> &link);
    bool onTpdu(const std::shared_ptr<Link> &link, const Tpdu &tpdu);
    bool onRequest(const std::shared_ptr<Link> &link, const Tpdu &tpdu);
    void drop(const std::shared_ptr<Link> &link);
    void dropConnection(Connection &connection, int failure);
    void dropRequest(const std::shared_ptr<Link> &link);
    void expireRequests();

    std::int32_t withdraw(Connection &connection, std::uint64_t tsdu);
    static bool flush(Link &link);
    static void updateAcked(Link &link);
    static void startCounting(Link &link);
    static void queue(Link &link, const Bytes &bytes);
    static void account(Connection &connection, const Tpdu &tpdu);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<Connection, kConnectionCount> m_connections;
    std::vector<Listener> m_listeners;
    std::vector<std::shared_ptr<Link>> m_requests;  // accepted partners before their CR
    Bytes m_readBuffer = Bytes(kReadSize);
    int m_wake = -1;
    bool m_stopping = false;
    std::thread m_thread;
};

// Without the eventfd or the thread, m_wake stays -1. open, openServer and startServer then return
// kGeneral, so no connection can be made.
Engine::Engine()
{
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return;
    try {
        m_thread = std::thread(&Engine::run, this);
    } catch (const std::system_error &) {
        ::close(m_wake);
        m_wake = -1;
    }
}

// The flag is set under the lock the thread runs with, and the wake makes poll return so the loop
// sees it. Listeners and the eventfd are closed only after the thread has ended.
Engine::~Engine()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_thread.joinable()) {
        wake();
        m_thread.join();
    }
    for (const Listener &listener : m_listeners)
        ::close(listener.fd);
    if (m_wake >= 0)
        ::close(m_wake);
}

// Adds 1 to the eventfd counter, making it readable so the I/O thread's poll returns and rebuilds
// its poll set from the new state.
void Engine::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

// Free numbers count as invalid, so a closed number fails every call until it is handed out again.
Connection *Engine::find(int number)
{
    if (number < 0 || number >= kConnectionCount || m_connections[number].phase == Phase::Free)
        return nullptr;
    return &m_connections[number];
}

// Takes the lowest free number and resets its slot to defaults, with the generation one higher so
// waiters holding the old value notice. Returns -1 when all 256 are in use.
int Engine::takeNumber()
{
    for (int i = 0; i < kConnectionCount; ++i) {
        Connection &c = m_connections[i];
        if (c.phase == Phase::Free) {
            const std::uint32_t generation = c.generation + 1;
            c = Connection{};
            c.generation = generation;
            c.phase = Phase::Idle;
            return i;
        }
    }
    return -1;
}

// --- calls from the library's users ---

std::int32_t Engine::open(const std::string &host, const std::string &localTsap, const std::string &remoteTsap,
                          int port, int connectTimeoutMs)
{
    std::lock_guard lock(m_mutex);
    if (m_wake < 0)
        return kGeneral;
    const int number = takeNumber();
    if (number < 0)
        return kNoNumbers;
    Connection &c = m_connections[number];
    c.host = host;
    c.port = port;
    c.localTsap = localTsap;
    c.remoteTsap = remoteTsap;
    // Zero or negative means the default of 5000 ms.
    c.connectTimeoutMs = connectTimeoutMs > 0 ? connectTimeoutMs : kDefaultConnectTimeoutMs;
    return number;
}

// The values are kept for later links, applied after connect and when a CR is accepted; an open
// socket gets them now as well.
std::int32_t Engine::setKeepAlive(int number, int intervalMs, int idleMs)
{
    std::lock_guard lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    c->keepAliveIntervalMs = intervalMs;
    c->keepAliveIdleMs = idleMs;
    if (c->link && c->link->fd >= 0)
        applyKeepAlive(c->link->fd, intervalMs, idleMs);
    return kOk;
}

// Only an Idle calling-side number may connect. The mutex is released while the host is resolved,
// so a close in that time is caught through the generation in attemptConnect.
std::int32_t Engine::connect(int number)
{
    std::unique_lock lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    if (c->passive)
        return kGeneral;
    if (c->phase == Phase::Connected)
        return kAlreadyConnected;
    if (c->phase != Phase::Idle)
        return kGeneral;  // another thread is connecting it
    const std::uint32_t generation = c->generation;
    // One deadline covers resolving and every address tried.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(c->connectTimeoutMs);
    const std::string host = c->host;
    const int port = c->port;
    const int timeoutMs = c->connectTimeoutMs;

    lock.unlock();
    const std::vector<Address> addresses = resolve(host, port, false, timeoutMs);
    lock.lock();
    // Resolving that ended after the deadline counts as a timeout, otherwise as a socket error.
    if (addresses.empty())
        return Clock::now() >= deadline ? kTimeout : kSocketError;
    std::int32_t result = kSocketError;
    // Addresses are tried in order. Only a plain socket error moves on to the next one; any other
    // outcome ends the loop.
    for (const Address &address : addresses) {
        result = attemptConnect(number, generation, address, deadline, lock);
        if (result != kSocketError || Clock::now() >= deadline)
            break;
    }
    return result;
}

// Starts one TCP connect and hands the socket to the I/O thread, which completes it and exchanges
// CR and CC. Meanwhile the caller sleeps on m_changed with the lock released.
std::int32_t Engine::attemptConnect(int number, std::uint32_t generation, const Address &address,
                                    Clock::time_point deadline, std::unique_lock<std::mutex> &lock)
{
    const auto same = [&] {
        const Connection *c = find(number);
        return c && c->generation == generation;
    };
    // The number may have been closed or reused while the lock was free.
    if (!same())
        return kClosed;
    Connection &c = m_connections[number];
    if (c.phase != Phase::Idle)
        return kGeneral;
    const int fd = startConnect(address);
    if (fd < 0)
        return kSocketError;
    auto link = std::make_shared<Link>();
    link->fd = fd;
    link->owner = number;
    c.link = link;
    c.phase = Phase::Connecting;
    c.failure = 0;
    // Connecting makes run ask for POLLOUT on this socket, and the wake brings the socket into the
    // poll set now.
    wake();
    // The wait ends when close bumped the generation or the link left both connecting phases,
    // either as Connected or as Failed through dropConnection.
    m_changed.wait_until(lock, deadline, [&] {
        return !same() || (c.phase != Phase::Connecting && c.phase != Phase::AwaitingConfirm);
    });
    if (!same())
        return kClosed;
    switch (c.phase) {
    case Phase::Connected:
        return kConnected;
    // Failed goes back to Idle so connect can be called again. failure holds kSocketError from the
    // connect check or kClosed from a refused CR.
    case Phase::Failed:
        c.phase = Phase::Idle;
        return c.failure;
    // The deadline passed while connecting or awaiting CC. The link is dropped, recording its
    // cause, and the number is made Idle again.
    default:
        dropConnection(c, kTimeout);
        c.phase = Phase::Idle;
        return kTimeout;
    }
}

// A passive number waits for a partner's CR; it is served only once startServer has tied it to a
// listener's port.
std::int32_t Engine::openServer(const std::string &localTsap, const std::string &remoteTsap)
{
    std::lock_guard lock(m_mutex);
    if (m_wake < 0)
        return kGeneral;
    const int number = takeNumber();
    if (number < 0)
        return kNoNumbers;
    Connection &c = m_connections[number];
    c.passive = true;
    c.localTsap = localTsap;
    c.remoteTsap = remoteTsap;
    return number;
}

std::int32_t Engine::startServer(int port, const std::string &bindAddress, int maxConnections)
{
    // Ties every passive number without a listener to this port, including numbers opened before
    // the port was listening.
    const auto claim = [this, port] {
        for (Connection &c : m_connections)
            if (c.phase != Phase::Free && c.passive && c.listenPort == 0)
                c.listenPort = port;
    };
    const auto listening = [this, port] {
        return std::any_of(m_listeners.begin(), m_listeners.end(),
                           [port](const Listener &l) { return l.port == port; });
    };
    std::unique_lock lock(m_mutex);
    if (m_wake < 0)
        return kGeneral;
    // Starting a port that is already listening only claims the waiting numbers.
    if (listening()) {
        claim();
        return kAlreadyListening;
    }
    lock.unlock();
    const std::vector<Address> addresses = resolve(bindAddress, port, true, kDefaultConnectTimeoutMs);
    lock.lock();
    // Checked again after resolving unlocked, since another thread may have opened this port in
    // the meantime.
    if (listening()) {
        claim();
        return kAlreadyListening;
    }
    Listener listener;
    listener.port = port;
    // Example: 1000 becomes 256, and 0 or less becomes 16. The value is passed to openListener and
    // is also the partner limit in acceptPartners.
    listener.maxPartners = maxConnections > 0 ? std::min(maxConnections, kMaxPartners) : kDefaultMaxPartners;
    // The first address that opens a listener wins.
    for (const Address &address : addresses) {
        listener.fd = openListener(address, listener.maxPartners);
        if (listener.fd >= 0)
            break;
    }
    if (listener.fd < 0)
        return kCannotListen;
    m_listeners.push_back(listener);
    claim();
    wake();
    return kOk;
}

// Returns 1 only when Connected; Idle, connecting and failed numbers give 0.
std::int32_t Engine::status(int number)
{
    std::lock_guard lock(m_mutex);
    const Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    return c->phase == Phase::Connected ? 1 : 0;
}

std::int32_t Engine::send(int number, const std::uint8_t *data, std::size_t size, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    if (c->phase != Phase::Connected || !c->link)
        return kClosed;
    const std::shared_ptr<Link> link = c->link;
    // Worked check: 3000 bytes at a 1024-byte TPDU size make 3 DT packets of at most 1021 data
    // bytes. So 3000 + 21 bytes must fit beside what is waiting, within 16 MiB.
    const std::size_t perTpdu = link->maxTpduSize - kDataHeaderSize;
    const std::size_t tpdus = size == 0 ? 1 : (size + perTpdu - 1) / perTpdu;
    if (link->waiting() + size + tpdus * (kTpktHeaderSize + kDataHeaderSize) > kMaxQueuedBytes)
        return kQueueFull;
    const std::size_t before = link->out.size();
    appendTsdu(link->out, data, size, link->maxTpduSize);
    const std::uint64_t start = link->queued;
    const std::uint64_t end = start + (link->out.size() - before);
    link->queued = end;
    // The number is taken only after the TSDU is queued, so a refused TSDU uses none.
    const std::uint64_t tsdu = ++c->lastTaken;
    link->tsdus.push_back({tsdu, start, end});
    // The caller writes whatever TCP takes at once. A hard send error drops the link, recording
    // its queued TSDUs as lost.
    if (!flush(*link)) {
        dropConnection(*c, kClosed);
        return kClosed;
    }
    const auto result = static_cast<std::int32_t>(size);
    // Wholly handed to TCP: done, without waiting for acknowledgement.
    if (link->written >= end)
        return result;
    wake();  // the I/O thread sends the rest
    // With a zero timeout the TSDU stays queued for the I/O thread, and 0 is returned instead of
    // the size.
    if (timeoutMs == 0)
        return 0;
    // A negative timeout waits at most 5000 ms.
    const int waitMs = timeoutMs < 0 ? kMaxSendWaitMs : timeoutMs;
    m_changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                       [&] { return link->written >= end || c->link != link; });
    if (link->written >= end)
        return result;
    if (c->link != link)
        return kClosed;
    // Still not written after the wait. withdraw takes it out if none of its bytes has gone, or
    // drops the link if some have, and either way kTimeout results. If it was written in the
    // meantime, the size is returned.
    return withdraw(*c, tsdu) == kConnected ? result : kTimeout;
}

// Acknowledgements are refreshed first. The counters take the larger of the connection's kept
// values and the live link's, because a new link counts from 0.
std::int32_t Engine::sendProgress(int number, SendProgress &progress)
{
    std::lock_guard lock(m_mutex);
    const Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    if (c->link)
        updateAcked(*c->link);
    progress.lastTaken = c->lastTaken;
    progress.lastWritten = std::max(c->lastWritten, c->link ? c->link->lastWritten : 0);
    progress.lastAcked = std::max(c->lastAcked, c->link ? c->link->lastAcked : 0);
    progress.queuedBytes = c->link ? c->link->waiting() : 0;
    return kOk;
}

// Hands out the oldest lost range, one per call: 2 when its TSDUs may have arrived, 1 when they
// did not. When there is none it returns kOk and leaves first and last untouched.
std::int32_t Engine::takeLost(int number, std::uint64_t &first, std::uint64_t &last)
{
    std::lock_guard lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    if (c->lost.empty())
        return kOk;
    const LostRange range = c->lost.front();
    c->lost.pop_front();
    first = range.first;
    last = range.last;
    return range.inDoubt ? 2 : 1;
}

std::int32_t Engine::withdraw(int number, std::uint64_t tsdu)
{
    std::lock_guard lock(m_mutex);
    Connection *c = find(number);
    return c ? withdraw(*c, tsdu) : kInvalidNumber;
}

// 0: taken out of the queue, no byte of it went out; 1: wholly handed to TCP; -1: partly sent,
// so the link is dropped (anything sent later would be joined to it); -3: not queued (lost).
std::int32_t Engine::withdraw(Connection &c, std::uint64_t tsdu)
{
    // The highest number known to be wholly handed to TCP, over this link and earlier ones.
    const std::uint64_t sent = std::max(c.lastWritten, c.link ? c.link->lastWritten : 0);
    Link *link = c.link.get();
    const auto it = link ? std::find_if(link->tsdus.begin(), link->tsdus.end(),
                                        [tsdu](const QueuedTsdu &q) { return q.number == tsdu; })
                         : std::deque<QueuedTsdu>::iterator();
    // The TSDU is no longer queued: it was acknowledged and popped, lost with a link, or never
    // taken. It counts as sent when it is at or below the highest written and in no lost range;
    // anything else, including a number not yet taken, gives kClosed.
    if (!link || it == link->tsdus.end()) {
        const bool lost = std::any_of(c.lost.begin(), c.lost.end(),
                                      [tsdu](const LostRange &r) { return r.first <= tsdu && tsdu <= r.last; });
        return !lost && tsdu <= sent ? kConnected : kClosed;
    }
    if (link->written >= it->end)
        return kConnected;
    // The partner already has its first bytes, so nothing may follow on this link. Dropping the
    // link records its queued TSDUs as lost.
    if (link->written > it->start) {
        dropConnection(c, kClosed);
        return kTimeout;
    }
    // out[0] lies at stream position queued - out.size().
    const std::uint64_t base = link->queued - link->out.size();
    // Example: queued 500 and out.size() 200 put out[0] at 300, so a TSDU at 350..420 is erased at
    // offsets 50..120. Since written is at or before its start, those offsets lie at or after
    // outPos.
    const std::uint64_t size = it->end - it->start;
    link->out.erase(link->out.begin() + static_cast<std::ptrdiff_t>(it->start - base),
                    link->out.begin() + static_cast<std::ptrdiff_t>(it->end - base));
    // Later TSDUs move down by its size so their ranges keep matching queued and written.
    // writtenTsdus stays right, as this TSDU was not wholly written.
    for (auto later = std::next(it); later != link->tsdus.end(); ++later) {
        later->start -= size;
        later->end -= size;
    }
    link->queued -= size;
    link->tsdus.erase(it);
    // Its number is not handed out again; lastTaken is unchanged.
    return kOk;
}

// Drops the link but keeps the number. Connected becomes Idle, connecting phases become Failed,
// and queued TSDUs go to the lost ranges.
std::int32_t Engine::disconnect(int number)
{
    std::lock_guard lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    if (c->link)
        dropConnection(*c, kClosed);
    return kOk;
}

// Waits until the link's queue is empty, meaning every TSDU was acknowledged, or until the link or
// number is gone; that gives kConnected, and a timeout gives kOk. A timeout of 0 or less just
// checks once.
std::int32_t Engine::drain(int number, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    const std::uint32_t generation = c->generation;
    const auto drained = [&] {
        const Connection *now = find(number);
        return !now || now->generation != generation || !now->link || now->link->tsdus.empty();
    };
    if (timeoutMs > 0)
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), drained);
    return drained() ? kConnected : kOk;
}

// Frees the number at once, with no TPDU sent and no lost ranges recorded. The generation is
// bumped so waiting calls see the change, and the I/O thread is woken to take the socket out of
// its poll set.
std::int32_t Engine::close(int number)
{
    std::lock_guard lock(m_mutex);
    Connection *c = find(number);
    if (!c)
        return kInvalidNumber;
    if (c->link)
        c->link->closeSocket();
    c->link.reset();
    c->phase = Phase::Free;
    ++c->generation;
    m_changed.notify_all();
    wake();
    return kOk;
}

bool Engine::receiveStats(int number, ReceiveStats &stats)
{
    std::lock_guard lock(m_mutex);
    const Connection *c = find(number);
    if (!c)
        return false;
    stats = c->stats;
    return true;
}

// --- the I/O thread ---

void Engine::run()
{
    struct Watch
    {
        int listener = -1;  // index: the vector may grow while the thread polls
        std::shared_ptr<Link> link;
    };
    std::vector<pollfd> fds;
    std::vector<Watch> watches;
    // The loop holds the lock except around poll, so user calls change state only between passes.
    // Each pass rebuilds the poll set from that state.
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        fds.assign(1, pollfd{m_wake, POLLIN, 0});
        watches.assign(1, Watch{});
        for (std::size_t i = 0; i < m_listeners.size(); ++i) {
            fds.push_back(pollfd{m_listeners[i].fd, POLLIN, 0});
            watches.push_back(Watch{static_cast<int>(i), nullptr});
        }
        int timeoutMs = -1;
        const Clock::time_point now = Clock::now();
        for (const std::shared_ptr<Link> &link : m_requests) {
            // Pending partners are polled for reading their CR, and for writing only when output
            // waits. Each one's CR deadline shortens the poll timeout: 2.3 s left gives 2300 ms.
            fds.push_back(pollfd{link->fd, static_cast<short>(POLLIN | (link->hasOutput() ? POLLOUT : 0)), 0});
            watches.push_back(Watch{-1, link});
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(link->requestDeadline - now).count();
            timeoutMs = timeoutMs < 0 ? std::max<int>(0, left) : std::clamp<int>(left, 0, timeoutMs);
        }
        for (const Connection &c : m_connections) {
            if (!c.link || c.link->fd < 0)
                continue;
            // While connecting, POLLOUT signals that the TCP connect has finished; service then
            // checks SO_ERROR.
            const bool wantsOut = c.phase == Phase::Connecting || c.link->hasOutput();
            fds.push_back(pollfd{c.link->fd, static_cast<short>(POLLIN | (wantsOut ? POLLOUT : 0)), 0});
            watches.push_back(Watch{-1, c.link});
            // Acknowledgements wake nobody: while some are due, they are looked for now and then.
            if (c.link->unacknowledged())
                timeoutMs = timeoutMs < 0 ? kAckPollMs : std::min(timeoutMs, kAckPollMs);
        }

        lock.unlock();
        // A timeout of -1 waits until a socket or the eventfd is ready.
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        lock.lock();
        if (m_stopping)
            break;
        if (ready > 0) {
            // Reading the eventfd resets its counter, so one read clears any number of wakes.
            if (fds[0].revents) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                if (watches[i].listener >= 0)
                    acceptPartners(m_listeners[static_cast<std::size_t>(watches[i].listener)]);
                else if (watches[i].link->fd == fds[i].fd)  // not dropped meanwhile
                    service(watches[i].link, fds[i].revents);
            }
        }
        // Acknowledgements are refreshed on every pass so drain, sendProgress and lost ranges see
        // current counts.
        for (Connection &c : m_connections)
            if (c.link && c.link->unacknowledged())
                updateAcked(*c.link);
        expireRequests();
        // Every waiter rechecks its condition after each pass, whatever changed.
        m_changed.notify_all();
    }
}

// Counts accepted partners still awaiting their CR plus passive numbers of that port that hold a
// link.
int Engine::partnerCount(int port) const
{
    int count = static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                               [port](const auto &link) { return link->port == port; }));
    for (const Connection &c : m_connections)
        if (c.phase != Phase::Free && c.passive && c.listenPort == port && c.link)
            ++count;
    return count;
}

// Accepts until accept4 fails or 256 times per readiness. A partner over the port's limit, or one
// prepareAccepted refuses, is closed at once.
void Engine::acceptPartners(const Listener &listener)
{
    for (int i = 0; i < kMaxPartners; ++i) {
        const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (partnerCount(listener.port) >= listener.maxPartners || !prepareAccepted(fd)) {
            ::close(fd);
            continue;
        }
        auto link = std::make_shared<Link>();
        link->fd = fd;
        // Acknowledged bytes are counted from accept on.
        startCounting(*link);
        link->port = listener.port;
        link->requestDeadline = Clock::now() + kRequestTimeout;
        m_requests.push_back(std::move(link));
    }
}

void Engine::service(const std::shared_ptr<Link> &link, short revents)
{
    // While connecting, the first POLLOUT, POLLERR or POLLHUP means TCP's connect ended, and
    // SO_ERROR tells success from failure.
    if (link->owner >= 0) {
        Connection &c = m_connections[link->owner];
        if (c.phase == Phase::Connecting) {
            if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
                return;
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(link->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                dropConnection(c, kSocketError);
                return;
            }
            // The TCP connection is up: acknowledgement counting starts, keep-alive is applied,
            // and the CR is queued for the flush below.
            c.phase = Phase::AwaitingConfirm;
            startCounting(*link);
            applyKeepAlive(link->fd, c.keepAliveIntervalMs, c.keepAliveIdleMs);
            queue(*link, encodeConnectionRequest(reference(link->owner), kProposedSizeCode, c.localTsap,
                                                 c.remoteTsap));
        }
    }
    // Output goes first, so a CR queued above leaves in the same pass. A failed send drops the
    // link and skips reading.
    if (link->hasOutput() && !flush(*link)) {
        drop(link);
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR))
        readFrom(link);
}

void Engine::readFrom(const std::shared_ptr<Link> &link)
{
    // One recv per ready event; poll reports the socket again while data remains.
    const ssize_t n = ::recv(link->fd, m_readBuffer.data(), m_readBuffer.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        drop(link);  // the partner left, mid-packet or not
        return;
    }
    const bool ok = link->reader.feed(m_readBuffer.data(), static_cast<std::size_t>(n),
                                      [&](const Tpdu &tpdu) { return onTpdu(link, tpdu); });
    // onTpdu may already have dropped the link and closed its socket. Its fd is then -1, so it is
    // not dropped twice.
    if (!ok && link->fd >= 0)
        drop(link);  // malformed
}

bool Engine::onTpdu(const std::shared_ptr<Link> &link, const Tpdu &tpdu)
{
    // A link with no owner is a pending partner, whose first TPDU must be its CR.
    if (link->owner < 0)
        return onRequest(link, tpdu);
    Connection &c = m_connections[link->owner];
    // Only a CC with class 0 in the class option's high nibble completes our CR.
    if (c.phase == Phase::AwaitingConfirm && tpdu.kind == TpduKind::ConnectionConfirm
        && (tpdu.classOption >> 4) == 0) {
        // The agreed size is the CC's, capped at ours: 13 offered gives 10, or 1024 bytes. No size
        // parameter gives 7, or 128 bytes.
        const std::uint8_t sizeCode = tpdu.sizeCode ? std::min(tpdu.sizeCode, kProposedSizeCode) : kDefaultSizeCode;
        link->maxTpduSize = tpduSize(sizeCode);
        c.phase = Phase::Connected;
        c.stats = ReceiveStats{};
        return true;
    }
    if (c.phase == Phase::Connected && tpdu.kind == TpduKind::Data) {
        account(c, tpdu);
        return true;
    }
    // A refusal (DR, ER), a disconnect, or a TPDU that has no place here.
    dropConnection(c, kClosed);
    // Returning false stops the reader from delivering more TPDUs of the now-closed link.
    return false;
}

bool Engine::onRequest(const std::shared_ptr<Link> &link, const Tpdu &tpdu)
{
    if (tpdu.kind != TpduKind::ConnectionRequest) {
        dropRequest(link);
        return false;
    }
    int match = -1;
    bool busy = false;
    // A calling TSAP longer than 64 bytes matches nothing, since the CC echoes it back.
    if (tpdu.callingTsap.size() <= kMaxTsapSize) {
        for (int i = 0; i < kConnectionCount && match < 0; ++i) {
            const Connection &c = m_connections[i];
            // A match is a passive number on this listener's port whose local TSAP is the called
            // TSAP, and whose remote TSAP, unless empty, is the calling one. The first such number
            // without a link is taken; one that already has a link only marks busy.
            if (c.phase == Phase::Free || !c.passive || c.listenPort != link->port || c.localTsap != tpdu.calledTsap
                || (!c.remoteTsap.empty() && c.remoteTsap != tpdu.callingTsap))
                continue;
            if (c.link)
                busy = true;
            else
                match = i;
        }
    }
    if (match < 0) {
        // Refused with a DR sent once, without waiting. The reason is congestion when every
        // fitting number is busy, and address unknown when none fits.
        const Bytes refusal =
            encodeDisconnectRequest(tpdu.srcRef, 0, busy ? kReasonCongestion : kReasonAddressUnknown);
        [[maybe_unused]] const ssize_t n =
            ::send(link->fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        dropRequest(link);
        return false;
    }
    // No longer pending: from here the link belongs to the matched number.
    std::erase(m_requests, link);
    Connection &c = m_connections[match];
    // The size is the CR's, or 128 when absent, capped at 2048: 13 offered gives 11.
    const std::uint8_t sizeCode = std::min(tpdu.sizeCode ? tpdu.sizeCode : kDefaultSizeCode, kClass0MaxSizeCode);
    link->owner = match;
    link->maxTpduSize = tpduSize(sizeCode);
    c.link = link;
    c.phase = Phase::Connected;
    c.stats = ReceiveStats{};
    c.tsduSize = 0;
    c.tsduHash = kFnvOffset;
    applyKeepAlive(link->fd, c.keepAliveIntervalMs, c.keepAliveIdleMs);
    // The CC names the partner's reference as destination and ours as source, and repeats the CR's
    // TSAPs.
    queue(*link, encodeConnectionConfirm(tpdu.srcRef, reference(match), sizeCode, tpdu.callingTsap,
                                         tpdu.calledTsap));
    if (!flush(*link)) {
        dropConnection(c, kClosed);
        return false;
    }
    return true;
}

// A link that is no longer its owner's current one is a leftover. It is only closed, so the
// owner's newer link is untouched.
void Engine::drop(const std::shared_ptr<Link> &link)
{
    if (link->owner < 0)
        dropRequest(link);
    else if (m_connections[link->owner].link == link)
        dropConnection(m_connections[link->owner], kClosed);
    else
        link->closeSocket();
}

void Engine::dropConnection(Connection &c, int failure)
{
    if (c.link) {
        Link &link = *c.link;
        // Refreshed first, so TSDUs already acknowledged leave the queue before the rest counts as
        // lost.
        updateAcked(link);
        // What the partner's TCP has not acknowledged is lost, all but what TCP had been given:
        // that may have arrived (its acknowledgement still due) or still goes out before TCP's
        // close. What the queue held never arrives.
        const std::uint64_t mayArrive = link.written;
        // Example: queued TSDUs 4, 5 and 6 end at 100, 200 and 300, with 150 written. TSDU 4 is
        // wholly written and goes in doubt, while 5 and 6 are recorded as not arrived.
        const auto firstLost = std::find_if(link.tsdus.begin(), link.tsdus.end(),
                                            [mayArrive](const QueuedTsdu &q) { return q.end > mayArrive; });
        if (firstLost != link.tsdus.begin())
            c.lost.push_back({link.tsdus.front().number, std::prev(firstLost)->number, true});
        if (firstLost != link.tsdus.end())
            c.lost.push_back({firstLost->number, link.tsdus.back().number, false});
        link.closeSocket();
        // Kept on the connection so the reported numbers never go back after the link is gone.
        c.lastWritten = std::max(c.lastWritten, link.lastWritten);
        c.lastAcked = std::max(c.lastAcked, link.lastAcked);
    }
    c.link.reset();
    // A half-received TSDU is discarded.
    c.tsduSize = 0;
    c.tsduHash = kFnvOffset;
    // Connect-time failures keep their cause for attemptConnect; Idle and Failed stay as they are.
    if (c.phase == Phase::Connecting || c.phase == Phase::AwaitingConfirm) {
        c.phase = Phase::Failed;
        c.failure = failure;
    } else if (c.phase == Phase::Connected) {
        c.phase = Phase::Idle;
    }
    m_changed.notify_all();
    wake();  // a socket in the I/O thread's poll set is released only when the poll returns
}

void Engine::dropRequest(const std::shared_ptr<Link> &link)
{
    // Closes a pending partner and forgets it, which also lowers its port's partner count.
    link->closeSocket();
    std::erase(m_requests, link);
}

// Partners that have not sent a whole CR within 10 s of accept are closed and forgotten.
void Engine::expireRequests()
{
    const Clock::time_point now = Clock::now();
    std::erase_if(m_requests, [now](const std::shared_ptr<Link> &link) {
        if (link->requestDeadline > now)
            return false;
        link->closeSocket();
        return true;
    });
}

// Writes until TCP takes no more. It returns false only on a hard send error, which every caller
// answers by dropping the link; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool Engine::flush(Link &link)
{
    while (link.hasOutput()) {
        const ssize_t n = ::send(link.fd, link.out.data() + link.outPos, link.out.size() - link.outPos,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            return false;
        }
        link.outPos += static_cast<std::size_t>(n);
        link.written += static_cast<std::uint64_t>(n);
    }
    // TSDUs whose last byte is now written advance lastWritten, oldest first.
    while (link.writtenTsdus < link.tsdus.size() && link.tsdus[link.writtenTsdus].end <= link.written)
        link.lastWritten = link.tsdus[link.writtenTsdus++].number;
    // All sent: the buffer is emptied and its capacity kept for the next TSDU.
    if (link.outPos == link.out.size()) {
        link.out.clear();
        link.outPos = 0;
    } else if (link.outPos > kCompactAbove) {
        link.out.erase(link.out.begin(), link.out.begin() + static_cast<std::ptrdiff_t>(link.outPos));
        link.outPos = 0;
    }
    return true;
}

// The partner's TCP acknowledges what it has taken in: reset or not, that has arrived.
void Engine::updateAcked(Link &link)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (link.fd < 0 || ::getsockopt(link.fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return;
    // TCP's count minus the base gives our acknowledged bytes, which never go back and never
    // exceed written. Example: base 1, TCP reporting 501 and 480 written give 480.
    link.acked = std::min(link.written, std::max<std::uint64_t>(link.acked, info.tcpi_bytes_acked - link.ackBase));
    // Wholly acknowledged TSDUs leave the queue. Each was also wholly written, so writtenTsdus
    // shrinks with it.
    while (!link.tsdus.empty() && link.tsdus.front().end <= link.acked) {
        link.lastAcked = link.tsdus.front().number;
        link.tsdus.pop_front();
        link.writtenTsdus -= link.writtenTsdus > 0;
    }
}

// Counted from here on: TCP's count may include its own handshake.
void Engine::startCounting(Link &link)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(link.fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0)
        link.ackBase = info.tcpi_bytes_acked;
}

// Appends without sending; the caller flushes, or the I/O thread does on POLLOUT.
void Engine::queue(Link &link, const Bytes &bytes)
{
    link.out.insert(link.out.end(), bytes.begin(), bytes.end());
    link.queued += bytes.size();
}

// Counts every DT and adds its data to the running size and hash. End of TSDU publishes both as
// the last TSDU's and starts the next one from zero.
void Engine::account(Connection &c, const Tpdu &tpdu)
{
    ++c.stats.dataTpdus;
    c.tsduSize += tpdu.dataSize;
    c.tsduHash = fnv1a(c.tsduHash, tpdu.data, tpdu.dataSize);
    if (!tpdu.endOfTsdu)
        return;
    ++c.stats.tsdus;
    c.stats.lastTsduSize = c.tsduSize;
    c.stats.lastTsduHash = c.tsduHash;
    c.tsduSize = 0;
    c.tsduHash = kFnvOffset;
}

} // namespace

namespace engine {

// Free functions forward to the singleton; the first call of any of them creates it and its I/O
// thread.
std::int32_t open(const std::string &host, const std::string &localTsap, const std::string &remoteTsap, int port,
                  int connectTimeoutMs)
{
    return Engine::instance().open(host, localTsap, remoteTsap, port, connectTimeoutMs);
}

std::int32_t setKeepAlive(int connection, int intervalMs, int idleMs)
{
    return Engine::instance().setKeepAlive(connection, intervalMs, idleMs);
}

std::int32_t connect(int connection) { return Engine::instance().connect(connection); }

std::int32_t openServer(const std::string &localTsap, const std::string &remoteTsap)
{
    return Engine::instance().openServer(localTsap, remoteTsap);
}

std::int32_t startServer(int port, const std::string &bindAddress, int maxConnections)
{
    return Engine::instance().startServer(port, bindAddress, maxConnections);
}

std::int32_t status(int connection) { return Engine::instance().status(connection); }

std::int32_t send(int connection, const std::uint8_t *data, std::size_t size, int timeoutMs)
{
    return Engine::instance().send(connection, data, size, timeoutMs);
}

std::int32_t close(int connection) { return Engine::instance().close(connection); }

bool receiveStats(int connection, ReceiveStats &stats) { return Engine::instance().receiveStats(connection, stats); }

std::int32_t sendProgress(int connection, SendProgress &progress)
{
    return Engine::instance().sendProgress(connection, progress);
}

std::int32_t takeLost(int connection, std::uint64_t &first, std::uint64_t &last)
{
    return Engine::instance().takeLost(connection, first, last);
}

std::int32_t withdraw(int connection, std::uint64_t tsdu) { return Engine::instance().withdraw(connection, tsdu); }

std::int32_t disconnect(int connection) { return Engine::instance().disconnect(connection); }

std::int32_t drain(int connection, int timeoutMs) { return Engine::instance().drain(connection, timeoutMs); }

} // namespace engine
} // namespace rfc1006
