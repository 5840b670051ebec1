#pragma once

#include "engine/VTStopDrain.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

// The send side of one TCP connection. Messages are gathered in the writer's own buffer and
// reach the system once per event-loop pass (when the loop is about to wait), whenever
// FlushSize bytes wait and when a long hook asks (TVTBufferFlush), not with one system write
// per message; what the system does not take at once goes when the connection is writable.
//
// The writer writes the connection's descriptor itself, never through the socket: a write
// that fails only marks the writer Failed. The socket learns of the lost connection when it
// reads, from the event loop, and reports it there; a flush run inside a script hook or a
// hand-over therefore never hands a message on, runs a hook or stops a task. A failed writer
// sends nothing more but still counts the messages it is given, so they are named with the
// rest once the loss is reported (Unsent).
//
// A message counts as sent once the system has taken its last byte. With TrackAcknowledged,
// once the peer's system has acknowledged it: the writer then keeps a descriptor of its own
// on the connection until the socket has let it go, so it still learns how far the peer got
// when the connection was reset, and a reset (the peer's, or Discard's) names exactly the
// messages the peer's system did not get. Once the peer has closed its end, what the system
// took and the peer's system had not acknowledged when the connection ended may or may not
// arrive: it is Unconfirmed. The connection then takes one more descriptor.
//
// The buffer is bounded by backpressure, not by dropping: above SaturationSize (bytes waiting
// plus MessageCost for each message not sent, or with TrackAcknowledged not acknowledged) the
// writer is Saturated and its owner stops reading its input; OnDrained fires (from the event loop) once that is down to half, or the writer has
// failed (whether a failed writer still holds input back is the owner's choice).
//
// At stop, what waits is sent together with the output of every task stopping at the same
// time (TVTDrainable, owned by the task given at construction).
class TSocketWriter : public QObject, public TVTDrainable
{
    Q_OBJECT

public:
    static constexpr qint64 FlushSize = 64 * 1024;
    static constexpr qint64 SaturationSize = 4 * 1024 * 1024;
    // What the writer keeps per message until its last byte has gone: its number and end.
    static constexpr qint64 MessageCost = 16;

    // AOwner: the task whose stop sends what waits.
    TSocketWriter(QTcpSocket *ASocket, const QObject *AOwner);
    ~TSocketWriter() override;

    // From now on a message counts as sent once the peer's system has acknowledged it (above);
    // a drain then also waits for the acknowledgements.
    void TrackAcknowledged() { FTrack = true; }

    // Queues message AMsgId, whose bytes AFill appends to the buffer it is given; false when
    // the socket is not connected.
    bool Write(qint32 AMsgId, const std::function<void(QByteArray &)> &AFill);
    // Hands what waits to the system now, as far as it takes it.
    void Flush();
    // Hands what waits to the system until all of it is sent or ADeadline passes; true when
    // nothing waits any more. It waits on the descriptor, never in the event loop, so it may
    // be called from any handler or hook.
    bool Drain(QDeadlineTimer ADeadline);
    // The connection is about to be closed with what is not sent: it is reset instead, so the
    // peer gets none of it and Unsent names it all.
    void Discard();
    bool Saturated() const { return FSaturated; }
    bool Failed() const { return FFailed; }
    // Memory held for what waits: the buffer as allocated and MessageCost a message.
    qint64 Cost() const;
    // The numbers of the messages not sent, oldest first. Read it when the loss of the
    // connection is reported.
    QList<qint32> Unsent() const;
    // The numbers of the messages sent after the peer closed its end that its system did not
    // acknowledge, oldest first; none of them is among Unsent.
    QList<qint32> Unconfirmed() const;
    // Forgets the queued messages and ends saturation and failure without OnDrained (a new
    // connection, or a lost one that was reported).
    void Clear();

    bool DrainPending() const override;
    void DrainStep() override;
    TVTDrainWait DrainWait() const override;

    // A flush had to leave bytes waiting and the connection has since taken them all.
    std::function<void()> OnSent;
    // Saturation has begun (called at once, from Write) or the writer has failed (called from
    // the event loop).
    std::function<void()> OnSaturated;
    // Saturation has ended: the flow may read its input again.
    std::function<void()> OnDrained;

private:
    struct TQueued
    {
        qint32 MsgId;
        qint64 End;
    };

    bool Connected() const;
    qint64 Waiting() const { return FBuffer.size() - FSentOffset; }
    // The descriptor written: the writer's own while it tracks acknowledgements.
    int Descriptor();
    // Takes the acknowledged messages off the queue.
    void Acknowledged();
    // The socket has let the connection go: how far the peer got is read a last time.
    void Release();
    // Writes the descriptor until all is out, the system takes no more, or a write fails.
    void Send();
    void Fail();
    void UpdateSaturation();
    void EndSaturation();
    void WatchWritable(bool AOn);
    void Writable();
    void UpdatePassEnd();

    QPointer<QTcpSocket> FSocket;
    QByteArray FBuffer;
    qsizetype FSentOffset = 0; // bytes of FBuffer already sent
    qint64 FSentTotal = 0;     // bytes sent since the last Clear
    qint64 FQueuedTotal = 0;   // bytes queued since the last Clear
    std::deque<TQueued> FQueue;
    std::unique_ptr<QSocketNotifier> FWritable;
    QMetaObject::Connection FPassEnd;
    bool FWaiting = false;
    bool FSaturated = false;
    bool FFailed = false;
    bool FTrack = false;
    // The writer's own descriptor on the connection, and what the peer's system had
    // acknowledged of the connection before this writer's first byte.
    int FFd = -1;
    qint64 FAckBase = 0;
    qint64 FAckedTotal = 0;
    // Acknowledgements raise no event: while only they can end saturation they are looked for
    // on a timer.
    QTimer FAckPoll;
    // The connection was reset: what the peer's system did not acknowledge is lost.
    bool FReset = false;
    // The peer has closed its end: what its system did not acknowledge may not arrive.
    bool FPeerClosed = false;
};
