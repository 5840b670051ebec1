#pragma once

// Socket routines of the RFC 1006 library: bounded name resolution, non-blocking TCP sockets,
// keep-alive. Every socket is non-blocking, close-on-exec and without Nagle delay.

#include <sys/socket.h>

#include <string>
#include <vector>

namespace rfc1006 {

struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Addresses of host:port, numeric ones at once, names within timeoutMs. An empty host with
// `passive` set means every interface. Empty when none was found in time.
std::vector<Address> resolve(const std::string &host, int port, bool passive, int timeoutMs);

// A TCP socket for the address family, connect started. -1 (errno set) when it failed at once.
int startConnect(const Address &address);

// A listening socket; -1 when it cannot listen.
int openListener(const Address &address, int backlog);

// Sets up a freshly accepted socket; false when it cannot be used.
bool prepareAccepted(int fd);

// Keep-alive as Rfc1006SetKeepAlive describes; idleMs <= 0 switches it off.
void applyKeepAlive(int fd, int intervalMs, int idleMs);

} // namespace rfc1006
