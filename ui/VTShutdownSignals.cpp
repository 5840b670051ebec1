#include "ui/VTShutdownSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT};

// [0] written by the handler, [1] read by the event loop.
int SignalSockets[2] = {-1, -1};

void signalHandler(int ASignal)
{
    const int SavedErrno = errno;
    const char Number = char(ASignal);
    [[maybe_unused]] const ssize_t Written = ::write(SignalSockets[0], &Number, 1);
    errno = SavedErrno;
}

void setHandler(void (*AHandler)(int))
{
    struct sigaction Action = {};
    Action.sa_handler = AHandler;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (const int Signal : HandledSignals)
        ::sigaction(Signal, &Action, nullptr);
}

} // namespace

TVTShutdownSignals::TVTShutdownSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalSockets) != 0)
        return; // the signals keep their default action
    FNotifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TVTShutdownSignals::SocketReadable);
    setHandler(signalHandler);
}

TVTShutdownSignals::~TVTShutdownSignals()
{
    if (!FNotifier)
        return;
    setHandler(SIG_DFL);
    delete FNotifier;
    for (int &Socket : SignalSockets) {
        ::close(Socket);
        Socket = -1;
    }
}

void TVTShutdownSignals::SocketReadable()
{
    char Number = 0;
    if (::read(SignalSockets[1], &Number, 1) != 1)
        return;
    emit Received(int(Number));
    // exit, not quit: quit asks the windows to close, and the window would ask the user first.
    QCoreApplication::exit(0);
}
