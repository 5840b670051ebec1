// The application's log over a long run: 200,000 entries with file logging on, all stamped
// on one day so they go to one daily file. Prints the cost per entry of the first and of the
// last 10,000 entries (wall clock and CPU time) and their ratios; the daily file is only
// appended to, so the cost should stay flat ("growing" above a CPU-time ratio of 1.5).
//
// A second part logs as a relayed message does, with the log's own clock: two task events and
// one flow event per message, and prints the CPU time per message and per entry. It prints
// figures and fails no test.
//
// bench_log [entries [runs]]

#include "engine/VTAppLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long DefaultEntries = 200000;
constexpr int DefaultRuns = 3;
constexpr long Block = 10000;
constexpr double GrowingRatio = 1.5;

struct BlockCost
{
    double MeanUs = 0;
    double MedianUs = 0;
    double CpuUs = 0;
};

struct RunResult
{
    BlockCost First;
    BlockCost Last;
    double TotalS = 0;
    long long FileBytes = 0;
};

// This thread's CPU time: unlike the wall clock it leaves out the waits for a core, so other
// load on the machine does not read as a cost of the log.
double ThreadCpuUs()
{
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return double(T.tv_sec) * 1e6 + double(T.tv_nsec) / 1e3;
}

BlockCost Summarise(std::vector<double> Us, double CpuUs)
{
    BlockCost C;
    double Sum = 0;
    for (double U : Us)
        Sum += U;
    C.MeanUs = Sum / double(Us.size());
    std::nth_element(Us.begin(), Us.begin() + long(Us.size() / 2), Us.end());
    C.MedianUs = Us[Us.size() / 2];
    C.CpuUs = CpuUs / double(Us.size());
    return C;
}

long CountLines(const QString &FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return -1;
    long Lines = 0;
    while (!File.atEnd())
        Lines += File.read(1 << 20).count('\n');
    return Lines;
}

// One run in a fresh folder; nothing when the daily file does not hold every entry.
std::optional<RunResult> RunOnce(long Entries)
{
    QTemporaryDir Work;
    if (!Work.isValid()) {
        std::fprintf(stderr, "bench_log: cannot create a temporary folder\n");
        return std::nullopt;
    }
    // The log folder is "Log" beside the program file named here.
    TVTAppLog Log(Work.filePath(QStringLiteral("bench_log")));
    Log.SetLogToFile(true);

    // A fixed day, one millisecond per entry: every entry lands in the same daily file, even
    // when the run crosses midnight.
    const QDateTime DayStart(QDate(2026, 3, 2), QTime(8, 0));
    long Stamp = 0;
    Log.SetClock([&] { return DayStart.addMSecs(Stamp); });
    const QString Name = QStringLiteral("  TCP server (port 5000)");
    const QString Text = QStringLiteral("message %1 received from 127.0.0.1:40123, 256 bytes, passed on");

    std::vector<double> FirstUs, LastUs;
    FirstUs.reserve(Block);
    LastUs.reserve(Block);
    double FirstCpuUs = 0, LastCpuUs = 0, BlockCpuStart = 0;
    const auto RunStart = Clock::now();
    for (long I = 0; I < Entries; ++I) {
        if (I == 0 || I == Entries - Block)
            BlockCpuStart = ThreadCpuUs();
        Stamp = I;
        const QString Msg = Text.arg(I);
        const auto T0 = Clock::now();
        Log.NewLogEntry(nullptr, Log.Now(), Name, Msg);
        const double Us = std::chrono::duration<double, std::micro>(Clock::now() - T0).count();
        if (I < Block)
            FirstUs.push_back(Us);
        else if (I >= Entries - Block)
            LastUs.push_back(Us);
        if (I == Block - 1)
            FirstCpuUs = ThreadCpuUs() - BlockCpuStart;
        else if (I == Entries - 1)
            LastCpuUs = ThreadCpuUs() - BlockCpuStart;
    }
    RunResult R;
    R.TotalS = std::chrono::duration<double>(Clock::now() - RunStart).count();
    Log.CloseLog();

    const QString FileName = QDir(Log.LogDirectory()).filePath(QStringLiteral("260302.log"));
    const long Lines = CountLines(FileName);
    // The section line and one line per entry: anything else means the entries timed were not
    // all written.
    if (Lines != Entries + 1) {
        std::fprintf(stderr, "bench_log: the daily file holds %ld lines, expected %ld\n", Lines, Entries + 1);
        return std::nullopt;
    }
    R.FileBytes = QFile(FileName).size();
    R.First = Summarise(std::move(FirstUs), FirstCpuUs);
    R.Last = Summarise(std::move(LastUs), LastCpuUs);
    return R;
}

// The best of several runs, figure by figure: noise only ever adds time.
BlockCost Best(const BlockCost &A, const BlockCost &B)
{
    return {std::min(A.MeanUs, B.MeanUs), std::min(A.MedianUs, B.MedianUs), std::min(A.CpuUs, B.CpuUs)};
}

double Ratio(double A, double B)
{
    return B > 0 ? A / B : 0.0;
}

// Entries of the relay's kind: per message a task's "message received", another task's
// "message sent" and the flow's "message completed", stamped by the log's own clock. The
// daily file is written when the log is closed, as it would be at the program's end.
std::optional<double> RunMessages(long Messages)
{
    QTemporaryDir Work;
    if (!Work.isValid())
        return std::nullopt;
    TVTAppLog Log(Work.filePath(QStringLiteral("bench_log")));
    Log.SetLogToFile(true);
    QObject Server, Client, Flow;
    const QString ServerName = QStringLiteral("TCP/IP server (5000)");
    const QString ClientName = QStringLiteral("TCP/IP client (127.0.0.1:6000)");
    const QString FlowName = QStringLiteral("Plant A");
    const QString Received = QStringLiteral("message received");
    const QString Sent = QStringLiteral("message sent");
    const QString Completed = QStringLiteral("message completed");
    const double CpuStart = ThreadCpuUs();
    for (long I = 0; I < Messages; ++I) {
        const QString Id = QString::number(I);
        Log.LogTaskEvent(&Server, ServerName, Received, QStringLiteral("127.0.0.1:40123, id: ") + Id);
        Log.LogTaskEvent(&Client, ClientName, Sent, QStringLiteral("id: ") + Id);
        Log.LogFlowEvent(&Flow, FlowName, Completed, QStringLiteral(", id: ") + Id);
    }
    Log.CloseLog();
    const double CpuUs = (ThreadCpuUs() - CpuStart) / double(Messages);
    long Lines = 0;
    const QDir Dir(Log.LogDirectory());
    for (const QString &Name : Dir.entryList({QStringLiteral("*.log")}, QDir::Files))
        Lines += CountLines(Dir.filePath(Name)) - 1;
    if (Lines != 3 * Messages) {
        std::fprintf(stderr, "bench_log: the daily files hold %ld entries, expected %ld\n", Lines, 3 * Messages);
        return std::nullopt;
    }
    return CpuUs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication Application(argc, argv);
    const long Entries = argc > 1 ? std::max(2 * Block, std::atol(argv[1])) : DefaultEntries;
    const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : DefaultRuns;

    std::optional<RunResult> Total;
    for (int Run = 0; Run < Runs; ++Run) {
        const std::optional<RunResult> R = RunOnce(Entries);
        if (!R)
            return 1;
        std::printf("run %d: %ld entries in %.2f s, daily file %lld bytes; cpu us per entry first %.2f, last %.2f\n",
                    Run + 1, Entries, R->TotalS, R->FileBytes, R->First.CpuUs, R->Last.CpuUs);
        if (!Total)
            Total = R;
        else {
            Total->First = Best(Total->First, R->First);
            Total->Last = Best(Total->Last, R->Last);
        }
    }
    const BlockCost &First = Total->First;
    const BlockCost &Last = Total->Last;
    const double CpuRatio = Ratio(Last.CpuUs, First.CpuUs);
    // The verdict takes the CPU time: a cost that grows with the file shows there, while the
    // wall-clock figures also carry the waits for a core on a busy machine.
    const bool Growing = CpuRatio > GrowingRatio;
    std::printf("cost per entry, us (best of %d)  %12s %12s %12s\n", Runs, "wall mean", "wall median", "cpu mean");
    std::printf("first %-26ld %12.2f %12.2f %12.2f\n", Block, First.MeanUs, First.MedianUs, First.CpuUs);
    std::printf("last %-27ld %12.2f %12.2f %12.2f\n", Block, Last.MeanUs, Last.MedianUs, Last.CpuUs);
    std::printf("ratio last/first                 %12.2f %12.2f %12.2f\n", Ratio(Last.MeanUs, First.MeanUs),
                Ratio(Last.MedianUs, First.MedianUs), CpuRatio);
    std::printf("%s (cpu ratio %.2f, growing above %.1f)\n", Growing ? "growing" : "flat", CpuRatio, GrowingRatio);

    const long Messages = Entries / 3;
    std::optional<double> BestUs;
    for (int Run = 0; Run < Runs; ++Run) {
        const std::optional<double> Us = RunMessages(Messages);
        if (!Us)
            return 1;
        BestUs = BestUs ? std::min(*BestUs, *Us) : *Us;
    }
    std::printf("relay entries, own clock (best of %d): cpu us per message %.2f, per entry %.2f\n", Runs, *BestUs,
                *BestUs / 3);
    return 0;
}
