// The library against itself on 127.0.0.1: a calling connection to our own server.

#include "RawPeer.h"
#include "rfc1006/Rfc1006Lib.h"
#include "rfc1006/Rfc1006Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace rawpeer;
using std::chrono::steady_clock;

namespace {

struct Stats
{
    uint64_t dataTpdus = 0, tsdus = 0, lastSize = 0, lastHash = 0;
};

Stats stats(int32_t connection)
{
    Stats s;
    EXPECT_EQ(Rfc1006TestReceiveStats(connection, &s.dataTpdus, &s.tsdus, &s.lastSize, &s.lastHash), 0);
    return s;
}

uint64_t hashOf(const std::string &data)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : data)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

int32_t openServer(const char *local, const char *remote)
{
    return Rfc1006OpenServer("127.0.0.1", local, int32_t(strlen(local)), remote, int32_t(strlen(remote)));
}

int32_t openClient(int port, const char *local, const char *remote, int32_t timeoutMs = 3000)
{
    return Rfc1006Open("127.0.0.1", local, int32_t(strlen(local)), remote, int32_t(strlen(remote)), port,
                       timeoutMs);
}

int32_t send(int32_t connection, const std::string &data, int32_t timeoutMs = -1)
{
    return Rfc1006Tx(connection, data.data(), int32_t(data.size()), timeoutMs);
}

// Waits until the connection has received `count` TSDUs in all.
bool tsdusArrived(int32_t connection, uint64_t count)
{
    return waitFor([&] { return stats(connection).tsdus >= count; });
}

// A passive number on its own listener at a fresh port.
struct Server
{
    int port = freePort();
    int32_t number;

    Server(const char *local = "VT", const char *remote = "CL") : number(openServer(local, remote))
    {
        EXPECT_GE(number, 0);
        EXPECT_EQ(Rfc1006StartServer(port, "127.0.0.1", 16), 0);
    }
    ~Server() { Rfc1006Close(number); }
};

} // namespace

TEST(Rfc1006Loopback, ClientConnectsSendsAndCloses)
{
    Server server;
    EXPECT_EQ(Rfc1006GetStatus(server.number), 0);

    const int32_t client = openClient(server.port, "CL", "VT");
    ASSERT_GE(client, 0);
    EXPECT_EQ(Rfc1006GetStatus(client), 0);
    EXPECT_EQ(Rfc1006SetKeepAlive(client, 1000, 5000), 0);
    ASSERT_EQ(Rfc1006Connect(client), 1);
    EXPECT_EQ(Rfc1006GetStatus(client), 1);
    EXPECT_EQ(Rfc1006Connect(client), -21);
    ASSERT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 1; }));

    EXPECT_EQ(send(client, "hello"), 5);
    ASSERT_TRUE(tsdusArrived(server.number, 1));
    EXPECT_EQ(stats(server.number).lastSize, 5u);
    EXPECT_EQ(stats(server.number).lastHash, hashOf("hello"));

    // 5000 bytes cross as five 1024-byte TPDUs and arrive as one TSDU.
    std::string big(5000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 131 + 7);
    EXPECT_GE(send(client, big, 0), 0);
    ASSERT_TRUE(tsdusArrived(server.number, 2));
    Stats s = stats(server.number);
    EXPECT_EQ(s.lastSize, 5000u);
    EXPECT_EQ(s.lastHash, hashOf(big));
    EXPECT_EQ(s.dataTpdus, 1u + 5u);

    // UTF-8 text and an empty TSDU, with each kind of time-out.
    const std::string text = "Grüße, 東京 ✓";
    EXPECT_EQ(send(client, text, 500), int32_t(text.size()));
    ASSERT_TRUE(tsdusArrived(server.number, 3));
    EXPECT_EQ(stats(server.number).lastHash, hashOf(text));
    EXPECT_EQ(Rfc1006Tx(client, nullptr, 0, -1), 0);
    ASSERT_TRUE(tsdusArrived(server.number, 4));
    EXPECT_EQ(stats(server.number).lastSize, 0u);

    // The passive side sends too.
    EXPECT_EQ(send(server.number, "reply"), 5);
    ASSERT_TRUE(tsdusArrived(client, 1));
    EXPECT_EQ(stats(client).lastHash, hashOf("reply"));

    EXPECT_EQ(Rfc1006Close(client), 0);
    EXPECT_EQ(Rfc1006GetStatus(client), -99);
    EXPECT_EQ(Rfc1006Close(client), -99);
    EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 0; }));
}

TEST(Rfc1006Loopback, StatusAfterThePartnerLeaves)
{
    Server server;
    // The passive number takes the next partner after one has left.
    for (int round = 0; round < 2; ++round) {
        const int32_t client = openClient(server.port, "CL", "VT");
        ASSERT_EQ(Rfc1006Connect(client), 1) << "round " << round;
        ASSERT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 1; })) << "round " << round;
        Rfc1006Close(client);
        EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 0; })) << "round " << round;
        EXPECT_EQ(send(server.number, "late"), -3);
    }

    // When the passive side goes, the caller sees its connection lost and can connect again.
    const int32_t client = openClient(server.port, "CL", "VT");
    ASSERT_EQ(Rfc1006Connect(client), 1);
    ASSERT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 1; }));
    Rfc1006Close(server.number);
    server.number = openServer("VT", "CL");
    EXPECT_EQ(Rfc1006StartServer(server.port, "127.0.0.1", 16), -10);
    EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(client) == 0; }));
    EXPECT_EQ(send(client, "lost"), -3);
    EXPECT_EQ(Rfc1006Connect(client), 1);
    EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(server.number) == 1; }));
    Rfc1006Close(client);
}

TEST(Rfc1006Loopback, PartnerIsJoinedByTsaps)
{
    Server server("VT", "CL");
    const int32_t anyCaller = openServer("Any", "");
    ASSERT_GE(anyCaller, 0);
    EXPECT_EQ(Rfc1006StartServer(server.port, "127.0.0.1", 16), -10);

    const struct
    {
        const char *local, *remote;
        int32_t result;
    } cases[] = {
        {"CL", "XX", -3},  // no such called TSAP
        {"XX", "VT", -3},  // the passive number expects calling TSAP "CL"
        {"", "VT", -3},
        {"whoever", "Any", 1},  // an empty remote TSAP accepts any caller
    };
    for (const auto &c : cases) {
        const int32_t client = openClient(server.port, c.local, c.remote);
        EXPECT_EQ(Rfc1006Connect(client), c.result) << c.local << " -> " << c.remote;
        Rfc1006Close(client);
    }

    // A matching number that already has its partner refuses the next caller.
    const int32_t first = openClient(server.port, "CL", "VT");
    const int32_t second = openClient(server.port, "CL", "VT");
    EXPECT_EQ(Rfc1006Connect(first), 1);
    EXPECT_EQ(Rfc1006Connect(second), -3);
    EXPECT_EQ(Rfc1006GetStatus(first), 1);
    Rfc1006Close(first);
    Rfc1006Close(second);
    Rfc1006Close(anyCaller);
}

TEST(Rfc1006Loopback, EachPortHasItsOwnListener)
{
    Server a("A", "");
    Server b("B", "");
    // Port of a, TSAP of b: b's number is served by b's listener only.
    const int32_t crossed = openClient(a.port, "CL", "B");
    EXPECT_EQ(Rfc1006Connect(crossed), -3);
    const int32_t toB = openClient(b.port, "CL", "B");
    EXPECT_EQ(Rfc1006Connect(toB), 1);
    EXPECT_TRUE(waitFor([&] { return Rfc1006GetStatus(b.number) == 1; }));
    EXPECT_EQ(Rfc1006GetStatus(a.number), 0);
    Rfc1006Close(crossed);
    Rfc1006Close(toB);

    // A port that something else holds cannot listen.
    int heldPort = 0;
    const Socket held = listenOn(heldPort);
    const int32_t blocked = openServer("C", "");
    EXPECT_EQ(Rfc1006StartServer(heldPort, "127.0.0.1", 16), -11);
    EXPECT_EQ(Rfc1006StartServer(freePort(), "not an address", 16), -11);
    Rfc1006Close(blocked);
}

TEST(Rfc1006Loopback, GivesOut256NumbersThenRefuses)
{
    std::vector<int32_t> numbers;
    for (int i = 0; i < 256; ++i) {
        const int32_t n = i % 2 ? openServer("S", "") : openClient(102, "C", "S");
        ASSERT_GE(n, 0) << i;
        ASSERT_LE(n, 255);
        numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(openClient(102, "C", "S"), -2);
    EXPECT_EQ(openServer("S", ""), -2);

    // A number given back is given out again.
    EXPECT_EQ(Rfc1006Close(numbers[17]), 0);
    EXPECT_EQ(openClient(102, "C", "S"), numbers[17]);
    for (int32_t n : numbers)
        EXPECT_EQ(Rfc1006Close(n), 0);
}

TEST(Rfc1006Loopback, InvalidNumbersAndArguments)
{
    for (int32_t n : {-1, 256, 1000, 17}) {
        EXPECT_EQ(Rfc1006GetStatus(n), -99) << n;
        EXPECT_EQ(Rfc1006Connect(n), -99) << n;
        EXPECT_EQ(Rfc1006SetKeepAlive(n, 1000, 5000), -99) << n;
        EXPECT_EQ(Rfc1006Tx(n, "x", 1, 0), -99) << n;
        EXPECT_EQ(Rfc1006Close(n), -99) << n;
    }
    const std::string tooLong(65, 'T');
    EXPECT_EQ(Rfc1006Open(nullptr, "A", 1, "B", 1, 102, 1000), -5);
    EXPECT_EQ(Rfc1006Open("127.0.0.1", "A", 1, "B", 1, 0, 1000), -5);
    EXPECT_EQ(Rfc1006Open("127.0.0.1", "A", 1, "B", 1, 65536, 1000), -5);
    EXPECT_EQ(Rfc1006Open("127.0.0.1", "A", -1, "B", 1, 102, 1000), -5);
    EXPECT_EQ(Rfc1006Open("127.0.0.1", nullptr, 3, "B", 1, 102, 1000), -5);
    EXPECT_EQ(Rfc1006Open("127.0.0.1", tooLong.data(), 65, "B", 1, 102, 1000), -5);
    EXPECT_EQ(Rfc1006OpenServer("127.0.0.1", "A", 1, tooLong.data(), 65), -5);
    EXPECT_EQ(Rfc1006StartServer(0, "127.0.0.1", 16), -5);

    // A number that is not connected: nothing to send on; a passive number cannot connect.
    const int32_t client = openClient(102, "C", "S");
    const int32_t server = openServer("S", "");
    EXPECT_EQ(Rfc1006Tx(client, "x", 1, 0), -3);
    EXPECT_EQ(Rfc1006Tx(client, nullptr, 1, 0), -5);
    EXPECT_EQ(Rfc1006Tx(client, "x", -1, 0), -5);
    EXPECT_EQ(Rfc1006Connect(server), -5);
    EXPECT_EQ(Rfc1006GetStatus(server), 0);
    Rfc1006Close(client);
    Rfc1006Close(server);
}

TEST(Rfc1006Loopback, ConnectToAClosedPortFailsAtOnce)
{
    const int32_t client = openClient(freePort(), "CL", "VT", 3000);
    const auto start = steady_clock::now();
    EXPECT_EQ(Rfc1006Connect(client), -7);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Rfc1006GetStatus(client), 0);
    Rfc1006Close(client);
}

TEST(Rfc1006Loopback, ConnectToAPeerThatNeverConfirmsTimesOut)
{
    int port = 0;
    const Socket listener = listenOn(port);  // TCP is accepted by the system; nobody answers the CR
    const int32_t client = openClient(port, "CL", "VT", 300);
    const auto start = steady_clock::now();
    EXPECT_EQ(Rfc1006Connect(client), -1);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Rfc1006GetStatus(client), 0);
    // The time-out closed the TCP connection.
    const Socket accepted = acceptFrom(listener);
    ASSERT_TRUE(accepted.valid());
    EXPECT_TRUE(closedByOtherSide(accepted));
    Rfc1006Close(client);
}
