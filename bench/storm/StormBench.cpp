// What one client that connects and resets costs the relay while many others stay connected.
//
// bench_storm [idle clients (10000)] [cycles (2000)] [burst (100)]
//
// A flow "TCP server -> TCP client" runs headless; a child process holds the idle connections
// to its server (so that both ends fit the descriptor limit). A thread then storms the server:
// it connects a burst of clients at once and resets them all, and again once the relay has
// seen them go, while the relay runs its event loop. Prints the wall time and the relay
// thread's CPU time per client, and how many writers stops looked at meanwhile.

#include "engine/VTDataFlow.h"
#include "engine/VTFlowFile.h"
#include "engine/VTFlowTable.h"
#include "engine/VTStopDrain.h"
#include "engine/interfaces/VTIntSocket.h"
#include "engine/interfaces/VTInterfaceTasks.h"
#include "script/Library.h"
#include "script/libs/RtlLibraries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every task script loads these libraries; empty ones stand in.
class TEmptyLibrary : public scr::Library
{
public:
    explicit TEmptyLibrary(QString AName) : FName(std::move(AName)) {}
    void init(scr::Scripter &) override {}
    QString libraryName() const override { return FName; }

private:
    QString FName;
};

int ConnectTo(int APort)
{
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address = {};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(quint16(APort));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd >= 0 && ::connect(Fd, reinterpret_cast<sockaddr *>(&Address), sizeof Address) == 0)
        return Fd;
    if (Fd >= 0)
        ::close(Fd);
    return -1;
}

// The child: reads the port, opens AIdle connections, says how many it got and holds them
// until the parent closes the pipe.
[[noreturn]] void HoldIdle(int AIn, int AOut, int AIdle)
{
    int Port = 0;
    if (::read(AIn, &Port, sizeof Port) != sizeof Port)
        ::_exit(1);
    std::vector<int> Fds;
    for (int I = 0; I < AIdle; ++I) {
        const int Fd = ConnectTo(Port);
        if (Fd < 0)
            break;
        Fds.push_back(Fd);
    }
    const int Opened = int(Fds.size());
    (void)!::write(AOut, &Opened, sizeof Opened);
    char Byte;
    while (::read(AIn, &Byte, 1) > 0) {
    }
    ::_exit(0);
}

double ThreadCpuUs()
{
    timespec Now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e6 + double(Now.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    const int Idle = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int Cycles = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int Burst = std::max(argc > 3 ? std::atoi(argv[3]) : 100, 1);
    int ToChild[2], FromChild[2];
    if (::pipe(ToChild) != 0 || ::pipe(FromChild) != 0)
        return 1;
    const pid_t Child = ::fork();
    if (Child == 0) {
        ::close(ToChild[1]);
        ::close(FromChild[0]);
        HoldIdle(ToChild[0], FromChild[1], Idle);
    }
    ::close(ToChild[0]);
    ::close(FromChild[1]);

    QCoreApplication Application(argc, argv);
    rtl::registerRuntimeLibraries();
    for (const QString &Name : {QStringLiteral("OrvLib"), QStringLiteral("OrvWin")})
        scr::registerLibrary(Name, [Name] { return std::make_unique<TEmptyLibrary>(Name); });
    RegisterInterfaceTaskClasses();

    QTcpServer Sink;
    Sink.listen(QHostAddress::LocalHost, 0);
    QTemporaryDir Dir;
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    const auto Add = [&Table](int Id, int Category, int Type, const QString &Params) {
        const int Row = Table.AppendRecord();
        Table.SetInteger(Row, FieldTaskId, Id);
        Table.SetInteger(Row, FieldTaskCategory, Category);
        Table.SetInteger(Row, FieldTaskType, Type);
        Table.SetString(Row, FieldParams, Params);
    };
    Add(1, vtcInboundInterface, vitSocketServer, QStringLiteral("Port=0\r\nMessageEnd=#0"));
    Add(2, vtcOutboundInterface, vitSocketClient,
        QStringLiteral("Address=127.0.0.1\r\nHost=\r\nPort=%1\r\nMessageEnd=#0").arg(Sink.serverPort()));
    const QString File = Dir.filePath(QStringLiteral("Storm.xml"));
    SaveFlowTable(Table, File);

    TVTDataFlow Flow;
    std::atomic<int> Ended = 0;
    Flow.OnTaskEvent = [&Ended](TCustomTask *, TVTTaskEventType Type, const QString &) {
        if (Type == etClientDisconnected)
            ++Ended;
    };
    if (!Flow.Load(QStringLiteral("Storm"), File) || !Flow.Start())
        return 1;
    const auto RunUntil = [](const std::function<bool()> &ACondition) {
        QElapsedTimer Waited;
        Waited.start();
        while (!ACondition()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (Waited.elapsed() > 600000)
                return false;
        }
        return true;
    };
    if (!RunUntil([&] { return Flow.FlowState() == tsActive; }))
        return 1;
    auto *Server = qobject_cast<TServerSocketInterface *>(Flow.Tasks().first());
    const int Port = Server->ListeningPort();
    (void)!::write(ToChild[1], &Port, sizeof Port);
    // The relay accepts while the child connects.
    int Opened = -1;
    const auto ChildDone = [&] {
        pollfd Readable = {FromChild[0], POLLIN, 0};
        return ::poll(&Readable, 1, 0) > 0;
    };
    if (!RunUntil(ChildDone) || ::read(FromChild[0], &Opened, sizeof Opened) != sizeof Opened)
        return 1;
    if (!RunUntil([&] { return Server->ConnectionCount() == Opened; }))
        return 1;

    // The relay runs its event loop as the program does, waiting whenever it has nothing to do.
    QEventLoop Loop;
    const quint64 VisitsBefore = TVTStopDrain::Visits();
    const double CpuBefore = ThreadCpuUs();
    QElapsedTimer Wall;
    Wall.start();
    std::atomic<bool> Failed = false;
    std::unique_ptr<QThread> Storm(QThread::create([&] {
        std::vector<int> Fds;
        for (int Done = 0; Done < Cycles && !Failed;) {
            const int Count = std::min(Burst, Cycles - Done);
            for (int I = 0; I < Count; ++I) {
                const int Fd = ConnectTo(Port);
                if (Fd < 0) {
                    Failed = true;
                    break;
                }
                Fds.push_back(Fd);
            }
            for (const int Fd : Fds) {
                const linger Reset = {1, 0};
                ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
                ::close(Fd);
            }
            Done += int(Fds.size());
            Fds.clear();
            while (!Failed && Ended.load() < Done)
                QThread::usleep(20);
        }
        QMetaObject::invokeMethod(&Loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    Storm->start();
    Loop.exec();
    const double WallUs = double(Wall.nsecsElapsed()) / 1e3;
    const double CpuUs = ThreadCpuUs() - CpuBefore;
    Storm->wait();

    std::printf("idle=%d cycles=%d burst=%d wall_us_per_cycle=%.1f relay_cpu_us_per_cycle=%.1f visits=%llu%s\n",
                Opened, Cycles, Burst, WallUs / Cycles, CpuUs / Cycles,
                static_cast<unsigned long long>(TVTStopDrain::Visits() - VisitsBefore), Failed ? " FAILED" : "");
    Flow.OnTaskEvent = nullptr;
    Flow.Stop();
    ::close(ToChild[1]);
    ::waitpid(Child, nullptr, 0);
    return Failed ? 1 : 0;
}
