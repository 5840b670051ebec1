#pragma once

#include "engine/VTStopDrain.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPair>

#include <deque>
#include <functional>

// The messages an RFC 1006 task has handed to the transport library that have not yet all
// arrived at the partner's TCP (acknowledged), oldest first, by the number the library gave each
// one's TSDU: a lost link names them. A message is awaited while the task waits for it to go out
// ("MessageTimeout"): it is reported sent once handed to TCP, or fails when its deadline passes
// first.
//
// At stop the queue is sent together with the output of every task stopping at the same time
// (TVTDrainable, owned by the task given at construction): the library sends on a thread of its
// own; the stop only looks at it again and again.
class TISOOverTCPSendQueue : public TVTDrainable
{
public:
    // AOwner: the task whose stop sends what waits.
    explicit TISOOverTCPSendQueue(const QObject *AOwner) : TVTDrainable(AOwner) {}

    // The library's connection number the messages went to; -1: none.
    void SetConnection(int AConnection) { FConnection = AConnection; }
    void Add(quint64 ATsdu, qint32 AMsgId, bool AAwaited, QDeadlineTimer ADeadline);
    // Takes out the messages of the TSDUs AFirst to ALast, which a lost link discarded. Take
    // them out first: a lost TSDU may lie below the last one acknowledged on a later link.
    QList<qint32> TakeLost(quint64 AFirst, quint64 ALast);
    // The awaited messages up to TSDU ALastWritten, which went to TCP, wait no more: returned.
    QList<qint32> Written(quint64 ALastWritten);
    // Takes out every message up to TSDU ALastAcked, which arrived.
    void TakeAcknowledged(quint64 ALastAcked);
    // The awaited messages whose deadline has passed, as (TSDU, message) pairs; each is either
    // taken out (Remove) or no longer awaited (Written) by the caller.
    QList<QPair<quint64, qint32>> Expired() const;
    void Remove(quint64 ATsdu);
    // Takes out every message left.
    QList<qint32> TakeAll();

    bool IsEmpty() const { return FEntries.empty(); }
    int AwaitedCount() const { return FAwaited; }
    // The last message that arrived since ForgetLastArrived; -1 when none did.
    qint32 LastArrived() const { return FLastArrived; }
    void ForgetLastArrived() { FLastArrived = -1; }

    bool DrainPending() const override;
    void DrainStep() override {}
    TVTDrainWait DrainWait() const override;

private:
    struct TEntry
    {
        quint64 Tsdu;
        qint32 MsgId;
        bool Awaited;
        QDeadlineTimer Deadline;
    };

    std::deque<TEntry>::iterator Find(quint64 ATsdu);

    std::deque<TEntry> FEntries;
    int FConnection = -1;
    int FAwaited = 0;
    qint32 FLastArrived = -1;
};
