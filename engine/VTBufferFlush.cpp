/*
 * Keeps one timer per process, restarted whenever its thread's event loop is about to wait and at
 * each flush; BlockingWait's watcher checks it through FlushWhenDue during long waits.
 */
#include "engine/VTBufferFlush.h"

#include "base/BlockingWait.h"

#include <QAbstractEventDispatcher>
#include <QThread>

TVTBufferFlush &TVTBufferFlush::Instance()
{
    static TVTBufferFlush Flush;
    return Flush;
}

TVTBufferFlush::TVTBufferFlush()
{
    FSince.start();
    if (QAbstractEventDispatcher *Dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { FSince.start(); });
    BlockingWait::SetWatcher([] { Instance().FlushWhenDue(); });
}

void TVTBufferFlush::FlushAll()
{
    FSince.start();
    emit Flush();
}

void TVTBufferFlush::FlushWhenDue()
{
    if (FSince.elapsed() >= LongRunMs && QThread::currentThread() == thread())
        FlushAll();
}
