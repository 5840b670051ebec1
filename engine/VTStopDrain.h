#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>

class QObject;

// What a drainable's next step waits for.
struct TVTDrainWait
{
    // Polled for Events; -1: nothing to poll.
    int Descriptor = -1;
    short Events = 0;
    // The next step is due after this long at the latest (a queue with no descriptor of its
    // own is looked at again); -1: only once the descriptor is ready.
    int MaxWaitMs = -1;
};

// Output a task holds for a peer and sends by itself while the event loop runs (a socket
// writer, a library's send queue, replies still awaited). At stop it is sent without the event
// loop, together with the output of every task that stops at the same time (TVTStopDrain).
// Registered under its owner from construction to destruction, at a cost that does not grow
// with the number registered (a server may hold thousands); the GUI thread's only.
class TVTDrainable
{
public:
    TVTDrainable(const TVTDrainable &) = delete;
    TVTDrainable &operator=(const TVTDrainable &) = delete;

    // The task whose stop sends it.
    const QObject *DrainOwner() const { return FDrainOwner; }

    // True while something is left that could still be sent.
    virtual bool DrainPending() const = 0;
    // Sends what it can without waiting. It only writes (or reads replies off its own
    // connection): it hands no message on, runs no script and stops no task; what a failure
    // starts waits for the event loop.
    virtual void DrainStep() = 0;
    virtual TVTDrainWait DrainWait() const = 0;
    // Its own limit within a stop's bound, counted from the stop's start.
    virtual int DrainBoundMs() const;

protected:
    explicit TVTDrainable(const QObject *AOwner);
    virtual ~TVTDrainable();

private:
    const QObject *FDrainOwner;
};

// One stop of one or more tasks. The constructor sends the output of every drainable the
// tasks own, all of it together, until all is sent or BoundMs has passed: one poll on all
// their descriptors at once, so a stop takes at most the bound whatever the number of tasks
// and connections. It looks only at the drainables of the tasks it stops, never at those of
// the others. While the scope lives, the tasks' own drains (in their Stop or destructor)
// keep to the same deadline, so what is left is named at once instead of waited for again.
//
// Waiting never runs the event loop: a stop may run inside a handler or a script hook, where
// a nested event loop would deliver messages, run timers and free objects under its caller.
class TVTStopDrain
{
public:
    // A bound of its own, apart from a task's TimeOutSecs (how old an awaited reply may grow),
    // which a script may set to 0.
    static constexpr int BoundMs = 3000;

    explicit TVTStopDrain(const QList<QObject *> &AOwners);
    ~TVTStopDrain();
    TVTStopDrain(const TVTStopDrain &) = delete;
    TVTStopDrain &operator=(const TVTStopDrain &) = delete;

    // The deadline of a drain limited to ABoundMs: counted from the start of the stop under
    // way and never past its end; counted from now outside a stop.
    static QDeadlineTimer Deadline(int ABoundMs = BoundMs);
    // Sends what ADrainables hold, together, until nothing is pending or the deadline passes
    // (each one's own bound counted as Deadline does); true when nothing is left pending.
    static bool Drain(const QList<TVTDrainable *> &ADrainables, QDeadlineTimer ADeadline);
    // The drainables that stops have looked at so far: what stopping costs beyond sending,
    // read by benchmarks and tests.
    static quint64 Visits();

private:
    QElapsedTimer FStarted;
    QDeadlineTimer FDeadline;
    TVTStopDrain *FOuter;
};
