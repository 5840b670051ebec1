/*
 * Keeps FTotal equal to the sum of all current shares: per-connection costs set by Charge and
 * removed by Release, plus a queue of closed entries, each with its own recorded share. Every
 * change adjusts FTotal by the difference between the new and the old share.
 */
#include "engine/interfaces/VTHeldBytesLedger.h"

THeldBytesLedger::TLargest THeldBytesLedger::Largest() const
{
    TLargest Largest;
    for (auto It = FShares.cbegin(); It != FShares.cend(); ++It) {
        if (It.value() > Largest.Share) {
            Largest.Connection = It.key();
            Largest.Share = It.value();
        }
    }
    for (qsizetype I = 0; I < qsizetype(FClosed.size()); ++I) {
        if (FClosed[size_t(I)].Share > Largest.Share) {
            // Resetting drops any connection found above, so only Closed names the winner.
            Largest = TLargest();
            Largest.Closed = I;
            Largest.Share = FClosed[size_t(I)].Share;
        }
    }
    return Largest;
}

void THeldBytesLedger::Charge(const void *AConnection, qsizetype ACost)
{
    // A new connection starts at zero, so charging 100 then 40 leaves FTotal up by 40.
    qsizetype &Share = FShares[AConnection];
    FTotal += ACost - Share;
    Share = ACost;
}

void THeldBytesLedger::Release(const void *AConnection)
{
    // take yields 0 for an unknown connection, so a second Release changes nothing.
    FTotal -= FShares.take(AConnection);
}

qsizetype THeldBytesLedger::CostOf(const TClosed &AClosed)
{
    return AClosed.Framer.Cost() + ClosedCost + AClosed.PeerText.capacity() * qsizetype(sizeof(QChar));
}

void THeldBytesLedger::PushClosed(TClosed AClosed)
{
    // An entry with nothing framed is never charged.
    if (AClosed.Framer.Size() == 0)
        return;
    const qsizetype Share = CostOf(AClosed);
    FTotal += Share;
    FClosed.push_back({std::move(AClosed), Share});
}

bool THeldBytesLedger::TakeOldest(QByteArray &AMessage, QString &APeerText, qsizetype &ADropped)
{
    ADropped = 0;
    if (FClosed.empty())
        return false;
    TClosedShare &Oldest = FClosed.front();
    APeerText = Oldest.Closed.PeerText;
    const bool Taken = Oldest.Closed.Framer.Next(AMessage);
    if (Taken && Oldest.Closed.Framer.Size() > 0) {
        const qsizetype Share = CostOf(Oldest.Closed);
        FTotal += Share - Oldest.Share;
        Oldest.Share = Share;
        return true;
    }
    // A failed take reports the framer's remaining bytes as dropped before the entry is removed.
    if (!Taken)
        ADropped = Oldest.Closed.Framer.Size();
    TakeClosed(0);
    return Taken;
}

THeldBytesLedger::TClosed THeldBytesLedger::TakeClosed(qsizetype AIndex)
{
    const auto It = FClosed.begin() + AIndex;
    FTotal -= It->Share;
    TClosed Closed = std::move(It->Closed);
    FClosed.erase(It);
    return Closed;
}
