// libFuzzer target: the receive side of the RFC 1006 codec, fed in pieces whose sizes the input
// chooses, as reads from a socket would cut a stream.

#include "rfc1006/Rfc1006Codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t step = data[0] % 32 + 1;  // 1 to 32 bytes per read
    ++data;
    --size;
    rfc1006::PacketReader reader;
    unsigned sum = 0;
    for (std::size_t pos = 0; pos < size; pos += step) {
        const std::size_t n = step < size - pos ? step : size - pos;
        const bool ok = reader.feed(data + pos, n, [&](const rfc1006::Tpdu &tpdu) {
            // Touch every byte a TPDU refers to, so an over-read cannot go unnoticed.
            for (std::size_t i = 0; i < tpdu.dataSize; ++i)
                sum += tpdu.data[i];
            for (char c : tpdu.callingTsap)
                sum += static_cast<unsigned char>(c);
            for (char c : tpdu.calledTsap)
                sum += static_cast<unsigned char>(c);
            if (tpdu.dataSize > rfc1006::kMaxPacketSize || tpdu.callingTsap.size() > 255
                || tpdu.calledTsap.size() > 255)
                std::abort();
            return true;
        });
        if (!ok) {
            if (!reader.failed() || reader.feed(data, size, [](const rfc1006::Tpdu &) { return true; }))
                std::abort();  // a failed reader must stay failed
            break;
        }
    }
    static volatile unsigned sink;
    sink = sum;  // keeps the reads from being optimised away
    return 0;
}
