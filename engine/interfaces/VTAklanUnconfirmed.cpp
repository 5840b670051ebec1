#include "engine/interfaces/VTAklanUnconfirmed.h"

#include "aklan/AklanTelegram.h"
#include "engine/interfaces/VTAklanSCom.h"

#include <poll.h>

#include <algorithm>

void TAklanUnconfirmed::Add(qint32 AMsgId, qint64 ASize)
{
    FEntries.push_back({AMsgId, ASize});
    FSize += ASize;
    if (FSize > SaturationSize)
        FSaturated = true;
}

bool TAklanUnconfirmed::Confirm(qint16 AId)
{
    const auto It = std::find_if(FEntries.begin(), FEntries.end(),
                                 [AId](const TEntry &E) { return qint16(E.MsgId) == AId; });
    if (It == FEntries.end())
        return false;
    FSize -= It->Size;
    FEntries.erase(It);
    if (FSaturated && FSize <= SaturationSize / 2)
        FSaturated = false;
    return true;
}

QList<qint32> TAklanUnconfirmed::TakeAll()
{
    QList<qint32> Ids;
    Ids.reserve(qsizetype(FEntries.size()));
    for (const TEntry &E : FEntries)
        Ids.append(E.MsgId);
    FEntries.clear();
    FSize = 0;
    FSaturated = false;
    return Ids;
}

bool TAklanUnconfirmed::DrainPending() const
{
    return !FEntries.empty() && FConnection && FConnection->DrainDescriptor() >= 0;
}

void TAklanUnconfirmed::DrainStep()
{
    FConnection->DrainStep([this](int AKind, qint16 AId) {
        if (AKind == TAklanTelegram::tkMessageReply)
            Confirm(AId);
    });
}

TVTDrainWait TAklanUnconfirmed::DrainWait() const
{
    const short Events = short(POLLIN | (FConnection && FConnection->DrainWriting() ? POLLOUT : 0));
    return {FConnection ? FConnection->DrainDescriptor() : -1, Events, -1};
}

int TAklanUnconfirmed::DrainBoundMs() const
{
    return DrainBound ? DrainBound() : TVTStopDrain::BoundMs;
}
