/*
 * Implements the library's C entry points as thin checks in front of the engine. Each call first
 * rejects what it can judge locally (null pointers, TSAP lengths, port range) with kGeneral, then
 * forwards to the matching engine:: routine, and passes the engine's result back unchanged. Every
 * forwarded call runs inside guarded(), so an exception from the engine or from building the TSAP
 * strings turns into kGeneral instead of crossing the C boundary. The progress and statistics
 * calls fill an engine struct and copy its fields out to the caller's pointers.
 */
#include "Rfc1006Lib.h"

#include "Rfc1006Codec.h"
#include "Rfc1006Engine.h"
#include "Rfc1006Testing.h"

#include <string>

using namespace rfc1006;

namespace {

bool validTsap(const char *bytes, int32_t length)
{
    // A negative length or one beyond kMaxTsapSize is rejected. A null pointer passes only with
    // length 0, so an empty TSAP needs no buffer.
    return length >= 0 && static_cast<std::size_t>(length) <= kMaxTsapSize && (length == 0 || bytes);
}

std::string tsap(const char *bytes, int32_t length)
{
    // Length 0 gives an empty string without reading bytes, which keeps a null pointer with length
    // 0 harmless; validTsap has already ruled out negative lengths.
    return length > 0 ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

// Port 0 and anything above the 16-bit range (for example 65536) are refused before the engine
// sees them.
bool validPort(int32_t port) { return port > 0 && port <= 65535; }

// No call raises: running out of memory is a general error like any other.
template <typename Call>
int32_t guarded(Call call)
{
    try {
        return call();
    } catch (...) {
        return kGeneral;
    }
}

} // namespace

extern "C" {

int32_t Rfc1006Open(const char *host, const char *localTsap, int32_t localTsapLength, const char *remoteTsap,
                    int32_t remoteTsapLength, int32_t port, int32_t connectTimeoutMs)
{
    if (!host || !validTsap(localTsap, localTsapLength) || !validTsap(remoteTsap, remoteTsapLength)
        || !validPort(port))
        return kGeneral;
    return guarded([&] {
        // The TSAP strings are built inside the lambda, so an allocation failure while copying
        // them is caught by guarded() as well.
        return engine::open(host, tsap(localTsap, localTsapLength), tsap(remoteTsap, remoteTsapLength), port,
                            connectTimeoutMs);
    });
}

int32_t Rfc1006SetKeepAlive(int32_t connection, int32_t intervalMs, int32_t idleMs)
{
    return guarded([&] { return engine::setKeepAlive(connection, intervalMs, idleMs); });
}

int32_t Rfc1006Connect(int32_t connection)
{
    return guarded([&] { return engine::connect(connection); });
}

// The address argument is unnamed and ignored; matching uses only the two TSAPs.
int32_t Rfc1006OpenServer(const char *, const char *localTsap, int32_t localTsapLength, const char *remoteTsap,
                          int32_t remoteTsapLength)
{
    if (!validTsap(localTsap, localTsapLength) || !validTsap(remoteTsap, remoteTsapLength))
        return kGeneral;
    return guarded([&] {
        return engine::openServer(tsap(localTsap, localTsapLength), tsap(remoteTsap, remoteTsapLength));
    });
}

int32_t Rfc1006StartServer(int32_t port, const char *bindAddress, int32_t maxConnections)
{
    if (!validPort(port))
        return kGeneral;
    // A null bindAddress becomes an empty string, which the engine treats as listening on every
    // interface.
    return guarded([&] { return engine::startServer(port, bindAddress ? bindAddress : "", maxConnections); });
}

int32_t Rfc1006GetStatus(int32_t connection)
{
    return guarded([&] { return engine::status(connection); });
}

int32_t Rfc1006Tx(int32_t connection, const char *data, int32_t length, int32_t timeoutMs)
{
    if (length < 0 || (length > 0 && !data))
        return kGeneral;
    return guarded([&] {
        return engine::send(connection, reinterpret_cast<const std::uint8_t *>(data),
                            static_cast<std::size_t>(length), timeoutMs);
    });
}

int32_t Rfc1006Close(int32_t connection)
{
    return guarded([&] { return engine::close(connection); });
}

int32_t Rfc1006TxProgress(int32_t connection, uint64_t *lastTaken, uint64_t *lastWritten, uint64_t *lastAcked,
                          uint64_t *queuedBytes)
{
    // All four outputs must be present before the engine is asked, so a partial request fails with
    // kGeneral and writes nothing.
    if (!lastTaken || !lastWritten || !lastAcked || !queuedBytes)
        return kGeneral;
    return guarded([&] {
        SendProgress progress;
        const int32_t result = engine::sendProgress(connection, progress);
        // The caller's variables are written only on kOk; on any other result they keep whatever
        // they held.
        if (result == kOk) {
            *lastTaken = progress.lastTaken;
            *lastWritten = progress.lastWritten;
            *lastAcked = progress.lastAcked;
            *queuedBytes = progress.queuedBytes;
        }
        return result;
    });
}

int32_t Rfc1006TxLost(int32_t connection, uint64_t *first, uint64_t *last)
{
    if (!first || !last)
        return kGeneral;
    // The engine writes the range straight into the caller's two variables.
    return guarded([&] { return engine::takeLost(connection, *first, *last); });
}

int32_t Rfc1006TxWithdraw(int32_t connection, uint64_t tsdu)
{
    return guarded([&] { return engine::withdraw(connection, tsdu); });
}

int32_t Rfc1006Disconnect(int32_t connection)
{
    return guarded([&] { return engine::disconnect(connection); });
}

int32_t Rfc1006Drain(int32_t connection, int32_t timeoutMs)
{
    return guarded([&] { return engine::drain(connection, timeoutMs); });
}

int32_t Rfc1006TestReceiveStats(int32_t connection, uint64_t *dataTpdus, uint64_t *tsdus, uint64_t *lastTsduSize,
                                uint64_t *lastTsduHash)
{
    return guarded([&] {
        ReceiveStats stats;
        if (!engine::receiveStats(connection, stats))
            return static_cast<int32_t>(kInvalidNumber);
        *dataTpdus = stats.dataTpdus;
        *tsdus = stats.tsdus;
        *lastTsduSize = stats.lastTsduSize;
        *lastTsduHash = stats.lastTsduHash;
        return static_cast<int32_t>(kOk);
    });
}

} // extern "C"
