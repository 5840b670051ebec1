/*
 * Two polling waits for tests: waitUntil drives processEvents itself with 1 ms pauses between
 * checks, while runLoopUntil runs a real QEventLoop that a 10 ms timer checks and a one-shot timer
 * ends.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace TestUtil {

bool waitUntil(const std::function<bool()> &Condition, int TimeoutMs)
{
    QDeadlineTimer Deadline(TimeoutMs);
    while (!Condition()) {
        if (Deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool runLoopUntil(const std::function<bool()> &Condition, int TimeoutMs)
{
    // A condition that already holds returns at once, without starting a loop.
    if (Condition())
        return true;
    QEventLoop Loop;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        if (Condition())
            Loop.quit();
    });
    QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
    Poll.start(10);
    Loop.exec();
    // The result is the condition's own state after the loop, so a condition that became true just
    // as the timeout fired still gives true.
    return Condition();
}

} // namespace TestUtil
