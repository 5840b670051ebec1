/*
 * Keeps a registry of live drainables keyed by their owner, filled by the TVTDrainable constructor
 * and emptied by its destructor. A TVTStopDrain gathers the drainables of the owners it stops and
 * drains them in one loop: each round steps every item, drops the finished or expired ones, and
 * then polls the descriptors of all the rest at once. Stops can nest. Current points at the
 * innermost scope, and each scope puts back its outer one when it ends, so Deadline keeps a nested
 * drain within the enclosing stop.
 */
#include "engine/VTStopDrain.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <climits>
#include <vector>

#include <poll.h>

namespace {

// The live drainables by owner: a stop finds its own without looking at the others, and a
// connection that ends leaves without a search.
QHash<const QObject *, QSet<TVTDrainable *>> &registered()
{
    static QHash<const QObject *, QSet<TVTDrainable *>> Drainables;
    return Drainables;
}

bool isRegistered(const QObject *AOwner, TVTDrainable *ADrainable)
{
    // The const find leaves the registry unchanged, whereas operator[] would add an empty set for
    // an unknown owner.
    const auto Owned = std::as_const(registered()).find(AOwner);
    return Owned != registered().cend() && Owned->contains(ADrainable);
}

TVTStopDrain *Current = nullptr;
quint64 VisitCount = 0;

} // namespace

TVTDrainable::TVTDrainable(const QObject *AOwner)
    : FDrainOwner(AOwner)
{
    // The owner's set is created by operator[] when its first drainable registers.
    registered()[AOwner].insert(this);
}

TVTDrainable::~TVTDrainable()
{
    const auto Owned = registered().find(FDrainOwner);
    if (Owned == registered().end())
        return;
    Owned->remove(this);
    // Erasing the emptied set keeps only owners with live drainables in the hash, so a stop skips
    // the others at once.
    if (Owned->isEmpty())
        registered().erase(Owned);
}

int TVTDrainable::DrainBoundMs() const
{
    return TVTStopDrain::BoundMs;
}

TVTStopDrain::TVTStopDrain(const QList<QObject *> &AOwners)
    : FOuter(Current)
{
    FStarted.start();
    // This is computed before Current is set to this scope, so a nested stop ends no later than
    // the one around it.
    FDeadline = Deadline(BoundMs);
    Current = this;
    QList<TVTDrainable *> Owned;
    for (const QObject *Owner : AOwners) {
        const auto Found = std::as_const(registered()).find(Owner);
        if (Found == registered().cend())
            continue;
        // This counts the drainables collected, not the steps taken on them.
        VisitCount += quint64(Found->size());
        Owned.append(QList<TVTDrainable *>(Found->cbegin(), Found->cend()));
    }
    Drain(Owned, FDeadline);
}

quint64 TVTStopDrain::Visits()
{
    return VisitCount;
}

TVTStopDrain::~TVTStopDrain()
{
    Current = FOuter;
}

QDeadlineTimer TVTStopDrain::Deadline(int ABoundMs)
{
    if (!Current)
        return QDeadlineTimer(std::max(ABoundMs, 0));
    // For example, with a stop started 1000 ms ago, a bound of 3000 gives 2000 ms from now and a
    // bound of 500 gives 0, which has already expired; the result is then capped at the stop's own
    // deadline.
    const QDeadlineTimer Own(std::max<qint64>(ABoundMs - Current->FStarted.elapsed(), 0));
    return std::min(Own, Current->FDeadline);
}

bool TVTStopDrain::Drain(const QList<TVTDrainable *> &ADrainables, QDeadlineTimer ADeadline)
{
    struct TItem
    {
        TVTDrainable *Drainable;
        // The owner is kept so that isRegistered can test a drainable that may have been freed
        // without dereferencing it.
        const QObject *Owner;
        QDeadlineTimer Deadline;
    };
    std::vector<TItem> Items;
    for (TVTDrainable *Drainable : ADrainables)
        Items.push_back(
            {Drainable, Drainable->DrainOwner(), std::min(ADeadline, Deadline(Drainable->DrainBoundMs()))});
    bool AllSent = true;
    std::vector<pollfd> Polled;
    for (;;) {
        // A step may end another drainable (its connection freed): only those still there count.
        std::erase_if(Items, [&AllSent](const TItem &Item) {
            if (!isRegistered(Item.Owner, Item.Drainable))
                return true;
            if (Item.Drainable->DrainPending() && !Item.Deadline.hasExpired())
                Item.Drainable->DrainStep();
            // This is checked again after the step, because the step may have freed this drainable
            // or finished it.
            if (!isRegistered(Item.Owner, Item.Drainable) || !Item.Drainable->DrainPending())
                return true;
            if (!Item.Deadline.hasExpired())
                return false;
            // Output still pending at expiry makes the whole drain report false.
            AllSent = false;
            return true;
        });
        if (Items.empty())
            return AllSent;
        Polled.clear();
        qint64 WaitMs = LLONG_MAX;
        for (const TItem &Item : Items) {
            const TVTDrainWait Wait = Item.Drainable->DrainWait();
            if (Wait.Descriptor >= 0)
                Polled.push_back({Wait.Descriptor, Wait.Events, 0});
            if (Wait.MaxWaitMs >= 0)
                WaitMs = std::min<qint64>(WaitMs, Wait.MaxWaitMs);
            // The wait never runs past the earliest item deadline. With no descriptors, poll only
            // sleeps for that time.
            WaitMs = std::min(WaitMs, Item.Deadline.remainingTime());
        }
        ::poll(Polled.data(), nfds_t(Polled.size()), int(std::clamp<qint64>(WaitMs, 0, INT_MAX)));
    }
}
