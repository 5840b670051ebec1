#pragma once

#include "engine/VTStopDrain.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>

class QTcpSocket;

// The send side of one TCP connection. Messages are copied into the socket's buffer, which
// gathers them in blocks, and reach the system once per event-loop pass (when the loop is
// about to wait), whenever FlushSize bytes wait and when a long hook asks (TVTBufferFlush),
// not with one system write per message.
// (Handed over as an array, a message of 4 KiB or more would stay a block, and a write, of
// its own.) The socket's write notifier still sends them in a loop that never waits.
//
// The buffer is bounded by backpressure, not by dropping: above SaturationSize the writer is
// Saturated and the flow stops reading its input; OnDrained fires (from the event loop) once
// the buffer is down to half of that. The writer keeps the numbers of the messages whose
// bytes have not reached the system, so a lost connection can name them (Unsent).
//
// At stop, what waits is sent together with the output of every task stopping at the same
// time (TVTDrainable, owned by the task given at construction).
class TSocketWriter : public QObject, public TVTDrainable
{
    Q_OBJECT

public:
    static constexpr qint64 FlushSize = 64 * 1024;
    static constexpr qint64 SaturationSize = 4 * 1024 * 1024;

    // AOwner: the task whose stop sends what waits.
    TSocketWriter(QTcpSocket *ASocket, const QObject *AOwner);

    // Queues the bytes of message AMsgId, which AFill appends to an empty buffer; false when
    // the socket refuses them.
    bool Write(qint32 AMsgId, const std::function<void(QByteArray &)> &AFill);
    // Hands what waits to the system now.
    void Flush();
    // Hands what waits to the system until all of it is there or ADeadline passes; true when
    // nothing waits any more. It blocks on the socket, so it may be called from any handler or
    // hook: a nested event loop would run timers, deliver other messages and free objects
    // under the caller, and waiting on the socket (waitForBytesWritten) would read the
    // peer's replies and hand them to the flow.
    bool Drain(QDeadlineTimer ADeadline);
    bool DrainPending() const override;
    void DrainStep() override;
    TVTDrainWait DrainWait() const override;
    int DrainBoundMs() const override;
    bool Saturated() const { return FSaturated; }
    // The numbers of the messages not yet handed to the system, oldest first. Read it in the
    // disconnect handler: the socket empties its buffer when the connection ends.
    QList<qint32> Unsent() const;
    // Forgets the queued messages and ends saturation without OnDrained (a new connection,
    // or a lost one that was reported).
    void Clear();

    // A flush had to leave bytes waiting and the socket has since written them all.
    std::function<void()> OnSent;
    // A saturated buffer has drained: the flow may read its input again.
    std::function<void()> OnDrained;
    // The writer's own limit at stop (DrainBoundMs); TVTStopDrain::BoundMs when empty.
    std::function<int()> DrainBound;

private:
    struct TQueued
    {
        qint32 MsgId;
        qint64 End;
    };

    void Written();
    void Update();
    void EndSaturation();

    QPointer<QTcpSocket> FSocket;
    // Where a message is built; reused, so its memory is not allocated per message.
    QByteArray FMessage;
    std::deque<TQueued> FQueue;
    qint64 FQueuedBytes = 0;
    bool FWaiting = false;
    bool FSaturated = false;
};
