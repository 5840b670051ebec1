#pragma once

#include <QObject>

// The buffers that hold output until the event loop waits (the socket writers, the daily log
// file) also write it when asked here. A script routine that runs long asks, so that what the
// flow sent and logged before it is out while the routine still runs.
//
// A flush only writes what is buffered: it runs no script and hands no message on. What the
// writes report (bytes sent, a lost connection) is logged as it would be at any other write.
class TVTBufferFlush : public QObject
{
    Q_OBJECT

public:
    static TVTBufferFlush &Instance();
    void FlushAll() { emit Flush(); }

signals:
    void Flush();
};
