/*
 * Tests the RFC 1006 codec in both directions. The encoders must produce exact TPKT/COTP bytes.
 * PacketReader must turn any chunking of a stream back into the same TPDUs, reject malformed
 * packets for good and stop when its handler says so. The read helper feeds a stream in fixed-size
 * pieces and copies each delivered TPDU into a Received record for later comparison.
 */
#include "rfc1006/Rfc1006Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rfc1006;

namespace {

// Lets a packet be written as a mix of hex values and characters. Each value is cut to its low
// byte.
Bytes hex(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Encodes one whole TSDU with appendTsdu, split into DT TPDUs of at most maxTpduSize COTP bytes
// each; the 4-byte TPKT header comes on top.
Bytes tsdu(const std::string &text, std::size_t maxTpduSize)
{
    Bytes out;
    appendTsdu(out, reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), maxTpduSize);
    return out;
}

// Holds the Tpdu fields by value. The payload is copied into a string, so the record keeps it
// after the handler returns.
struct Received
{
    TpduKind kind;
    std::string calling;
    std::string called;
    std::uint8_t sizeCode;
    std::uint16_t dstRef;
    std::uint16_t srcRef;
    std::uint8_t reason;
    bool endOfTsdu;
    std::string data;
};

// Feeds `stream` in pieces of `step` bytes; returns what came out and whether the reader accepted it.
std::pair<bool, std::vector<Received>> read(const Bytes &stream, std::size_t step)
{
    PacketReader reader;
    std::vector<Received> out;
    bool ok = true;
    // The loop ends at the first refused feed. ok then tells whether the whole stream was
    // accepted, and out holds what came before any refusal.
    for (std::size_t pos = 0; pos < stream.size() && ok; pos += step) {
        const std::size_t n = std::min(step, stream.size() - pos);
        ok = reader.feed(stream.data() + pos, n, [&](const Tpdu &t) {
            out.push_back(Received{t.kind, t.callingTsap, t.calledTsap, t.sizeCode, t.dstRef, t.srcRef, t.reason,
                                   t.endOfTsdu, std::string(reinterpret_cast<const char *>(t.data), t.dataSize)});
            return true;
        });
    }
    return {ok, out};
}

} // namespace

TEST(Rfc1006Codec, ConnectionRequestBytes)
{
    // Length 0x16 = 22 is 4 TPKT bytes plus the length indicator 0x11 = 17 plus the 17 bytes it
    // counts. Those are CR code and references (6), size parameter C0 (3), calling TSAP C1 (4) and
    // called TSAP C2 (4). The first string is the calling TSAP.
    EXPECT_EQ(encodeConnectionRequest(0x0105, 10, "VT", "CL"),
              hex({0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x01, 0x05, 0x00, 0xC0, 0x01, 0x0A, 0xC1, 0x02,
                   'V', 'T', 0xC2, 0x02, 'C', 'L'}));
    // Empty TSAPs are left out.
    EXPECT_EQ(encodeConnectionRequest(0x0100, 10, "", ""),
              hex({0x03, 0x00, 0x00, 0x0E, 0x09, 0xE0, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x01, 0x0A}));
    // Only C1 is dropped for the empty calling TSAP, and the called bytes are copied as given.
    // 0x13 = 19 = 4 + 1 + 14.
    EXPECT_EQ(encodeConnectionRequest(0x0100, 7, "", "\x01\x02\x03"),
              hex({0x03, 0x00, 0x00, 0x13, 0x0E, 0xE0, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x01, 0x07, 0xC2, 0x03,
                   0x01, 0x02, 0x03}));
}

TEST(Rfc1006Codec, ConnectionConfirmBytes)
{
    // The first reference fills the destination field (12 34) and the second the source field (01
    // 01).
    EXPECT_EQ(encodeConnectionConfirm(0x1234, 0x0101, 11, "Vantrel", "CL"),
              hex({0x03, 0x00, 0x00, 0x1B, 0x16, 0xD0, 0x12, 0x34, 0x01, 0x01, 0x00, 0xC0, 0x01, 0x0B, 0xC1, 0x07,
                   'V', 'a', 'n', 't', 'r', 'e', 'l', 0xC2, 0x02, 'C', 'L'}));
}

TEST(Rfc1006Codec, DisconnectRequestBytes)
{
    // The bytes are destination reference, source reference, then the reason as the last byte,
    // with 0x0B = 11 = 4 + 1 + 6.
    EXPECT_EQ(encodeDisconnectRequest(0x0102, 0, kReasonAddressUnknown),
              hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x01, 0x02, 0x00, 0x00, 0x03}));
}

TEST(Rfc1006Codec, DataBytesWithEndOfTsdu)
{
    // A DT has 7 header bytes: TPKT, length indicator 2, code F0, then 0x80, the end-of-TSDU bit.
    EXPECT_EQ(tsdu("abc", 1024), hex({0x03, 0x00, 0x00, 0x0A, 0x02, 0xF0, 0x80, 'a', 'b', 'c'}));
    // An empty TSDU still yields one DT with end-of-TSDU, so the boundary reaches the peer.
    EXPECT_EQ(tsdu("", 1024), hex({0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80}));
}

TEST(Rfc1006Codec, LongTsduIsSegmentedWithEndOfTsduOnTheLastOnly)
{
    // 128-byte TPDUs carry 125 data bytes: 300 bytes are 125 + 125 + 50.
    std::string text(300, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(i * 7);
    const Bytes out = tsdu(text, 128);
    // Three TPDUs with 7 header bytes each make 300 + 21 = 321.
    ASSERT_EQ(out.size(), 300u + 3 * 7);
    const std::size_t starts[] = {0, 132, 264};
    const std::size_t lengths[] = {132, 132, 57};
    for (int i = 0; i < 3; ++i) {
        const std::size_t s = starts[i];
        EXPECT_EQ(Bytes(out.begin() + s, out.begin() + s + 7),
                  hex({0x03, 0x00, 0x00, static_cast<int>(lengths[i]), 0x02, 0xF0, i == 2 ? 0x80 : 0x00}))
            << "TPDU " << i;
    }
    // An exact multiple of the data size needs no empty trailer.
    EXPECT_EQ(tsdu(std::string(250, 'x'), 128).size(), 250u + 2 * 7);

    // With the whole stream in one feed, each DT is still delivered on its own, and joining them
    // restores the text.
    const auto [ok, received] = read(out, out.size());
    ASSERT_TRUE(ok);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].data + received[1].data + received[2].data, text);
    EXPECT_FALSE(received[0].endOfTsdu);
    EXPECT_FALSE(received[1].endOfTsdu);
    EXPECT_TRUE(received[2].endOfTsdu);
}

TEST(Rfc1006Codec, ReadsConnectionTpdusBack)
{
    Bytes stream = encodeConnectionRequest(0x0107, 10, "CL", "Vantrel");
    const Bytes cc = encodeConnectionConfirm(0x0107, 0x0200, 9, "CL", "Vantrel");
    const Bytes dr = encodeDisconnectRequest(0x0200, 0x0107, 0);
    stream.insert(stream.end(), cc.begin(), cc.end());
    stream.insert(stream.end(), dr.begin(), dr.end());
    const auto [ok, received] = read(stream, stream.size());
    ASSERT_TRUE(ok);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].kind, TpduKind::ConnectionRequest);
    EXPECT_EQ(received[0].calling, "CL");
    EXPECT_EQ(received[0].called, "Vantrel");
    EXPECT_EQ(received[0].sizeCode, 10);
    EXPECT_EQ(received[0].srcRef, 0x0107);
    EXPECT_EQ(received[1].kind, TpduKind::ConnectionConfirm);
    EXPECT_EQ(received[1].dstRef, 0x0107);
    EXPECT_EQ(received[1].srcRef, 0x0200);
    EXPECT_EQ(received[1].sizeCode, 9);
    EXPECT_EQ(received[2].kind, TpduKind::DisconnectRequest);
    EXPECT_EQ(received[2].reason, 0);
}

TEST(Rfc1006Codec, AnySplitOfTheStreamGivesTheSameTpdus)
{
    // Headers split over reads, and several packets in one read.
    Bytes stream = encodeConnectionRequest(0x0101, 10, "A", "B");
    // 2003 bytes at 1021 data bytes per TPDU give two DTs, 1021 + 982. With the CR, the reader
    // yields three TPDUs.
    const Bytes data = tsdu(std::string(2000, 'z') + "end", 1024);
    stream.insert(stream.end(), data.begin(), data.end());
    const auto [wholeOk, whole] = read(stream, stream.size());
    ASSERT_TRUE(wholeOk);
    ASSERT_EQ(whole.size(), 3u);
    // Step 1 separates every header byte, while 1000 cuts packets mid-way and puts a boundary
    // inside one read.
    for (std::size_t step : {1u, 2u, 3u, 5u, 7u, 1000u}) {
        const auto [ok, pieces] = read(stream, step);
        ASSERT_TRUE(ok) << "step " << step;
        ASSERT_EQ(pieces.size(), whole.size()) << "step " << step;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(pieces[i].kind, whole[i].kind);
            EXPECT_EQ(pieces[i].data, whole[i].data);
            EXPECT_EQ(pieces[i].endOfTsdu, whole[i].endOfTsdu);
        }
    }
}

TEST(Rfc1006Codec, AcceptsWhatTheStandardAllows)
{
    // The reader must accept and deliver each of these: an unknown CR parameter (C6) is skipped,
    // an empty called TSAP (C2 00) is allowed, and ER and DR may carry parameters.
    const struct
    {
        const char *name;
        Bytes packet;
    } cases[] = {
        {"unknown parameter in a CR", hex({0x03, 0x00, 0x00, 0x13, 0x0E, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC6,
                                           0x01, 0x01, 0xC0, 0x01, 0x0D, 0xC2, 0x00})},
        {"CR without parameters", hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00})},
        {"ER", hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0x70, 0x00, 0x01, 0x02, 0xC1, 0x00})},
        {"DR with a parameter", hex({0x03, 0x00, 0x00, 0x0E, 0x09, 0x80, 0x00, 0x01, 0x00, 0x02, 0x80, 0xE0, 0x01,
                                     0x00})},
    };
    for (const auto &c : cases) {
        const auto [ok, received] = read(c.packet, c.packet.size());
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(received.size(), 1u) << c.name;
    }
    // The largest packet the length field allows.
    Bytes big = tsdu(std::string(kMaxPacketSize - 7, 'q'), kMaxPacketSize);
    // A TSDU of kMaxPacketSize - 7 bytes fills exactly one packet of the largest length, with no
    // split.
    ASSERT_EQ(big.size(), kMaxPacketSize);
    // In 4096-byte pieces, the reader must gather that packet over many feeds.
    const auto [ok, received] = read(big, 4096);
    ASSERT_TRUE(ok);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data.size(), kMaxPacketSize - 7);
}

TEST(Rfc1006Codec, RejectsMalformedPackets)
{
    // Each case breaks one rule: TPKT version 3; a length of 0 to 6, too short for a DT; a length
    // indicator that is zero or overruns the packet; an unknown or non-class-0 code; a DT whose
    // code has low bits or whose header is longer; a fixed part or parameter that overruns; or a
    // size parameter that is not one byte or whose code is 6 or 14.
    const struct
    {
        const char *name;
        Bytes packet;
    } cases[] = {
        {"version 2", hex({0x02, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80})},
        {"version 0", hex({0x00, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x80})},
        {"length 0", hex({0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80})},
        {"length 1", hex({0x03, 0x00, 0x00, 0x01, 0x02, 0xF0, 0x80})},
        {"length 3", hex({0x03, 0x00, 0x00, 0x03, 0x02, 0xF0, 0x80})},
        {"length 4", hex({0x03, 0x00, 0x00, 0x04, 0x02, 0xF0, 0x80})},
        {"length 5", hex({0x03, 0x00, 0x00, 0x05, 0x02, 0xF0, 0x80})},
        {"length 6", hex({0x03, 0x00, 0x00, 0x06, 0x02, 0xF0, 0x80})},
        {"length indicator 0", hex({0x03, 0x00, 0x00, 0x07, 0x00, 0xF0, 0x80})},
        {"length indicator beyond the packet", hex({0x03, 0x00, 0x00, 0x07, 0x03, 0xF0, 0x80})},
        {"length indicator 255", hex({0x03, 0x00, 0x00, 0x07, 0xFF, 0xF0, 0x80})},
        {"AK, not class 0", hex({0x03, 0x00, 0x00, 0x07, 0x02, 0x60, 0x00})},
        {"unknown code 0x00", hex({0x03, 0x00, 0x00, 0x07, 0x02, 0x00, 0x00})},
        {"DT code with low bits", hex({0x03, 0x00, 0x00, 0x07, 0x02, 0xF1, 0x80})},
        {"DT with a longer header", hex({0x03, 0x00, 0x00, 0x08, 0x03, 0xF0, 0x80, 0x00})},
        {"CR fixed part cut", hex({0x03, 0x00, 0x00, 0x0A, 0x05, 0xE0, 0x00, 0x00, 0x00, 0x01})},
        {"CR parameter overruns", hex({0x03, 0x00, 0x00, 0x10, 0x0B, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC1,
                                       0x09, 'a', 'b', 'c'})},
        {"CR parameter header cut", hex({0x03, 0x00, 0x00, 0x0C, 0x07, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                                         0xC1})},
        {"CR TPDU size of two bytes", hex({0x03, 0x00, 0x00, 0x0F, 0x0A, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC0,
                                           0x02, 0x0A, 0x00})},
        {"CR TPDU size 64", hex({0x03, 0x00, 0x00, 0x0E, 0x09, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00, 0xC0, 0x01,
                                 0x06})},
        {"CC TPDU size 16384", hex({0x03, 0x00, 0x00, 0x0E, 0x09, 0xD0, 0x00, 0x01, 0x00, 0x01, 0x00, 0xC0, 0x01,
                                    0x0E})},
        {"DR fixed part cut", hex({0x03, 0x00, 0x00, 0x0A, 0x05, 0x80, 0x00, 0x01, 0x00, 0x02})},
        {"DR parameter overruns", hex({0x03, 0x00, 0x00, 0x0D, 0x08, 0x80, 0x00, 0x01, 0x00, 0x02, 0x00, 0xE0,
                                       0x05})},
        {"ER fixed part cut", hex({0x03, 0x00, 0x00, 0x08, 0x03, 0x70, 0x00, 0x01})},
    };
    for (const auto &c : cases) {
        // Each case is fed whole and then byte by byte, so each check must also fire when the bad
        // byte arrives alone in a later feed.
        for (std::size_t step : {c.packet.size(), std::size_t{1}}) {
            PacketReader reader;
            int delivered = 0;
            bool ok = true;
            for (std::size_t pos = 0; pos < c.packet.size() && ok; pos += step)
                ok = reader.feed(c.packet.data() + pos, std::min(step, c.packet.size() - pos), [&](const Tpdu &) {
                    ++delivered;
                    return true;
                });
            EXPECT_FALSE(ok) << c.name << ", step " << step;
            EXPECT_TRUE(reader.failed()) << c.name;
            EXPECT_EQ(delivered, 0) << c.name;
            // Once failed, the reader takes nothing more.
            const Bytes valid = tsdu("x", 1024);
            EXPECT_FALSE(reader.feed(valid.data(), valid.size(), [&](const Tpdu &) {
                ++delivered;
                return true;
            })) << c.name;
            EXPECT_EQ(delivered, 0) << c.name;
        }
    }
}

TEST(Rfc1006Codec, ReportsAPartialPacket)
{
    const Bytes packet = tsdu("hello", 1024);
    PacketReader reader;
    int delivered = 0;
    const auto count = [&](const Tpdu &) {
        ++delivered;
        return true;
    };
    // midPacket is true from a packet's first byte until its last arrives: here after 2 header
    // bytes and after all but the final byte.
    EXPECT_FALSE(reader.midPacket());
    ASSERT_TRUE(reader.feed(packet.data(), 2, count));
    EXPECT_TRUE(reader.midPacket());
    ASSERT_TRUE(reader.feed(packet.data() + 2, packet.size() - 3, count));
    EXPECT_TRUE(reader.midPacket());
    EXPECT_EQ(delivered, 0);
    ASSERT_TRUE(reader.feed(packet.data() + packet.size() - 1, 1, count));
    EXPECT_FALSE(reader.midPacket());
    EXPECT_EQ(delivered, 1);
}

TEST(Rfc1006Codec, HandlerStopsTheReading)
{
    Bytes stream = tsdu("one", 1024);
    const Bytes second = tsdu("two", 1024);
    stream.insert(stream.end(), second.begin(), second.end());
    PacketReader reader;
    int delivered = 0;
    // The handler returns false on the first TPDU, so feed returns false and the second packet,
    // already in the same buffer, is never delivered.
    EXPECT_FALSE(reader.feed(stream.data(), stream.size(), [&](const Tpdu &) {
        ++delivered;
        return false;
    }));
    EXPECT_EQ(delivered, 1);
}
