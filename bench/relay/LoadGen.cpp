// Load generator of the relay benchmark (plain C++, POSIX sockets, no Qt).
//
// It listens as the sink, connects to the relay as the sender, sends numbered, time-stamped
// NUL-terminated messages of a fixed size and checks what arrives at the sink for loss,
// duplication, reordering, merged or cut frames and changed bytes: every message must arrive
// as it was sent, with the relay's suffix. It prints one line of figures: messages per second
// from the first send to the last receipt, latency percentiles, and check=ok or check=FAIL.
//
// relay_loadgen --relay-port P --sink-port S --size BYTES --count N [--rate MSGS_PER_SEC]
//               [--timeout SECONDS] [--suffix TEXT] [--text plain|euro] [--pid PID]
//               [--clients N] [--held-back CLIENTS:BYTES]
// --rate 0 (default) sends at full speed; a rate paces the sender to measure latency.
// --clients: that many connections send the messages, message n on connection n mod N; each
// connection's messages must arrive in the order it sent them.
// --held-back: no latency run; the memory the relay takes while its flow holds its input
// back. The sink does not read; the sender sends until the relay takes no more, then CLIENTS
// connections each send BYTES bare terminators (empty messages) and close. Prints the relay's
// resident size before and once it is idle again (needs --pid).
// --suffix: the text the relay appends to every message (a filtering relay's ";OK").
// --text euro: one byte 0x80 (the euro sign in Windows-1252) in the middle of every message
// (size 33 or more), as realistic text has now and then.
// --pid: the relay's process; its CPU time (all threads) is read at the first send and when
// 10 %, 90 % and all of the messages have arrived, its resident size at the end: CPU per
// message over the run and over its first and last tenth, so start-up costs are left out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options
{
    int RelayPort = 0;
    int SinkPort = 0;
    int Size = 32;
    long Count = 10000;
    double Rate = 0;
    int TimeoutSec = 30;
    std::string Suffix;
    bool Euro = false;
    long Pid = 0;
    int Clients = 1;
    int HeldClients = 0;
    long HeldBytes = 0;
};

// Header: "S", 9-digit sequence number, blank, 20-digit send time in ns, then the body, then
// NUL. The leading "S" is what a filtering relay lets through.
constexpr int HeaderSize = 31;

// The body: letters and digits, shifted by the sequence number so that no two neighbours are
// alike, and with --text euro the byte 0x80 in its middle.
class TBody
{
public:
    explicit TBody(const Options &O)
        : FSize(std::size_t(O.Size - 1 - HeaderSize))
        , FEuroAt(O.Euro ? FSize / 2 : std::string::npos)
    {
        static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        constexpr std::size_t Letters = sizeof Alphabet - 1;
        for (std::size_t I = 0; I < FSize + Letters; ++I)
            FPattern += Alphabet[I % Letters];
        FLetters = Letters;
    }

    void Write(char *Out, long Seq) const
    {
        std::memcpy(Out, FPattern.data() + std::size_t(Seq) % FLetters, FSize);
        if (FEuroAt != std::string::npos)
            Out[FEuroAt] = '\x80';
    }

    bool Matches(const char *In, long Seq) const
    {
        const char *Expected = FPattern.data() + std::size_t(Seq) % FLetters;
        if (FEuroAt == std::string::npos)
            return std::memcmp(In, Expected, FSize) == 0;
        return std::memcmp(In, Expected, FEuroAt) == 0 && In[FEuroAt] == '\x80'
               && std::memcmp(In + FEuroAt + 1, Expected + FEuroAt + 1, FSize - FEuroAt - 1) == 0;
    }

private:
    std::size_t FSize;
    std::size_t FEuroAt;
    std::size_t FLetters = 0;
    std::string FPattern;
};

bool Digits(const char *Text, std::size_t Size)
{
    return std::all_of(Text, Text + Size, [](char C) { return C >= '0' && C <= '9'; });
}

std::uint64_t NowNs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

[[noreturn]] void Fail(const char *What)
{
    std::fprintf(stderr, "relay_loadgen: %s: %s\n", What, std::strerror(errno));
    std::exit(1);
}

// CPU time of every thread of the process, in ns (0 without a process).
std::uint64_t ProcessCpuNs(long Pid)
{
    if (Pid <= 0)
        return 0;
    const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
    DIR *Dir = opendir(Tasks.c_str());
    if (!Dir)
        return 0;
    std::uint64_t Sum = 0;
    while (const dirent *Entry = readdir(Dir)) {
        if (Entry->d_name[0] == '.')
            continue;
        if (FILE *F = std::fopen((Tasks + "/" + Entry->d_name + "/schedstat").c_str(), "r")) {
            unsigned long long Ns = 0;
            if (std::fscanf(F, "%llu", &Ns) == 1)
                Sum += Ns;
            std::fclose(F);
        }
    }
    closedir(Dir);
    return Sum;
}

// Resident size in KiB (0 without a process).
long ProcessRssKb(long Pid)
{
    if (Pid <= 0)
        return 0;
    FILE *F = std::fopen(("/proc/" + std::to_string(Pid) + "/status").c_str(), "r");
    if (!F)
        return 0;
    char Line[256];
    long Kb = 0;
    while (std::fgets(Line, sizeof Line, F))
        if (std::sscanf(Line, "VmRSS: %ld", &Kb) == 1)
            break;
    std::fclose(F);
    return Kb;
}

void SetNoDelay(int Fd)
{
    int One = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
}

sockaddr_in Loopback(int Port)
{
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(std::uint16_t(Port));
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Addr;
}

int ListenSink(int Port)
{
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    int One = 1;
    setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
    sockaddr_in Addr = Loopback(Port);
    if (bind(Fd, reinterpret_cast<sockaddr *>(&Addr), sizeof Addr) < 0)
        Fail("bind sink");
    if (listen(Fd, 4) < 0)
        Fail("listen sink");
    return Fd;
}

// Retries until the relay listens (our relay listens only once its client reached the sink).
int ConnectRelay(int Port, int TimeoutSec)
{
    const auto Deadline = Clock::now() + std::chrono::seconds(TimeoutSec);
    while (Clock::now() < Deadline) {
        const int Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Addr = Loopback(Port);
        if (connect(Fd, reinterpret_cast<sockaddr *>(&Addr), sizeof Addr) == 0) {
            SetNoDelay(Fd);
            return Fd;
        }
        close(Fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Fail("connect relay");
}

void SendAll(int Fd, const char *Data, std::size_t Size)
{
    while (Size > 0) {
        const ssize_t N = send(Fd, Data, Size, MSG_NOSIGNAL);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            Fail("send");
        }
        Data += N;
        Size -= std::size_t(N);
    }
}

void FormatMessage(char *Buf, int Size, long Seq, const TBody &Body)
{
    char Header[HeaderSize + 1];
    std::snprintf(Header, sizeof Header, "S%09ld %020llu", Seq, static_cast<unsigned long long>(NowNs()));
    std::memcpy(Buf, Header, HeaderSize);
    Body.Write(Buf + HeaderSize, Seq);
    Buf[Size - 1] = '\0';
}

// Message n goes on connection n mod the number of connections.
void Sender(const std::vector<int> &Fds, const Options &O, const TBody &Body, std::atomic<std::uint64_t> &FirstSend,
            std::uint64_t &CpuStart)
{
    const long Clients = long(Fds.size());
    // Full speed: batches of each connection's messages per send call; paced: one message at
    // its due time.
    const long Batch = O.Rate > 0 ? 1 : std::max<long>(1, (64 * 1024) / O.Size / Clients);
    std::vector<char> Buf(std::size_t(Batch) * std::size_t(O.Size), 'x');
    CpuStart = ProcessCpuNs(O.Pid);
    const auto Start = Clock::now();
    FirstSend = NowNs();
    for (long Round = 0; Round * Clients < O.Count; Round += Batch) {
        for (long Client = 0; Client < Clients; ++Client) {
            long N = 0;
            for (long Seq = (Round * Clients) + Client; N < Batch && Seq < O.Count; Seq += Clients, ++N) {
                if (O.Rate > 0) {
                    const auto Due = Start + std::chrono::nanoseconds(std::int64_t(double(Seq) * 1e9 / O.Rate));
                    std::this_thread::sleep_until(Due);
                }
                FormatMessage(Buf.data() + N * O.Size, O.Size, Seq, Body);
            }
            if (N > 0)
                SendAll(Fds[std::size_t(Client)], Buf.data(), std::size_t(N) * std::size_t(O.Size));
        }
    }
}

struct Result
{
    long Frames = 0;
    long Unique = 0;
    long Duplicates = 0;
    long Reordered = 0;
    long Malformed = 0; // merged, cut or foreign frames
    long Changed = 0;   // frames whose bytes differ from what was sent
    std::uint64_t LastReceive = 0;
    std::vector<std::uint64_t> LatencyNs;
    std::uint64_t CpuAt10 = 0;
    std::uint64_t CpuAt90 = 0;
    std::uint64_t CpuEnd = 0;
    long RssKb = 0;
};

void CheckFrame(const char *Frame, std::size_t Len, const Options &O, const TBody &Body, std::vector<bool> &Seen,
                std::vector<long> &LastOfClient, Result &R)
{
    const std::uint64_t Now = NowNs();
    ++R.Frames;
    const std::size_t Expected = std::size_t(O.Size - 1) + O.Suffix.size();
    if (Len != Expected || Frame[0] != 'S' || Frame[10] != ' '
        || std::string(Frame + O.Size - 1, O.Suffix.size()) != O.Suffix) {
        ++R.Malformed;
        return;
    }
    const long Seq = std::strtol(std::string(Frame + 1, 9).c_str(), nullptr, 10);
    const std::uint64_t Sent = std::strtoull(std::string(Frame + 11, 20).c_str(), nullptr, 10);
    if (!Digits(Frame + 1, 9) || Seq < 0 || Seq >= O.Count) {
        ++R.Malformed;
        return;
    }
    if (!Digits(Frame + 11, 20) || !Body.Matches(Frame + HeaderSize, Seq))
        ++R.Changed;
    if (Seen[std::size_t(Seq)]) {
        ++R.Duplicates;
        return;
    }
    Seen[std::size_t(Seq)] = true;
    long &Last = LastOfClient[std::size_t(Seq % O.Clients)];
    if (Seq < Last)
        ++R.Reordered;
    Last = std::max(Last, Seq);
    ++R.Unique;
    R.LatencyNs.push_back(Now - Sent);
    R.LastReceive = Now;
}

void Receiver(int ListenFd, const Options &O, const TBody &Body, Result &R)
{
    pollfd P{ListenFd, POLLIN, 0};
    if (poll(&P, 1, O.TimeoutSec * 1000) <= 0) {
        std::fprintf(stderr, "relay_loadgen: no connection at the sink\n");
        return;
    }
    const int Fd = accept(ListenFd, nullptr, nullptr);
    if (Fd < 0)
        Fail("accept sink");
    SetNoDelay(Fd);
    std::vector<bool> Seen(std::size_t(O.Count), false);
    std::vector<long> LastOfClient(std::size_t(O.Clients), -1);
    std::vector<char> Pending;
    std::vector<char> Buf(256 * 1024);
    R.LatencyNs.reserve(std::size_t(O.Count));
    const long Tenth = O.Count / 10;
    const long NineTenths = O.Count - Tenth;
    while (R.Unique < O.Count) {
        pollfd Q{Fd, POLLIN, 0};
        // Idle for TimeoutSec: the rest is lost.
        if (poll(&Q, 1, O.TimeoutSec * 1000) <= 0)
            break;
        const ssize_t N = recv(Fd, Buf.data(), Buf.size(), 0);
        if (N <= 0)
            break;
        Pending.insert(Pending.end(), Buf.data(), Buf.data() + N);
        std::size_t Start = 0;
        for (std::size_t I = 0; I < Pending.size(); ++I)
            if (Pending[I] == '\0') {
                CheckFrame(Pending.data() + Start, I - Start, O, Body, Seen, LastOfClient, R);
                Start = I + 1;
                if (R.Unique == Tenth && R.CpuAt10 == 0)
                    R.CpuAt10 = ProcessCpuNs(O.Pid);
                if (R.Unique == NineTenths && R.CpuAt90 == 0)
                    R.CpuAt90 = ProcessCpuNs(O.Pid);
            }
        Pending.erase(Pending.begin(), Pending.begin() + long(Start));
    }
    R.CpuEnd = ProcessCpuNs(O.Pid);
    R.RssKb = ProcessRssKb(O.Pid);
    close(Fd);
}

// The relay's CPU time has not grown for a second (or TimeoutSec passed).
void WaitIdle(const Options &O)
{
    const auto Deadline = Clock::now() + std::chrono::seconds(O.TimeoutSec);
    std::uint64_t Last = ProcessCpuNs(O.Pid);
    while (Clock::now() < Deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::uint64_t Now = ProcessCpuNs(O.Pid);
        if (Now - Last < 10'000'000)
            return;
        Last = Now;
    }
}

// See --held-back.
int HeldBack(int ListenFd, const Options &O, const TBody &Body)
{
    pollfd P{ListenFd, POLLIN, 0};
    const int RelayFd = ConnectRelay(O.RelayPort, O.TimeoutSec);
    if (poll(&P, 1, O.TimeoutSec * 1000) <= 0) {
        std::fprintf(stderr, "relay_loadgen: no connection at the sink\n");
        return 1;
    }
    const int SinkFd = accept(ListenFd, nullptr, nullptr);
    // Until the relay has taken nothing for a second: its flow holds its input back.
    std::vector<char> Message(std::size_t(O.Size));
    long Seq = 0;
    auto LastProgress = Clock::now();
    while (Clock::now() - LastProgress < std::chrono::seconds(1)) {
        FormatMessage(Message.data(), O.Size, Seq, Body);
        pollfd W{RelayFd, POLLOUT, 0};
        if (poll(&W, 1, 100) > 0 && send(RelayFd, Message.data(), Message.size(), MSG_NOSIGNAL) > 0) {
            ++Seq;
            LastProgress = Clock::now();
        }
    }
    WaitIdle(O);
    const long Before = ProcessRssKb(O.Pid);
    std::vector<char> Terminators(std::size_t(O.HeldBytes), '\0');
    for (int I = 0; I < O.HeldClients; ++I) {
        const int Fd = ConnectRelay(O.RelayPort, O.TimeoutSec);
        SendAll(Fd, Terminators.data(), Terminators.size());
        close(Fd);
    }
    WaitIdle(O);
    const long After = ProcessRssKb(O.Pid);
    std::printf("held_clients=%d held_bytes=%ld rss_before_mib=%.1f rss_after_mib=%.1f rss_growth_mib=%.1f\n",
                O.HeldClients, O.HeldBytes, double(Before) / 1024.0, double(After) / 1024.0,
                double(After - Before) / 1024.0);
    close(SinkFd);
    close(RelayFd);
    return 0;
}

double Percentile(const std::vector<std::uint64_t> &Sorted, double P)
{
    if (Sorted.empty())
        return 0;
    const std::size_t Index = std::min(Sorted.size() - 1, std::size_t(P / 100.0 * double(Sorted.size())));
    return double(Sorted[Index]) / 1000.0;
}

Options ParseOptions(int argc, char **argv)
{
    Options O;
    for (int I = 1; I + 1 < argc; I += 2) {
        const std::string Key = argv[I];
        const char *Value = argv[I + 1];
        if (Key == "--relay-port")
            O.RelayPort = std::atoi(Value);
        else if (Key == "--sink-port")
            O.SinkPort = std::atoi(Value);
        else if (Key == "--size")
            O.Size = std::atoi(Value);
        else if (Key == "--count")
            O.Count = std::atol(Value);
        else if (Key == "--rate")
            O.Rate = std::atof(Value);
        else if (Key == "--timeout")
            O.TimeoutSec = std::atoi(Value);
        else if (Key == "--suffix")
            O.Suffix = Value;
        else if (Key == "--text" && (std::strcmp(Value, "plain") == 0 || std::strcmp(Value, "euro") == 0))
            O.Euro = std::strcmp(Value, "euro") == 0;
        else if (Key == "--pid")
            O.Pid = std::atol(Value);
        else if (Key == "--clients")
            O.Clients = std::atoi(Value);
        else if (Key == "--held-back" && std::sscanf(Value, "%d:%ld", &O.HeldClients, &O.HeldBytes) == 2)
            continue;
        else {
            std::fprintf(stderr, "relay_loadgen: unknown option %s\n", Key.c_str());
            std::exit(2);
        }
    }
    if (O.RelayPort <= 0 || O.SinkPort <= 0 || O.Size < HeaderSize + 1 + int(O.Euro) || O.Count <= 0
        || O.Count > 999999999 || O.Clients < 1 || O.HeldClients < 0 || O.HeldBytes < 0) {
        std::fprintf(stderr, "usage: relay_loadgen --relay-port P --sink-port S --size BYTES(>=%d, euro >=%d) --count N "
                             "[--rate MSGS_PER_SEC] [--timeout SECONDS] [--suffix TEXT] [--text plain|euro] "
                             "[--pid PID] [--clients N] [--held-back CLIENTS:BYTES]\n",
                     HeaderSize + 1, HeaderSize + 2);
        std::exit(2);
    }
    return O;
}

} // namespace

int main(int argc, char **argv)
{
    const Options O = ParseOptions(argc, argv);
    const int ListenFd = ListenSink(O.SinkPort);
    const TBody Body(O);
    if (O.HeldClients > 0)
        return HeldBack(ListenFd, O, Body);
    Result R;
    std::thread Receive([&] { Receiver(ListenFd, O, Body, R); });
    std::vector<int> RelayFds;
    for (int I = 0; I < O.Clients; ++I)
        RelayFds.push_back(ConnectRelay(O.RelayPort, O.TimeoutSec));
    std::atomic<std::uint64_t> FirstSend{0};
    std::uint64_t CpuStart = 0;
    Sender(RelayFds, O, Body, FirstSend, CpuStart);
    Receive.join();
    for (const int Fd : RelayFds)
        close(Fd);
    close(ListenFd);

    std::sort(R.LatencyNs.begin(), R.LatencyNs.end());
    const double Seconds = R.LastReceive > FirstSend ? double(R.LastReceive - FirstSend) / 1e9 : 0;
    const double PerSec = Seconds > 0 ? double(R.Unique) / Seconds : 0;
    const long Slow = long(R.LatencyNs.end() - std::upper_bound(R.LatencyNs.begin(), R.LatencyNs.end(), 1000000ull));
    // CPU figures only from a process that was there throughout.
    const bool Cpu = O.Pid > 0 && CpuStart > 0 && R.CpuEnd >= CpuStart;
    const auto PerMsgUs = [&](std::uint64_t From, std::uint64_t To, long Messages) {
        return Cpu && To >= From && Messages > 0 ? double(To - From) / 1000.0 / double(Messages) : 0.0;
    };
    const long Tenth = O.Count / 10;
    const bool Clean = R.Unique == O.Count && R.Duplicates == 0 && R.Reordered == 0 && R.Malformed == 0
                       && R.Changed == 0;
    std::printf("size=%d count=%ld rate=%s received=%ld lost=%ld dup=%ld reordered=%ld malformed=%ld changed=%ld "
                "msgs_per_s=%.0f p50_us=%.1f p90_us=%.1f p99_us=%.1f p999_us=%.1f max_us=%.1f over_1ms_pct=%.2f "
                "cpu_us_per_msg=%.2f cpu_first10_us=%.2f cpu_last10_us=%.2f rss_mib=%.1f check=%s\n",
                O.Size, O.Count, O.Rate > 0 ? std::to_string(long(O.Rate)).c_str() : "full", R.Unique,
                O.Count - R.Unique, R.Duplicates, R.Reordered, R.Malformed, R.Changed, PerSec, Percentile(R.LatencyNs, 50),
                Percentile(R.LatencyNs, 90), Percentile(R.LatencyNs, 99), Percentile(R.LatencyNs, 99.9),
                R.LatencyNs.empty() ? 0.0 : double(R.LatencyNs.back()) / 1000.0,
                R.LatencyNs.empty() ? 0.0 : 100.0 * double(Slow) / double(R.LatencyNs.size()),
                PerMsgUs(CpuStart, R.CpuEnd, R.Unique), PerMsgUs(CpuStart, R.CpuAt10, Tenth),
                PerMsgUs(R.CpuAt90, R.CpuEnd, Tenth), double(R.RssKb) / 1024.0, Clean ? "ok" : "FAIL");
    return Clean ? 0 : 3;
}
