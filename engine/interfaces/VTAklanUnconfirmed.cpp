/*
 * Keeps the messages sent over a connection whose replies are still due, oldest first, with their
 * sizes and deadlines. The running size total sets the saturation flag above SaturationSize and
 * clears it at half that. A reply removes its message and everything before it, and those earlier
 * ones become overtaken. A time-out removes messages only from the front. During stop, the drain
 * methods poll the connection and let incoming message replies confirm entries.
 */
#include "engine/interfaces/VTAklanUnconfirmed.h"

#include "aklan/AklanTelegram.h"
#include "engine/interfaces/VTAklanSCom.h"

#include <poll.h>

#include <algorithm>
#include <utility>

void TAklanUnconfirmed::Add(qint32 AMsgId, qint64 ASize, qint64 ATimeOutMs)
{
    FEntries.push_back({AMsgId, ASize, QDeadlineTimer(ATimeOutMs, Qt::CoarseTimer)});
    FSize += ASize;
    // The limit is 4,194,304 characters. One character more sets the flag, and TakeFront clears it
    // only at 2,097,152 or fewer.
    if (FSize > SaturationSize)
        FSaturated = true;
}

bool TAklanUnconfirmed::Confirm(qint16 AId)
{
    // Only the low 16 bits are compared, so message 65537 matches reply number 1.
    const auto It = std::find_if(FEntries.begin(), FEntries.end(),
                                 [AId](const TEntry &E) { return qint16(E.MsgId) == AId; });
    if (It == FEntries.end())
        return false;
    TakeFront(It - FEntries.begin() + 1, &FOvertaken);
    // The last one taken is the message confirmed.
    FOvertaken.removeLast();
    return true;
}

QList<qint32> TAklanUnconfirmed::TakeOvertaken()
{
    // std::exchange returns the collected list and leaves FOvertaken empty.
    return FOvertaken.isEmpty() ? QList<qint32>() : std::exchange(FOvertaken, {});
}

QList<qint32> TAklanUnconfirmed::TakeExpired()
{
    // Expiry stops at the first entry still waiting, so an expired message behind it stays queued.
    const auto Waiting =
        std::find_if(FEntries.begin(), FEntries.end(), [](const TEntry &E) { return !E.Expiry.hasExpired(); });
    QList<qint32> Ids;
    TakeFront(Waiting - FEntries.begin(), &Ids);
    return Ids;
}

QDeadlineTimer TAklanUnconfirmed::NextExpiry() const
{
    return FEntries.empty() ? QDeadlineTimer(QDeadlineTimer::Forever) : FEntries.front().Expiry;
}

void TAklanUnconfirmed::TakeFront(qsizetype ACount, QList<qint32> *AIds)
{
    for (qsizetype I = 0; I < ACount; ++I) {
        AIds->append(FEntries.front().MsgId);
        FSize -= FEntries.front().Size;
        FEntries.pop_front();
    }
    if (FSaturated && FSize <= SaturationSize / 2)
        FSaturated = false;
}

QList<qint32> TAklanUnconfirmed::TakeAll()
{
    QList<qint32> Ids;
    Ids.reserve(qsizetype(FEntries.size()));
    TakeFront(qsizetype(FEntries.size()), &Ids);
    return Ids;
}

bool TAklanUnconfirmed::DrainPending() const
{
    // A drain is needed only while replies are due and the connection has a descriptor.
    return !FEntries.empty() && FConnection && FConnection->DrainDescriptor() >= 0;
}

void TAklanUnconfirmed::DrainStep()
{
    // Only message replies confirm entries, and a reply that matches nothing is dropped.
    FConnection->DrainStep([this](int AKind, qint16 AId) {
        if (AKind == TAklanTelegram::tkMessageReply)
            Confirm(AId);
    });
}

TVTDrainWait TAklanUnconfirmed::DrainWait() const
{
    // The descriptor is always polled for input, and for output only while the connection still
    // has data to write.
    const short Events = short(POLLIN | (FConnection && FConnection->DrainWriting() ? POLLOUT : 0));
    return {FConnection ? FConnection->DrainDescriptor() : -1, Events, -1};
}
