#include "engine/interfaces/VTISOOverTCPSendQueue.h"

#include "engine/interfaces/VTRfc1006Lib.h"

#include <algorithm>

namespace {

constexpr int LookAgainMs = 10;

} // namespace

void TISOOverTCPSendQueue::Add(quint64 ATsdu, qint32 AMsgId, bool AAwaited, QDeadlineTimer ADeadline)
{
    FEntries.push_back({ATsdu, AMsgId, AAwaited, ADeadline});
    FAwaited += AAwaited;
}

QList<qint32> TISOOverTCPSendQueue::TakeLost(quint64 AFirst, quint64 ALast)
{
    QList<qint32> Ids;
    std::erase_if(FEntries, [&](const TEntry &E) {
        if (E.Tsdu < AFirst || E.Tsdu > ALast)
            return false;
        Ids.append(E.MsgId);
        FAwaited -= E.Awaited;
        return true;
    });
    return Ids;
}

QList<qint32> TISOOverTCPSendQueue::TakeSent(quint64 ALastSent)
{
    QList<qint32> Awaited;
    while (!FEntries.empty() && FEntries.front().Tsdu <= ALastSent) {
        const TEntry &E = FEntries.front();
        FLastSent = E.MsgId;
        if (E.Awaited) {
            Awaited.append(E.MsgId);
            --FAwaited;
        }
        FEntries.pop_front();
    }
    return Awaited;
}

QList<QPair<quint64, qint32>> TISOOverTCPSendQueue::TakeExpired()
{
    QList<QPair<quint64, qint32>> Expired;
    if (FAwaited == 0)
        return Expired;
    std::erase_if(FEntries, [&](const TEntry &E) {
        if (!E.Awaited || !E.Deadline.hasExpired())
            return false;
        Expired.append({E.Tsdu, E.MsgId});
        --FAwaited;
        return true;
    });
    return Expired;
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
    return FConnection >= 0 && !FEntries.empty() && TRfc1006Lib::Drain(FConnection, 0) == 0;
}

TVTDrainWait TISOOverTCPSendQueue::DrainWait() const
{
    return {-1, 0, LookAgainMs};
}

int TISOOverTCPSendQueue::DrainBoundMs() const
{
    return DrainBound ? DrainBound() : TVTStopDrain::BoundMs;
}
