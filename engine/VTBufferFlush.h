#pragma once

#include <QElapsedTimer>
#include <QObject>

// The buffers that hold output until the event loop waits (the socket writers, the daily log
// file) also write it when asked here. A script routine that runs long asks, so that what the
// flow sent and logged before it is out while the routine still runs: the script engine every
// so many steps, and every host routine that waits (BlockingWait: Sleep and the like) while it
// waits, call FlushWhenDue, which flushes once LongRunMs have passed since the event loop last
// waited or the buffers were last flushed.
//
// A flush only writes what is buffered: it runs no script, hands no message on and stops no
// task. A write that fails leaves the lost connection to be reported from the event loop,
// after the hook that asked has returned.
class TVTBufferFlush : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 LongRunMs = 200;

    static TVTBufferFlush &Instance();
    void FlushAll();
    // Flushes when LongRunMs have passed since the event loop last waited or the last flush;
    // otherwise only reads the clock. Does nothing off the thread the event loop runs on.
    void FlushWhenDue();

signals:
    void Flush();

private:
    TVTBufferFlush();

    QElapsedTimer FSince;
};
