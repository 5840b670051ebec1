#pragma once

// The connection table, the listeners and the I/O thread behind the C interface. Arguments
// arrive checked; every function returns the C interface's result codes and never raises
// except for running out of memory.

#include <cstddef>
#include <cstdint>
#include <string>

namespace rfc1006 {

enum Result : std::int32_t {
    kOk = 0,
    kConnected = 1,
    kTimeout = -1,
    kNoNumbers = -2,
    kClosed = -3,
    kGeneral = -5,
    kSocketError = -7,
    kAlreadyListening = -10,
    kCannotListen = -11,
    kQueueFull = -14,
    kAlreadyConnected = -21,
    kInvalidNumber = -99,
};

// What the passive or calling side has received on a connection since its partner joined.
// The data itself is discarded; a hash of each reassembled TSDU is kept.
struct ReceiveStats
{
    std::uint64_t dataTpdus = 0;
    std::uint64_t tsdus = 0;
    std::uint64_t lastTsduSize = 0;
    std::uint64_t lastTsduHash = 0;  // FNV-1a, 64 bits
};

// How far the TSDUs handed to send() have got on a connection number.
struct SendProgress
{
    std::uint64_t lastTaken = 0;    // TSDUs are numbered from 1 over the number's whole life
    std::uint64_t lastWritten = 0;  // the last TSDU wholly handed to TCP
    std::uint64_t lastAcked = 0;    // the last TSDU wholly acknowledged by the partner's TCP
    std::uint64_t queuedBytes = 0;  // waiting in the library's queue
};

std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t *data, std::size_t size);
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;

namespace engine {

std::int32_t open(const std::string &host, const std::string &localTsap, const std::string &remoteTsap,
                  int port, int connectTimeoutMs);
std::int32_t setKeepAlive(int connection, int intervalMs, int idleMs);
std::int32_t connect(int connection);
std::int32_t openServer(const std::string &localTsap, const std::string &remoteTsap);
std::int32_t startServer(int port, const std::string &bindAddress, int maxConnections);
std::int32_t status(int connection);
std::int32_t send(int connection, const std::uint8_t *data, std::size_t size, int timeoutMs);
std::int32_t close(int connection);
bool receiveStats(int connection, ReceiveStats &stats);
std::int32_t sendProgress(int connection, SendProgress &progress);
std::int32_t takeLost(int connection, std::uint64_t &first, std::uint64_t &last);
std::int32_t withdraw(int connection, std::uint64_t tsdu);
std::int32_t disconnect(int connection);
std::int32_t drain(int connection, int timeoutMs);

} // namespace engine
} // namespace rfc1006
