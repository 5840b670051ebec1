/*
 * Encodes and decodes the TPKT-framed class 0 TPDUs of the library. The connection and disconnect
 * encoders start a packet with a zeroed TPKT header and length indicator, append the fixed header
 * and parameters, then let finishPacket fill both lengths in from the final size. appendTsdu
 * writes its DT packets whole. decodeTpdu checks the length indicator and each kind's fixed
 * header, and decodeParams walks the code, length, value parameters behind it. PacketReader
 * gathers the 4-byte header and then the body across any number of feed calls, decoding and
 * delivering each packet as it completes.
 */
#include "Rfc1006Codec.h"

#include <algorithm>
#include <cstring>

namespace rfc1006 {

namespace {

constexpr std::uint8_t kCodeCR = 0xE0;
constexpr std::uint8_t kCodeCC = 0xD0;
constexpr std::uint8_t kCodeDR = 0x80;
constexpr std::uint8_t kCodeDT = 0xF0;
constexpr std::uint8_t kCodeER = 0x70;
constexpr std::uint8_t kEndOfTsdu = 0x80;

constexpr std::uint8_t kParamTpduSize = 0xC0;
constexpr std::uint8_t kParamCallingTsap = 0xC1;
constexpr std::uint8_t kParamCalledTsap = 0xC2;

constexpr std::uint8_t kClass0 = 0x00;

// Big-endian; only the low 16 bits of value are written.
void putU16(Bytes &out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint16_t getU16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Starts a packet; finishPacket fills in the TPKT length and the length indicator.
Bytes startPacket()
{
    return Bytes{kTpktVersion, 0, 0, 0, 0};
}

// Worked example: a CR without TSAPs is 14 bytes (header 4, LI 1, code, two references, class,
// three-byte size parameter). That gives a TPKT length of 14 and an LI of 9, the count of bytes
// after the LI.
void finishPacket(Bytes &packet, std::size_t headerEnd)
{
    packet[2] = static_cast<std::uint8_t>(packet.size() >> 8);
    packet[3] = static_cast<std::uint8_t>(packet.size());
    packet[kTpktHeaderSize] = static_cast<std::uint8_t>(headerEnd - kTpktHeaderSize - 1);
}

// Empty values are left out entirely, so the peer sees no such parameter.
void putParam(Bytes &out, std::uint8_t code, std::string_view value)
{
    if (value.empty())
        return;
    out.push_back(code);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

Bytes encodeConnection(std::uint8_t code, std::uint16_t dstRef, std::uint16_t srcRef, std::uint8_t sizeCode,
                       std::string_view callingTsap, std::string_view calledTsap)
{
    Bytes out = startPacket();
    out.push_back(code);
    putU16(out, dstRef);
    putU16(out, srcRef);
    out.push_back(kClass0);
    out.insert(out.end(), {kParamTpduSize, 1, sizeCode});
    putParam(out, kParamCallingTsap, callingTsap);
    putParam(out, kParamCalledTsap, calledTsap);
    finishPacket(out, out.size());
    return out;
}

// Checks the parameter list of a CR, CC, DR or ER and picks out what we use.
bool decodeParams(const std::uint8_t *p, const std::uint8_t *end, Tpdu &out)
{
    // Each parameter is a code, a length byte and that many bytes; one that runs past the header's
    // end makes the whole TPDU malformed.
    while (p < end) {
        if (end - p < 2)
            return false;
        const std::uint8_t code = p[0];
        const std::size_t length = p[1];
        p += 2;
        if (length > static_cast<std::size_t>(end - p))
            return false;
        // Parameters of DR and ER are only checked for shape; their contents are not kept.
        if (out.kind == TpduKind::ConnectionRequest || out.kind == TpduKind::ConnectionConfirm) {
            switch (code) {
            case kParamTpduSize:
                // The size code must be one byte within 7..13, that is 128 to 8192 bytes.
                if (length != 1 || p[0] < kMinSizeCode || p[0] > kMaxSizeCode)
                    return false;
                out.sizeCode = p[0];
                break;
            case kParamCallingTsap:
                out.callingTsap.assign(reinterpret_cast<const char *>(p), length);
                break;
            case kParamCalledTsap:
                out.calledTsap.assign(reinterpret_cast<const char *>(p), length);
                break;
            default:
                break;  // other parameters are allowed and mean nothing to class 0
            }
        }
        p += length;
    }
    return true;
}

} // namespace

Bytes encodeConnectionRequest(std::uint16_t srcRef, std::uint8_t sizeCode, std::string_view callingTsap,
                              std::string_view calledTsap)
{
    return encodeConnection(kCodeCR, 0, srcRef, sizeCode, callingTsap, calledTsap);
}

Bytes encodeConnectionConfirm(std::uint16_t dstRef, std::uint16_t srcRef, std::uint8_t sizeCode,
                              std::string_view callingTsap, std::string_view calledTsap)
{
    return encodeConnection(kCodeCC, dstRef, srcRef, sizeCode, callingTsap, calledTsap);
}

Bytes encodeDisconnectRequest(std::uint16_t dstRef, std::uint16_t srcRef, std::uint8_t reason)
{
    Bytes out = startPacket();
    out.push_back(kCodeDR);
    putU16(out, dstRef);
    putU16(out, srcRef);
    out.push_back(reason);
    finishPacket(out, out.size());
    return out;
}

void appendTsdu(Bytes &out, const std::uint8_t *data, std::size_t size, std::size_t maxTpduSize)
{
    // Data per packet is the TPDU size, capped at what a TPKT allows, less the 3-byte DT header.
    // Example: 2500 bytes at 1024 give packets carrying 1021, 1021 and 458 bytes, and only the
    // last is marked end of TSDU.
    const std::size_t chunk =
        std::min(maxTpduSize, kMaxPacketSize - kTpktHeaderSize) - kDataHeaderSize;
    std::size_t offset = 0;
    // A do-while, so an empty TSDU still yields one 7-byte packet marked end of TSDU.
    do {
        const std::size_t n = std::min(chunk, size - offset);
        const bool last = offset + n == size;
        const std::size_t packetSize = kTpktHeaderSize + kDataHeaderSize + n;
        out.insert(out.end(), {kTpktVersion, 0});
        putU16(out, packetSize);
        // LI 2, the DT code, then the end-of-TSDU flag byte.
        out.insert(out.end(), {2, kCodeDT, static_cast<std::uint8_t>(last ? kEndOfTsdu : 0)});
        if (n > 0)
            out.insert(out.end(), data + offset, data + offset + n);
        offset += n;
    } while (offset < size);
}

bool decodeTpdu(const std::uint8_t *tpdu, std::size_t size, Tpdu &out)
{
    // The LI counts the header bytes after itself and must fit within size; an LI of 0 or 255 is
    // refused.
    if (size < 2)
        return false;
    const std::size_t li = tpdu[0];
    if (li < 1 || li == 255 || li + 1 > size)
        return false;
    const std::uint8_t code = tpdu[1];
    const std::uint8_t *paramsEnd = tpdu + li + 1;
    // Reset so that fields of an earlier TPDU never carry over into this one.
    out = Tpdu{};
    switch (code & 0xF0) {
    case kCodeCR:
    case kCodeCC:
        // The low nibble is the credit, always 0 in class 0; it carries no meaning here.
        if (li < 6)
            return false;
        out.kind = (code & 0xF0) == kCodeCR ? TpduKind::ConnectionRequest : TpduKind::ConnectionConfirm;
        out.dstRef = getU16(tpdu + 2);
        out.srcRef = getU16(tpdu + 4);
        out.classOption = tpdu[6];
        return decodeParams(tpdu + 7, paramsEnd, out);
    case kCodeDT:
        // DT must carry exactly its code and LI 2; the rest of the packet is user data, which may
        // be empty.
        if (code != kCodeDT || li != 2)
            return false;
        out.kind = TpduKind::Data;
        out.endOfTsdu = (tpdu[2] & kEndOfTsdu) != 0;
        out.data = tpdu + 3;
        out.dataSize = size - 3;
        return true;
    case kCodeDR:
        // DR and ER must carry their exact code, with no low-nibble bits.
        if (code != kCodeDR || li < 6)
            return false;
        out.kind = TpduKind::DisconnectRequest;
        out.dstRef = getU16(tpdu + 2);
        out.srcRef = getU16(tpdu + 4);
        out.reason = tpdu[6];
        return decodeParams(tpdu + 7, paramsEnd, out);
    case kCodeER:
        if (code != kCodeER || li < 4)
            return false;
        out.kind = TpduKind::Error;
        out.dstRef = getU16(tpdu + 2);
        out.reason = tpdu[4];
        return decodeParams(tpdu + 5, paramsEnd, out);
    default:
        return false;
    }
}

bool PacketReader::feed(const std::uint8_t *data, std::size_t size, const Handler &handler)
{
    std::size_t pos = 0;
    while (!m_failed && pos < size) {
        // Header bytes are gathered first, possibly over several calls. If only 2 bytes arrive,
        // the loop stops and the next call adds the other 2.
        if (m_have < kTpktHeaderSize) {
            const std::size_t n = std::min(kTpktHeaderSize - m_have, size - pos);
            std::memcpy(m_header + m_have, data + pos, n);
            m_have += n;
            pos += n;
            if (m_have < kTpktHeaderSize)
                break;
            m_length = getU16(m_header + 2);
            // A TPKT shorter than 7 bytes cannot hold an LI and a code. The 16-bit length caps the
            // body buffer at 65531 bytes.
            if (m_header[0] != kTpktVersion || m_length < kMinPacketSize) {
                m_failed = true;
                break;
            }
            m_packet.resize(m_length - kTpktHeaderSize);
        }
        const std::size_t n = std::min(m_length - m_have, size - pos);
        // Body bytes go at their offset after the header, m_have - 4.
        std::memcpy(m_packet.data() + (m_have - kTpktHeaderSize), data + pos, n);
        m_have += n;
        pos += n;
        if (m_have < m_length)
            break;
        // Reset before decoding, so the next packet starts fresh whatever the handler does.
        m_have = 0;
        Tpdu tpdu;
        if (!decodeTpdu(m_packet.data(), m_packet.size(), tpdu)) {
            m_failed = true;
            break;
        }
        // A handler that stops reading is not a stream fault, so m_failed stays unset.
        if (!handler(tpdu))
            return false;
    }
    // Once failed, every later call skips the loop and returns false at once.
    return !m_failed;
}

} // namespace rfc1006
