/*
 * Wraps the socket and resolver calls the transport needs. resolve() tries a numeric look-up
 * first, which needs no name service. Only when that finds nothing does it run a real name look-up
 * on a detached thread, which it waits for at most timeoutMs. A LookUp object held by shared_ptr
 * is shared between the waiter and that thread, so whichever finishes last frees it.
 * startConnect() returns with a non-blocking connect still in progress, openListener() returns a
 * bound, listening socket, and applyKeepAlive() turns the millisecond settings into the whole
 * seconds the kernel options take.
 */
#include "Rfc1006Net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace rfc1006 {

namespace {

// Written to TCP_KEEPCNT: the number of unanswered probes before the kernel drops the connection.
constexpr int kKeepAliveProbes = 5;

// AI_NUMERICSERV is always added because the port is handed over as a decimal string.
std::vector<Address> lookUp(const std::string &host, int port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo *list = nullptr;
    const std::string service = std::to_string(port);
    std::vector<Address> found;
    // A failed look-up returns an empty list; getaddrinfo allocated nothing, so nothing is freed.
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list) != 0)
        return found;
    for (const addrinfo *ai = list; ai; ai = ai->ai_next) {
        // An entry that would not fit in sockaddr_storage is skipped rather than copied short.
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Address a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        found.push_back(a);
    }
    freeaddrinfo(list);
    return found;
}

// A name look-up has no time-out of its own: it runs on a thread of its own that may outlive
// the wait; the shared state keeps its result alive for whoever finishes last.
struct LookUp
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<Address> result;
};

std::vector<Address> lookUpBounded(const std::string &host, int port, int flags, int timeoutMs)
{
    auto state = std::make_shared<LookUp>();
    try {
        // The thread captures its own copies of the shared state and the host. After a time-out it
        // can still finish and store a result that no one reads.
        std::thread([state, host, port, flags] {
            std::vector<Address> result = lookUp(host, port, flags);
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->finished = true;
            state->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return {};
    }
    std::unique_lock lock(state->mutex);
    // The predicate guards against spurious wake-ups. A timeoutMs of 0 or less only checks once
    // whether the thread has already finished.
    if (!state->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->finished; }))
        return {};
    return std::move(state->result);
}

bool setCommonOptions(int fd)
{
    const int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

} // namespace

std::vector<Address> resolve(const std::string &host, int port, bool passive, int timeoutMs)
{
    const int flags = passive ? AI_PASSIVE : 0;
    // A numeric host such as a dotted address resolves here at once. An empty host also resolves
    // here (to every interface when passive), so only a real name reaches the threaded look-up.
    std::vector<Address> found = lookUp(host, port, flags | AI_NUMERICHOST);
    if (found.empty() && !host.empty())
        found = lookUpBounded(host, port, flags, timeoutMs);
    return found;
}

int startConnect(const Address &address)
{
    const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // With SOCK_NONBLOCK, connect normally fails with EINPROGRESS, which counts as started.
    if (!setCommonOptions(fd)
        || (connect(fd, reinterpret_cast<const sockaddr *>(&address.storage), address.length) != 0
            && errno != EINPROGRESS)) {
        // errno is saved across close() so the caller still sees the connect or setsockopt error.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int openListener(const Address &address, int backlog)
{
    const int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again while earlier connections on it linger in
    // TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || bind(fd, reinterpret_cast<const sockaddr *>(&address.storage), address.length) != 0
        || listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool prepareAccepted(int fd)
{
    return setCommonOptions(fd);
}

void applyKeepAlive(int fd, int intervalMs, int idleMs)
{
    const int on = idleMs > 0 ? 1 : 0;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (!on)
        return;
    // Milliseconds are rounded up to whole seconds: 1500 gives (1499)/1000+1 = 2, 1000 gives 1,
    // and 0 or less gives 1.
    const auto seconds = [](int ms) { return ms <= 0 ? 1 : (ms - 1) / 1000 + 1; };
    const int idle = seconds(idleMs);
    const int interval = seconds(intervalMs);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

} // namespace rfc1006
