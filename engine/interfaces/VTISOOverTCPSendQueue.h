#pragma once

#include "engine/VTStopDrain.h"

#include <QDeadlineTimer>
#include <QList>

#include <deque>
#include <functional>

// The messages an RFC 1006 task has handed to the transport library whose bytes have not all
// reached TCP yet, oldest first, by the number the library gave each one's TSDU. A message is
// awaited when the task waits for it to go out ("MessageTimeout"): it is reported sent only
// then, or fails when its deadline passes first.
//
// At stop the library's queue is sent together with the output of every task stopping at the
// same time (TVTDrainable, owned by the task given at construction): the library sends on a
// thread of its own; the stop only looks at it again and again.
class TISOOverTCPSendQueue : public TVTDrainable
{
public:
    // AOwner: the task whose stop sends what waits.
    explicit TISOOverTCPSendQueue(const QObject *AOwner) : TVTDrainable(AOwner) {}

    // The library's connection number the messages went to; -1: none.
    void SetConnection(int AConnection) { FConnection = AConnection; }
    void Add(quint64 ATsdu, qint32 AMsgId, bool AAwaited, QDeadlineTimer ADeadline);
    // Takes out the messages of the TSDUs AFirst to ALast, which a lost link discarded.
    QList<qint32> TakeLost(quint64 AFirst, quint64 ALast);
    // Takes out every message up to TSDU ALastSent, which reached TCP; returns the awaited ones.
    // Take the lost ones out first: a lost TSDU may lie below the last one sent.
    QList<qint32> TakeSent(quint64 ALastSent);
    // Takes out the awaited messages whose deadline has passed, as (TSDU, message) pairs.
    QList<QPair<quint64, qint32>> TakeExpired();
    // Takes out every message left.
    QList<qint32> TakeAll();

    bool IsEmpty() const { return FEntries.empty(); }
    int AwaitedCount() const { return FAwaited; }
    // The last message that reached TCP since ForgetLastSent; -1 when none did.
    qint32 LastSent() const { return FLastSent; }
    void ForgetLastSent() { FLastSent = -1; }

    bool DrainPending() const override;
    void DrainStep() override {}
    TVTDrainWait DrainWait() const override;
    int DrainBoundMs() const override;
    // The queue's own limit at stop (DrainBoundMs); TVTStopDrain::BoundMs when empty.
    std::function<int()> DrainBound;

private:
    struct TEntry
    {
        quint64 Tsdu;
        qint32 MsgId;
        bool Awaited;
        QDeadlineTimer Deadline;
    };

    std::deque<TEntry> FEntries;
    int FConnection = -1;
    int FAwaited = 0;
    qint32 FLastSent = -1;
};
