/*
 * Blocking loopback TCP helpers for tests. Socket owns one descriptor, listenOn and connectTo make
 * the two ends, and sendAll, readExactly, readPacket and closedByOtherSide drive the exchange.
 * Each socket wait is a poll for POLLIN bounded in milliseconds. Failures come back as an invalid
 * Socket or false, not as error codes.
 */
#pragma once

// A hand-driven TCP peer on 127.0.0.1 for the library's tests: it sends exactly the bytes a
// test gives and reads back whole TPKT packets, with bounded waits.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rawpeer {

using Bytes = std::vector<std::uint8_t>;

// Move-only owner of one descriptor, with -1 meaning none. Declaring the move constructor removes
// the copy operations, so copying cannot give two Sockets the same descriptor.
class Socket
{
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(Socket &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    // Swapping hands this object's previous descriptor to other, whose destructor then closes it.
    Socket &operator=(Socket &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Socket() { close(); }

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

inline sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on a port the system picks; `port` receives it.
inline Socket listenOn(int &port)
{
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Binding to port 0 lets the system choose, and getsockname reads the chosen port back. On any
    // failure, port is left untouched and an invalid Socket is returned.
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    if (::bind(s.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s.fd(), 8) != 0
        || ::getsockname(s.fd(), reinterpret_cast<sockaddr *>(&a), &length) != 0)
        return Socket();
    port = ntohs(a.sin_port);
    return s;
}

// A port nobody listens on (the system picked it a moment ago).
inline int freePort()
{
    int port = 0;
    // The returned listener is destroyed at the end of this statement, which closes it and frees
    // the port again.
    listenOn(port);
    return port;
}

inline bool readable(const Socket &s, int timeoutMs)
{
    pollfd p{s.fd(), POLLIN, 0};
    // Returns false on time-out and on a poll error alike.
    return ::poll(&p, 1, timeoutMs) > 0;
}

inline Socket acceptFrom(const Socket &listener, int timeoutMs = 5000)
{
    if (!readable(listener, timeoutMs))
        return Socket();
    return Socket(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
}

inline Socket connectTo(int port)
{
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in a = loopback(port);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0)
        return Socket();
    return s;
}

inline bool sendAll(const Socket &s, const Bytes &bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
        // SIGPIPE. send may take only part of the data, so the loop resumes at pos.
        const ssize_t n = ::send(s.fd(), bytes.data() + pos, bytes.size() - pos, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        pos += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `size` bytes; false on time-out or end of stream.
inline bool readExactly(const Socket &s, Bytes &out, std::size_t size, int timeoutMs)
{
    // A single deadline covers the whole read, so timeoutMs bounds the total over all partial recv
    // calls, not each one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    out.resize(size);
    std::size_t have = 0;
    while (have < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readable(s, static_cast<int>(left)))
            return false;
        const ssize_t n = ::recv(s.fd(), out.data() + have, size - have, 0);
        if (n <= 0)
            return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

// One whole TPKT packet, header included.
inline bool readPacket(const Socket &s, Bytes &packet, int timeoutMs = 5000)
{
    Bytes header, body;
    if (!readExactly(s, header, 4, timeoutMs))
        return false;
    // The TPKT length is big-endian in bytes 2 and 3 and counts the 4-byte header, so 0x00 0x0A
    // means 6 more bytes. A length below 4 cannot hold the header and is refused.
    const std::size_t length = static_cast<std::size_t>(header[2] << 8 | header[3]);
    if (length < 4 || !readExactly(s, body, length - 4, timeoutMs))
        return false;
    packet = header;
    packet.insert(packet.end(), body.begin(), body.end());
    return true;
}

// True when the other side closes within timeoutMs (whatever it sent before is skipped).
inline bool closedByOtherSide(const Socket &s, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !readable(s, static_cast<int>(left)))
            return false;
        const ssize_t n = ::recv(s.fd(), buffer, sizeof buffer, 0);
        // recv returns 0 at end of stream and a negative value on error, and both count as closed.
        // Any data arriving before that is read and discarded.
        if (n <= 0)
            return true;
    }
}

// Polls `condition` until it holds or timeoutMs passes.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The condition is rechecked every 2 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace rawpeer
