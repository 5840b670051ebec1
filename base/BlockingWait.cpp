/*
 * Keeps the watcher in a function-local static, so it exists on first use from any caller; Sleep
 * polls a deadline and calls the watcher after each slice.
 */
#include "base/BlockingWait.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace BlockingWait {

namespace {

std::function<void()> &watcher()
{
    static std::function<void()> Watcher;
    return Watcher;
}

} // namespace

void SetWatcher(std::function<void()> AWatcher)
{
    watcher() = std::move(AWatcher);
}

void Watch()
{
    if (watcher())
        watcher()();
}

void Sleep(int AMs)
{
    const QDeadlineTimer Deadline(std::max(AMs, 0));
    while (!Deadline.hasExpired()) {
        // The clamp to at least 1 ms keeps a deadline with under a millisecond left from spinning,
        // and 120 ms sleeps about 50, 50, then 20.
        QThread::msleep(ulong(std::clamp<qint64>(Deadline.remainingTime(), 1, SliceMs)));
        Watch();
    }
}

} // namespace BlockingWait
