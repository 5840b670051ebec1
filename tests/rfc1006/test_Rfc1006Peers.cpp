// The library against hand-driven peers on 127.0.0.1: the exact bytes on the wire, refusals,
// malformed input and peers that stop reading.

#include "RawPeer.h"
#include "rfc1006/Rfc1006Codec.h"
#include "rfc1006/Rfc1006Lib.h"
#include "rfc1006/Rfc1006Testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

using namespace rawpeer;
using std::chrono::steady_clock;

namespace {

Bytes hex(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes dt(const std::string &data, bool endOfTsdu)
{
    Bytes out = hex({0x03, 0x00, 0x00, int(data.size() + 7), 0x02, 0xF0, endOfTsdu ? 0x80 : 0x00});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

uint64_t tsdusReceived(int32_t connection)
{
    uint64_t dataTpdus = 0, tsdus = 0, size = 0, hash = 0;
    EXPECT_EQ(Rfc1006TestReceiveStats(connection, &dataTpdus, &tsdus, &size, &hash), 0);
    return tsdus;
}

// A CR from "CL" to "VT", reference 0x4242, proposing 8192-byte TPDUs.
const Bytes kRequest = hex({0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x42, 0x42, 0x00, 0xC0, 0x01, 0x0D, 0xC1,
                            0x02, 'C', 'L', 0xC2, 0x02, 'V', 'T'});

// A calling number of ours on one side, a listening socket of the test on the other.
struct CalledPeer
{
    int port = 0;
    Socket listener = listenOn(port);
    int32_t number = Rfc1006Open("127.0.0.1", "CL", 2, "VT", 2, port, 3000);
    Socket socket;

    ~CalledPeer() { Rfc1006Close(number); }

    // Connects, answering our CR with `reply` (unless empty); returns Rfc1006Connect's result.
    int32_t connect(const Bytes &reply, Bytes *request = nullptr, bool closeAfterReply = false)
    {
        auto result = std::async(std::launch::async, [this] { return Rfc1006Connect(number); });
        socket = acceptFrom(listener);
        Bytes cr;
        EXPECT_TRUE(readPacket(socket, cr));
        if (request)
            *request = cr;
        if (!reply.empty())
            sendAll(socket, reply);
        if (closeAfterReply)
            socket.close();
        return result.get();
    }
};

// A passive number of ours on its own listener.
struct CallingPeer
{
    int port = freePort();
    int32_t number = Rfc1006OpenServer("127.0.0.1", "VT", 2, "", 0);

    CallingPeer() { EXPECT_EQ(Rfc1006StartServer(port, "127.0.0.1", 16), 0); }
    ~CallingPeer() { Rfc1006Close(number); }

    // A socket that has sent kRequest and read the CC.
    Socket joined(Bytes *confirm = nullptr)
    {
        Socket s = connectTo(port);
        EXPECT_TRUE(sendAll(s, kRequest));
        Bytes cc;
        EXPECT_TRUE(readPacket(s, cc));
        if (confirm)
            *confirm = cc;
        EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(number) == 1; }));
        return s;
    }
};

} // namespace

TEST(Rfc1006Peers, CallerRequestAndNegotiatedTpduSize)
{
    CalledPeer peer;
    Bytes request;
    // A CC that allows 128-byte TPDUs only.
    ASSERT_EQ(peer.connect(hex({0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x00, 0xC0, 0x01, 0x07,
                                0xC1, 0x02, 'C', 'L', 0xC2, 0x02, 'V', 'T'}),
                           &request),
              1);
    ASSERT_EQ(request.size(), 22u);
    const Bytes expected = hex({0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, request[8], request[9], 0x00, 0xC0,
                                0x01, 0x0A, 0xC1, 0x02, 'C', 'L', 0xC2, 0x02, 'V', 'T'});
    EXPECT_EQ(request, expected);
    EXPECT_NE(request[8] << 8 | request[9], 0);  // a source reference of our own
    EXPECT_EQ(Rfc1006GetStatus(peer.number), 1);

    const std::string data(300, 'd');
    EXPECT_EQ(Rfc1006Tx(peer.number, data.data(), 300, -1), 300);
    for (const auto &[length, eot] : {std::pair{132, 0x00}, std::pair{132, 0x00}, std::pair{57, 0x80}}) {
        Bytes packet;
        ASSERT_TRUE(readPacket(peer.socket, packet));
        EXPECT_EQ(packet.size(), std::size_t(length));
        EXPECT_EQ(packet[6], eot);
    }

    // What the peer sends is counted; its DR ends the connection.
    ASSERT_TRUE(sendAll(peer.socket, join({dt("par", false), dt("tial", true)})));
    EXPECT_TRUE(waitFor([&] { return tsdusReceived(peer.number) == 1; }));
    ASSERT_TRUE(sendAll(peer.socket, hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x07, 0x01, 0x00, 0x00})));
    EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(peer.number) == 0; }));
    EXPECT_TRUE(closedByOtherSide(peer.socket));
}

TEST(Rfc1006Peers, ConfirmWithoutTpduSizeMeans128)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x00})), 1);
    const std::string data(200, 'e');
    EXPECT_EQ(Rfc1006Tx(peer.number, data.data(), 200, -1), 200);
    Bytes first, second;
    ASSERT_TRUE(readPacket(peer.socket, first));
    ASSERT_TRUE(readPacket(peer.socket, second));
    EXPECT_EQ(first.size(), 4u + 128u);  // the TPDU size leaves the TPKT header out
    EXPECT_EQ(second.size(), 7u + 75u);
}

TEST(Rfc1006Peers, CallerSeesRefusalsAndBadAnswersAsClosed)
{
    const struct
    {
        const char *name;
        Bytes reply;
        bool closeAfterReply;
    } cases[] = {
        {"DR", hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x01, 0x00, 0x00, 0x00, 0x03}), false},
        {"ER", hex({0x03, 0x00, 0x00, 0x09, 0x04, 0x70, 0x01, 0x00, 0x02}), false},
        {"CC of class 4", hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x40}), false},
        {"DT instead of CC", dt("x", true), false},
        {"wrong version", hex({0x04, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x00}), false},
        {"half a CC, then close", hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0}), true},
        {"close without answer", {}, true},
    };
    for (const auto &c : cases) {
        CalledPeer peer;
        const auto start = steady_clock::now();
        EXPECT_EQ(peer.connect(c.reply, nullptr, c.closeAfterReply), -3) << c.name;
        EXPECT_LT(steady_clock::now() - start, std::chrono::milliseconds(2500)) << c.name;
        EXPECT_EQ(Rfc1006GetStatus(peer.number), 0) << c.name;
    }
}

TEST(Rfc1006Peers, ServerConfirmsAndReassembles)
{
    CallingPeer server;
    Bytes confirm;
    Socket caller = server.joined(&confirm);
    // CC: our reference, C0 = 2048 (the class 0 limit below the proposed 8192), TSAPs echoed.
    ASSERT_EQ(confirm.size(), 22u);
    EXPECT_EQ(confirm, hex({0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x42, 0x42, confirm[8], confirm[9], 0x00, 0xC0, 0x01,
                            0x0B, 0xC1, 0x02, 'C', 'L', 0xC2, 0x02, 'V', 'T'}));
    EXPECT_NE(confirm[8] << 8 | confirm[9], 0);

    // Two packets in one write, then one packet a byte at a time.
    ASSERT_TRUE(sendAll(caller, join({dt("ab", false), dt("cd", true)})));
    EXPECT_TRUE(waitFor([&] { return tsdusReceived(server.number) == 1; }));
    for (std::uint8_t byte : dt("byte by byte", true)) {
        ASSERT_TRUE(sendAll(caller, Bytes{byte}));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waitFor([&] { return tsdusReceived(server.number) == 2; }));
    uint64_t dataTpdus = 0, tsdus = 0, size = 0, hash = 0;
    Rfc1006TestReceiveStats(server.number, &dataTpdus, &tsdus, &size, &hash);
    EXPECT_EQ(dataTpdus, 3u);
    EXPECT_EQ(size, 12u);
}

TEST(Rfc1006Peers, ServerConfirmsDefaultTpduSizeWithoutC0)
{
    CallingPeer server;
    Socket caller = connectTo(server.port);
    ASSERT_TRUE(sendAll(caller, hex({0x03, 0x00, 0x00, 0x0F, 0x0A, 0xE0, 0x00, 0x00, 0x00, 0x09, 0x00, 0xC2, 0x02,
                                     'V', 'T'})));
    Bytes cc;
    ASSERT_TRUE(readPacket(caller, cc));
    EXPECT_EQ(cc, hex({0x03, 0x00, 0x00, 0x12, 0x0D, 0xD0, 0x00, 0x09, cc[8], cc[9], 0x00, 0xC0, 0x01, 0x07, 0xC2,
                       0x02, 'V', 'T'}));
}

TEST(Rfc1006Peers, ServerRefusesAnUnknownCalledTsapWithDisconnect)
{
    CallingPeer server;
    Socket caller = connectTo(server.port);
    ASSERT_TRUE(sendAll(caller, hex({0x03, 0x00, 0x00, 0x0F, 0x0A, 0xE0, 0x00, 0x00, 0x00, 0x09, 0x00, 0xC2, 0x02,
                                     'X', 'X'})));
    Bytes dr;
    ASSERT_TRUE(readPacket(caller, dr));
    EXPECT_EQ(dr, hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x09, 0x00, 0x00, 0x03}));
    EXPECT_TRUE(closedByOtherSide(caller));
    EXPECT_EQ(Rfc1006GetStatus(server.number), 0);
}

TEST(Rfc1006Peers, ServerDropsAMalformedPartnerAndWaitsForTheNext)
{
    const struct
    {
        const char *name;
        bool afterJoin;
        Bytes bytes;
        bool closeAfter;
    } cases[] = {
        {"wrong version", false, hex({0x02, 0x00, 0x00, 0x16, 0x11, 0xE0}), false},
        {"length 0", false, hex({0x03, 0x00, 0x00, 0x00}), false},
        {"length 6", false, hex({0x03, 0x00, 0x00, 0x06, 0x01, 0xE0}), false},
        {"length indicator beyond the packet", false, hex({0x03, 0x00, 0x00, 0x0B, 0x0A, 0xE0, 0, 0, 0, 1, 0}), false},
        {"TSAP parameter overruns", false, hex({0x03, 0x00, 0x00, 0x0E, 0x09, 0xE0, 0, 0, 0, 1, 0, 0xC2, 0x09, 'V'}),
         false},
        {"DT before CR", false, dt("early", true), false},
        {"closes mid-packet", false, Bytes(kRequest.begin(), kRequest.begin() + 9), true},
        {"unknown TPDU code", true, hex({0x03, 0x00, 0x00, 0x07, 0x02, 0x10, 0x00}), false},
        {"second CR", true, kRequest, false},
        {"DT length indicator beyond the packet", true, hex({0x03, 0x00, 0x00, 0x07, 0x09, 0xF0, 0x80}), false},
        {"closes mid-packet after joining", true, Bytes{0x03, 0x00, 0x10}, true},
        {"DR", true, hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x01, 0x00, 0x42, 0x42, 0x00}), false},
    };
    CallingPeer server;
    for (const auto &c : cases) {
        Socket caller = c.afterJoin ? server.joined() : connectTo(server.port);
        ASSERT_TRUE(sendAll(caller, c.bytes)) << c.name;
        if (c.closeAfter)
            caller.close();
        else
            EXPECT_TRUE(closedByOtherSide(caller)) << c.name;
        EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 0; })) << c.name;
        // The number takes a well-behaved partner afterwards.
        Socket next = server.joined();
        next.close();
        EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 0; })) << c.name;
    }
}

TEST(Rfc1006Peers, ListenerTakesAtMostMaxConnectionsPartnersAtATime)
{
    const int port = freePort();
    const int32_t server = Rfc1006OpenServer("127.0.0.1", "VT", 2, "", 0);
    ASSERT_EQ(Rfc1006StartServer(port, "127.0.0.1", 1), 0);
    Socket first = connectTo(port);  // holds the only place even before its CR
    ASSERT_TRUE(first.valid());
    const Socket second = connectTo(port);
    EXPECT_TRUE(closedByOtherSide(second));

    Bytes cc;
    ASSERT_TRUE(sendAll(first, kRequest));
    ASSERT_TRUE(readPacket(first, cc));
    EXPECT_EQ(cc[5], 0xD0);
    first.close();
    EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(server) == 0; }));

    const Socket third = connectTo(port);
    ASSERT_TRUE(sendAll(third, kRequest));
    ASSERT_TRUE(readPacket(third, cc));
    EXPECT_EQ(cc[5], 0xD0);
    Rfc1006Close(server);
}

TEST(Rfc1006Peers, APartnerThatNeverSendsItsRequestIsDropped)
{
    CallingPeer server;
    const Socket silent = connectTo(server.port);
    ASSERT_TRUE(silent.valid());
    EXPECT_TRUE(closedByOtherSide(silent, 20000));  // after 10 s
    EXPECT_EQ(Rfc1006GetStatus(server.number), 0);
}

// Sends 1 MiB TSDUs without waiting until the peer's unread data fills every buffer and one
// stays queued; returns how many were accepted.
int fillUntilQueued(int32_t number)
{
    const std::string chunk(1 << 20, 'f');
    for (int i = 1; i <= 64; ++i) {
        const int32_t result = Rfc1006Tx(number, chunk.data(), int32_t(chunk.size()), 0);
        EXPECT_GE(result, 0);
        if (result == 0)
            return i;
    }
    ADD_FAILURE() << "the peer never stopped taking data";
    return 0;
}

TEST(Rfc1006Peers, StuckSendIsTakenBackAndTheStreamStaysWhole)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x00})), 1);
    int accepted = fillUntilQueued(peer.number);

    const std::string message(1000, 'm');
    for (int32_t timeout : {300, -1}) {  // -1 waits 5 s at most
        const auto start = steady_clock::now();
        EXPECT_EQ(Rfc1006Tx(peer.number, message.data(), int32_t(message.size()), timeout), -1) << timeout;
        EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(10)) << timeout;
        EXPECT_EQ(Rfc1006GetStatus(peer.number), 1) << timeout;
    }

    // The queue is bounded.
    const std::string chunk(1 << 20, 'g');
    int32_t result = 0;
    for (int i = 0; i < 32 && result >= 0; ++i) {
        result = Rfc1006Tx(peer.number, chunk.data(), int32_t(chunk.size()), 0);
        accepted += result >= 0;
    }
    EXPECT_EQ(result, -14);

    // The peer reads again: exactly the accepted TSDUs arrive, each whole.
    int whole = 0;
    rfc1006::PacketReader reader;
    std::uint8_t buffer[65536];
    bool ok = true;
    const auto deadline = steady_clock::now() + std::chrono::seconds(20);
    while (ok && whole < accepted && steady_clock::now() < deadline && readable(peer.socket, 2000)) {
        const ssize_t n = ::recv(peer.socket.fd(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        ok = reader.feed(buffer, std::size_t(n), [&](const rfc1006::Tpdu &t) {
            whole += t.endOfTsdu;
            return true;
        });
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(whole, accepted);
    EXPECT_FALSE(readable(peer.socket, 200));
}

TEST(Rfc1006Peers, PartlySentTsduThatCannotFinishDropsTheConnection)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x00})), 1);
    // More than the system's buffers hold while the peer reads nothing.
    const std::string big(12 << 20, 'b');
    EXPECT_EQ(Rfc1006Tx(peer.number, big.data(), int32_t(big.size()), 300), -1);
    EXPECT_EQ(Rfc1006GetStatus(peer.number), 0);
    EXPECT_TRUE(closedByOtherSide(peer.socket, 20000));
}

namespace {

struct Progress
{
    uint64_t taken = 0, written = 0, acked = 0, queuedBytes = 0;
};

Progress progressOf(int32_t number)
{
    Progress p;
    EXPECT_EQ(Rfc1006TxProgress(number, &p.taken, &p.written, &p.acked, &p.queuedBytes), 0);
    return p;
}

// The data of every whole TSDU the socket delivers until `done` holds or nothing comes for 2 s.
std::vector<std::string> readTsdus(const Socket &socket, const std::function<bool(std::size_t)> &done)
{
    std::vector<std::string> tsdus;
    std::string current;
    rfc1006::PacketReader reader;
    std::uint8_t buffer[65536];
    while (!done(tsdus.size()) && readable(socket, 2000)) {
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reader.feed(buffer, std::size_t(n), [&](const rfc1006::Tpdu &t) {
            current.append(reinterpret_cast<const char *>(t.data), t.dataSize);
            if (t.endOfTsdu)
                tsdus.push_back(std::exchange(current, {}));
            return true;
        });
    }
    return tsdus;
}

const Bytes kConfirm = hex({0x03, 0x00, 0x00, 0x0B, 0x06, 0xD0, 0x01, 0x00, 0x00, 0x07, 0x00});

// The ranges a lost link took, checked to follow each other from `first` on: those TCP held
// (they may have arrived) first, then those the queue held. The last TSDU that may have
// arrived, and the one after the last range.
struct LostRanges
{
    uint64_t mayHaveArrived = 0;
    uint64_t end = 0;
};

LostRanges takeLostRanges(int32_t number, uint64_t first)
{
    LostRanges ranges{first - 1, first};
    uint64_t from = 0, to = 0;
    for (int32_t kind; (kind = Rfc1006TxLost(number, &from, &to)) > 0;) {
        EXPECT_EQ(from, ranges.end);
        EXPECT_TRUE(kind == 1 || ranges.end == first) << "only the first range may have arrived";
        if (kind == 2)
            ranges.mayHaveArrived = to;
        ranges.end = to + 1;
    }
    return ranges;
}

} // namespace

TEST(Rfc1006Peers, EveryTsduTakenIsNumberedAndCountedWhenHandedToTcpAndAcknowledged)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(kConfirm), 1);
    for (const char *text : {"a", "", "ccc"})
        EXPECT_GE(Rfc1006Tx(peer.number, text, int32_t(strlen(text)), 0), 0);
    EXPECT_TRUE(waitFor([&] { return progressOf(peer.number).acked == 3; }));
    EXPECT_EQ(progressOf(peer.number).written, 3u);
    EXPECT_EQ(progressOf(peer.number).taken, 3u);
    EXPECT_EQ(progressOf(peer.number).queuedBytes, 0u);
    EXPECT_EQ(readTsdus(peer.socket, [](std::size_t n) { return n == 3; }),
              (std::vector<std::string>{"a", "", "ccc"}));

    // A peer that stops reading: what the queue holds is counted, and not as sent; what TCP
    // holds is sent, and not acknowledged.
    const int accepted = fillUntilQueued(peer.number);
    const Progress stalled = progressOf(peer.number);
    EXPECT_EQ(stalled.taken, 3u + uint64_t(accepted));
    EXPECT_LT(stalled.written, stalled.taken);
    EXPECT_LT(stalled.acked, stalled.written);
    EXPECT_GT(stalled.queuedBytes, 0u);
    EXPECT_EQ(Rfc1006Drain(peer.number, 0), 0);

    // Refused sends take no number.
    EXPECT_EQ(Rfc1006Tx(peer.number, nullptr, -1, 0), -5);
    EXPECT_EQ(progressOf(peer.number).taken, stalled.taken);
    uint64_t a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(Rfc1006TxProgress(99, &a, &b, &c, &d), -99);
    EXPECT_EQ(Rfc1006TxProgress(peer.number, nullptr, &b, &c, &d), -5);
}

TEST(Rfc1006Peers, DrainWaitsUntilEveryQueuedTsduIsAcknowledged)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(kConfirm), 1);
    const int accepted = fillUntilQueued(peer.number);
    EXPECT_EQ(Rfc1006Drain(peer.number, 50), 0);

    auto reading = std::async(std::launch::async, [&] {
        return readTsdus(peer.socket, [&](std::size_t n) { return n == std::size_t(accepted); }).size();
    });
    EXPECT_EQ(Rfc1006Drain(peer.number, 30000), 1);
    const Progress drained = progressOf(peer.number);
    EXPECT_EQ(drained.acked, drained.taken);
    EXPECT_EQ(drained.queuedBytes, 0u);
    EXPECT_EQ(reading.get(), std::size_t(accepted));
    EXPECT_EQ(Rfc1006Drain(peer.number, 0), 1);
    EXPECT_EQ(Rfc1006Drain(99, 0), -99);
}

TEST(Rfc1006Peers, ALostLinkHandsOutTheTsdusItDiscardedOnce)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(kConfirm), 1);
    fillUntilQueued(peer.number);
    const std::string small = "after the fill";
    ASSERT_EQ(Rfc1006Tx(peer.number, small.data(), int32_t(small.size()), 0), 0);

    // The peer resets: everything its TCP had not acknowledged is gone, but what TCP had been
    // given may have arrived for all the library can tell.
    const linger reset = {1, 0};
    ::setsockopt(peer.socket.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    peer.socket.close();
    ASSERT_TRUE(waitFor([&] { return Rfc1006GetStatus(peer.number) == 0; }));
    const Progress lost = progressOf(peer.number);
    const LostRanges ranges = takeLostRanges(peer.number, lost.acked + 1);
    EXPECT_EQ(ranges.mayHaveArrived, lost.written);
    EXPECT_EQ(ranges.end, lost.taken + 1);
    EXPECT_EQ(lost.queuedBytes, 0u);
    uint64_t first = 0, last = 0;
    EXPECT_EQ(Rfc1006TxLost(peer.number, &first, &last), 0);
    EXPECT_EQ(Rfc1006TxWithdraw(peer.number, lost.taken), -3);

    // The next partner continues the count; a link lost with nothing queued hands out nothing.
    ASSERT_EQ(peer.connect(kConfirm), 1);
    ASSERT_EQ(Rfc1006Tx(peer.number, small.data(), int32_t(small.size()), 2000), int32_t(small.size()));
    EXPECT_EQ(progressOf(peer.number).taken, lost.taken + 1);
    EXPECT_EQ(progressOf(peer.number).written, lost.taken + 1);
    EXPECT_EQ(Rfc1006TxWithdraw(peer.number, lost.taken + 1), 1);
    EXPECT_TRUE(waitFor([&] { return progressOf(peer.number).acked == lost.taken + 1; }));
    peer.socket.close();
    ASSERT_TRUE(waitFor([&] { return Rfc1006GetStatus(peer.number) == 0; }));
    EXPECT_EQ(Rfc1006TxLost(peer.number, &first, &last), 0);
}

TEST(Rfc1006Peers, AWithdrawnTsduLeavesTheQueueAndTheStreamWhole)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(kConfirm), 1);
    const int accepted = fillUntilQueued(peer.number);
    for (const char *text : {"first", "second", "third"})
        ASSERT_EQ(Rfc1006Tx(peer.number, text, int32_t(strlen(text)), 0), 0);
    const uint64_t second = progressOf(peer.number).taken - 1;
    EXPECT_EQ(Rfc1006TxWithdraw(peer.number, second), 0);
    EXPECT_EQ(Rfc1006TxWithdraw(peer.number, second), -3);
    EXPECT_EQ(Rfc1006TxWithdraw(peer.number, 1), 1);
    EXPECT_EQ(Rfc1006GetStatus(peer.number), 1);

    const std::vector<std::string> got =
        readTsdus(peer.socket, [&](std::size_t n) { return n == std::size_t(accepted) + 2; });
    ASSERT_EQ(got.size(), std::size_t(accepted) + 2);
    EXPECT_EQ(got[got.size() - 2], "first");
    EXPECT_EQ(got.back(), "third");
    EXPECT_EQ(Rfc1006Drain(peer.number, 5000), 1);
    EXPECT_EQ(progressOf(peer.number).acked, second + 1);
}

TEST(Rfc1006Peers, ADisconnectEndsTheLinkAndHandsOutWhatItDiscarded)
{
    CalledPeer peer;
    ASSERT_EQ(peer.connect(kConfirm), 1);
    const int accepted = fillUntilQueued(peer.number);
    EXPECT_EQ(Rfc1006Disconnect(peer.number), 0);
    EXPECT_EQ(Rfc1006GetStatus(peer.number), 0);
    const Progress ended = progressOf(peer.number);
    EXPECT_EQ(ended.queuedBytes, 0u);

    // Every TSDU not acknowledged is handed out, in order: first those TCP held (they may still
    // arrive), then those the queue held.
    const LostRanges ranges = takeLostRanges(peer.number, ended.acked + 1);
    EXPECT_EQ(ranges.end, ended.taken + 1);

    // TCP closes after what it held: that arrives, whole, and nothing of the queue after it.
    const std::vector<std::string> got = readTsdus(peer.socket, [](std::size_t) { return false; });
    EXPECT_EQ(got.size(), std::size_t(ranges.mayHaveArrived));
    EXPECT_GT(ranges.mayHaveArrived, ended.acked);
    EXPECT_LT(got.size(), std::size_t(accepted));
    EXPECT_EQ(Rfc1006Disconnect(peer.number), 0);
    EXPECT_EQ(Rfc1006Disconnect(99), -99);
}
