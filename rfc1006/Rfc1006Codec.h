#pragma once

// RFC 1006 framing (TPKT) and the ISO 8073 class 0 TPDUs: encoders for what we send and an
// incremental, bounded reader for what a peer sends. No sockets, no threads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rfc1006 {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kTpktVersion = 3;
constexpr std::size_t kTpktHeaderSize = 4;
constexpr std::size_t kMaxPacketSize = 65535;  // the TPKT length field is 16 bits
constexpr std::size_t kMinPacketSize = 7;      // TPKT header, LI and a two-byte TPDU header
constexpr std::size_t kDataHeaderSize = 3;     // LI, code, EOT/NR of a class 0 DT

// TPDU size parameter (C0): the size is 2^code bytes, 128 (7) to 8192 (13).
constexpr std::uint8_t kMinSizeCode = 7;
constexpr std::uint8_t kMaxSizeCode = 13;
constexpr std::uint8_t kDefaultSizeCode = 7;     // what class 0 assumes when C0 is absent
constexpr std::uint8_t kClass0MaxSizeCode = 11;  // 2048, the largest TPDU class 0 allows
constexpr std::size_t kMaxTsapSize = 64;         // keeps CR and CC within one length indicator

constexpr std::size_t tpduSize(std::uint8_t sizeCode) { return std::size_t{1} << sizeCode; }

// Disconnect reasons we send.
constexpr std::uint8_t kReasonCongestion = 1;
constexpr std::uint8_t kReasonAddressUnknown = 3;

enum class TpduKind : std::uint8_t {
    ConnectionRequest,
    ConnectionConfirm,
    Data,
    DisconnectRequest,
    Error,
};

// One decoded TPDU. `data` points into the reader's buffer and is valid only during the call
// that delivers it.
struct Tpdu
{
    TpduKind kind = TpduKind::Data;
    std::uint16_t dstRef = 0;
    std::uint16_t srcRef = 0;
    std::uint8_t classOption = 0;
    std::uint8_t sizeCode = 0;  // C0; 0 when absent
    std::string callingTsap;    // C1
    std::string calledTsap;     // C2
    bool endOfTsdu = false;
    std::uint8_t reason = 0;    // DR reason or ER reject cause
    const std::uint8_t *data = nullptr;
    std::size_t dataSize = 0;
};

// Each encoder returns one whole TPKT. TSAPs longer than kMaxTsapSize are the caller's fault
// (the library refuses them before it gets here); empty TSAPs are left out.
Bytes encodeConnectionRequest(std::uint16_t srcRef, std::uint8_t sizeCode, std::string_view callingTsap,
                              std::string_view calledTsap);
Bytes encodeConnectionConfirm(std::uint16_t dstRef, std::uint16_t srcRef, std::uint8_t sizeCode,
                              std::string_view callingTsap, std::string_view calledTsap);
Bytes encodeDisconnectRequest(std::uint16_t dstRef, std::uint16_t srcRef, std::uint8_t reason);

// Appends one TSDU as DT TPDUs of at most `maxTpduSize` bytes each (header included), end of
// TSDU marked on the last one only. An empty TSDU is one DT with no data.
void appendTsdu(Bytes &out, const std::uint8_t *data, std::size_t size, std::size_t maxTpduSize);

// Decodes the TPDU of one packet (the bytes after the TPKT header). False when malformed.
bool decodeTpdu(const std::uint8_t *tpdu, std::size_t size, Tpdu &out);

// Splits a byte stream into packets, however the reads cut it. Holds at most one packet.
class PacketReader
{
public:
    // Returns false to stop reading (the connection is being dropped).
    using Handler = std::function<bool(const Tpdu &)>;

    // Hands every complete TPDU in `data` to `handler`. False when the stream is malformed
    // (and from then on) or when the handler stopped it.
    bool feed(const std::uint8_t *data, std::size_t size, const Handler &handler);

    bool failed() const { return m_failed; }
    // True while part of a packet has been read.
    bool midPacket() const { return m_have > 0; }

private:
    std::uint8_t m_header[kTpktHeaderSize] = {};
    Bytes m_packet;
    std::size_t m_have = 0;   // bytes of the current packet read so far, header included
    std::size_t m_length = 0; // the current packet's TPKT length, once the header is read
    bool m_failed = false;
};

} // namespace rfc1006
