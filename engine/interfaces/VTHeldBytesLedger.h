#pragma once

#include "engine/interfaces/VTMessageFramer.h"

#include <QHash>
#include <QString>

#include <deque>

// What a TCP server holds for its clients, as memory, against one bound. Each open connection
// has a share (whatever the server charges it: its receive buffer, what its socket has read,
// its unsent answers), and so has each closed connection whose complete messages still wait
// for the flow; those wait here, in the order the connections closed, unsplit, as their
// receive buffers held them.
//
// The invariant, kept here alone: Total() is the sum of all shares, and each share is what its
// holder cost when it was last charged (a closed connection is charged here, whenever its
// messages are taken). The server charges a connection whenever what it holds may have grown
// and then drops the largest share until the total is within the bound (OverBound, Largest),
// so what it holds passes Bound() only by what one read adds before it is charged.
class THeldBytesLedger
{
public:
    // The complete messages of a connection that closed.
    struct TClosed
    {
        QString PeerText;
        TMessageFramer Framer;
    };
    // What a closed connection costs beside its bytes.
    static constexpr qsizetype ClosedCost = 256;

    // The holder of the largest share: an open connection (Connection set) or a closed one
    // (Closed, its place in the queue).
    struct TLargest
    {
        const void *Connection = nullptr;
        qsizetype Closed = -1;
        qsizetype Share = -1;
    };

    qsizetype Bound() const { return FBound; }
    void SetBound(qsizetype Value) { FBound = Value; }
    qsizetype Total() const { return FTotal; }
    bool OverBound() const { return FTotal > FBound; }
    TLargest Largest() const;

    // Open connections, by any key that names one.
    qsizetype Share(const void *AConnection) const { return FShares.value(AConnection); }
    void Charge(const void *AConnection, qsizetype ACost);
    void Release(const void *AConnection);

    // Closed connections, oldest first. A closed connection without a complete message is
    // not kept.
    bool HasClosed() const { return !FClosed.empty(); }
    qsizetype ClosedCount() const { return qsizetype(FClosed.size()); }
    void PushClosed(TClosed AClosed);
    // Takes the next message of the oldest closed connection, which leaves the queue with its
    // last message. False when there is none: the queue is empty, or the oldest held only
    // bytes that form no message (its terminator changed since it closed); those are dropped
    // with it and counted in ADropped.
    bool TakeOldest(QByteArray &AMessage, QString &APeerText, qsizetype &ADropped);
    // Takes the closed connection at AIndex out of the queue, its share released.
    TClosed TakeClosed(qsizetype AIndex);

private:
    struct TClosedShare
    {
        TClosed Closed;
        qsizetype Share = 0;
    };

    static qsizetype CostOf(const TClosed &AClosed);

    qsizetype FBound = 0;
    qsizetype FTotal = 0;
    QHash<const void *, qsizetype> FShares;
    std::deque<TClosedShare> FClosed;
};
