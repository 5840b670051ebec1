/*
 * Keeps the task's messages in TSDU order and takes them out as the library reports them lost,
 * acknowledged or withdrawn; Written only ends their wait. FAwaited counts the entries still
 * marked awaited: each path that takes an entry out subtracts its flag, and TakeAll sets it to
 * zero.
 */
#include "engine/interfaces/VTISOOverTCPSendQueue.h"

#include "engine/interfaces/VTRfc1006Lib.h"

#include <algorithm>

namespace {

constexpr int LookAgainMs = 10;

} // namespace

void TISOOverTCPSendQueue::Add(quint64 ATsdu, qint32 AMsgId, bool AAwaited, QDeadlineTimer ADeadline)
{
    FEntries.push_back({ATsdu, AMsgId, AAwaited, ADeadline});
    // A bool adds one only for an awaited message.
    FAwaited += AAwaited;
}

// The entries are in the order of their TSDU numbers.
std::deque<TISOOverTCPSendQueue::TEntry>::iterator TISOOverTCPSendQueue::Find(quint64 ATsdu)
{
    // The binary search needs Add to be called with rising TSDU numbers; it finds the first entry
    // at or above ATsdu.
    return std::lower_bound(FEntries.begin(), FEntries.end(), ATsdu,
                            [](const TEntry &E, quint64 Tsdu) { return E.Tsdu < Tsdu; });
}

QList<qint32> TISOOverTCPSendQueue::TakeLost(quint64 AFirst, quint64 ALast)
{
    QList<qint32> Ids;
    const auto First = Find(AFirst);
    auto Last = First;
    // Example: entries 3, 5 and 8 with AFirst 4 and ALast 7 take only 5.
    for (; Last != FEntries.end() && Last->Tsdu <= ALast; ++Last) {
        Ids.append(Last->MsgId);
        FAwaited -= Last->Awaited;
    }
    FEntries.erase(First, Last);
    return Ids;
}

QList<qint32> TISOOverTCPSendQueue::Written(quint64 ALastWritten)
{
    QList<qint32> Ids;
    // Nothing is awaited, so the walk is skipped.
    if (FAwaited == 0)
        return Ids;
    for (auto It = FEntries.begin(); It != FEntries.end() && It->Tsdu <= ALastWritten; ++It)
        if (It->Awaited) {
            It->Awaited = false;
            --FAwaited;
            Ids.append(It->MsgId);
        }
    return Ids;
}

void TISOOverTCPSendQueue::TakeAcknowledged(quint64 ALastAcked)
{
    while (!FEntries.empty() && FEntries.front().Tsdu <= ALastAcked) {
        // When the loop ends, this holds the newest message acknowledged.
        FLastArrived = FEntries.front().MsgId;
        FAwaited -= FEntries.front().Awaited;
        FEntries.pop_front();
    }
}

QList<QPair<quint64, qint32>> TISOOverTCPSendQueue::Expired() const
{
    QList<QPair<quint64, qint32>> Ids;
    if (FAwaited == 0)
        return Ids;
    for (const TEntry &E : FEntries)
        if (E.Awaited && E.Deadline.hasExpired())
            Ids.append({E.Tsdu, E.MsgId});
    return Ids;
}

void TISOOverTCPSendQueue::Remove(quint64 ATsdu)
{
    const auto It = Find(ATsdu);
    // A TSDU already taken out is ignored.
    if (It == FEntries.end() || It->Tsdu != ATsdu)
        return;
    FAwaited -= It->Awaited;
    FEntries.erase(It);
}

QList<qint32> TISOOverTCPSendQueue::TakeAll()
{
    QList<qint32> Ids;
    Ids.reserve(qsizetype(FEntries.size()));
    for (const TEntry &E : FEntries)
        Ids.append(E.MsgId);
    FEntries.clear();
    FAwaited = 0;
    return Ids;
}

bool TISOOverTCPSendQueue::DrainPending() const
{
    // Pending only while entries remain and the library's Drain, called without a wait, returns 0.
    return FConnection >= 0 && !FEntries.empty() && TRfc1006Lib::Drain(FConnection, 0) == 0;
}

TVTDrainWait TISOOverTCPSendQueue::DrainWait() const
{
    // The stop looks at the library again every LookAgainMs.
    return {-1, 0, LookAgainMs};
}
