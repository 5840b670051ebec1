#pragma once

#include <QObject>

// The buffers that hold output until the event loop waits (the socket writers, the daily log
// file) also write it when asked here. A script routine that runs long asks, so that what the
// flow sent and logged before it is out while the routine still runs.
//
// A flush only writes what is buffered: it runs no script, hands no message on and stops no
// task. A write that fails leaves the lost connection to be reported from the event loop,
// after the hook that asked has returned.
class TVTBufferFlush : public QObject
{
    Q_OBJECT

public:
    static TVTBufferFlush &Instance();
    void FlushAll() { emit Flush(); }

signals:
    void Flush();
};
