#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (a service manager's stop, Ctrl+C in a terminal) end the program as
// closing its window does: the event loop quits, and the window and the application object
// shut down as usual (flow stopped, old logs deleted, "application closed" logged, Recent.log
// saved). The signal handler itself only writes the signal's number to a socket pair; the
// event loop reads it. One object at a time; its destructor restores the default handlers.
class TVTShutdownSignals : public QObject
{
    Q_OBJECT

public:
    TVTShutdownSignals();
    ~TVTShutdownSignals() override;

signals:
    // Emitted on the event loop, just before it is told to quit.
    void Received(int ASignal);

private:
    void SocketReadable();

    QSocketNotifier *FNotifier = nullptr;
};
