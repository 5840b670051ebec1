#include "engine/VTStopDrain.h"

#include <QObject>

#include <algorithm>
#include <climits>
#include <vector>

#include <poll.h>

namespace {

QList<TVTDrainable *> &registered()
{
    static QList<TVTDrainable *> Drainables;
    return Drainables;
}

TVTStopDrain *Current = nullptr;

} // namespace

TVTDrainable::TVTDrainable(const QObject *AOwner)
    : FDrainOwner(AOwner)
{
    registered().append(this);
}

TVTDrainable::~TVTDrainable()
{
    registered().removeOne(this);
}

int TVTDrainable::DrainBoundMs() const
{
    return TVTStopDrain::BoundMs;
}

TVTStopDrain::TVTStopDrain(const QList<QObject *> &AOwners)
    : FOuter(Current)
{
    FStarted.start();
    FDeadline = Deadline(BoundMs);
    Current = this;
    QList<TVTDrainable *> Owned;
    for (TVTDrainable *Drainable : std::as_const(registered()))
        if (AOwners.contains(const_cast<QObject *>(Drainable->DrainOwner())))
            Owned.append(Drainable);
    Drain(Owned, FDeadline);
}

TVTStopDrain::~TVTStopDrain()
{
    Current = FOuter;
}

QDeadlineTimer TVTStopDrain::Deadline(int ABoundMs)
{
    if (!Current)
        return QDeadlineTimer(std::max(ABoundMs, 0));
    const QDeadlineTimer Own(std::max<qint64>(ABoundMs - Current->FStarted.elapsed(), 0));
    return std::min(Own, Current->FDeadline);
}

bool TVTStopDrain::Drain(const QList<TVTDrainable *> &ADrainables, QDeadlineTimer ADeadline)
{
    struct TItem
    {
        TVTDrainable *Drainable;
        QDeadlineTimer Deadline;
    };
    std::vector<TItem> Items;
    for (TVTDrainable *Drainable : ADrainables)
        Items.push_back({Drainable, std::min(ADeadline, Deadline(Drainable->DrainBoundMs()))});
    bool AllSent = true;
    std::vector<pollfd> Polled;
    for (;;) {
        // A step may end another drainable (its connection freed): only those still there count.
        std::erase_if(Items, [&AllSent](const TItem &Item) {
            if (!registered().contains(Item.Drainable))
                return true;
            if (Item.Drainable->DrainPending() && !Item.Deadline.hasExpired())
                Item.Drainable->DrainStep();
            if (!registered().contains(Item.Drainable) || !Item.Drainable->DrainPending())
                return true;
            if (!Item.Deadline.hasExpired())
                return false;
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
            WaitMs = std::min(WaitMs, Item.Deadline.remainingTime());
        }
        ::poll(Polled.data(), nfds_t(Polled.size()), int(std::clamp<qint64>(WaitMs, 0, INT_MAX)));
    }
}
