#pragma once

#include "engine/VTStopDrain.h"

#include <QDeadlineTimer>
#include <QList>

#include <deque>
#include <functional>

class TAklanSCom;

// The messages an AK LAN task sent while connected whose reply has not come back yet, oldest
// first. The partner answers every message, so its reply confirms that the message arrived;
// the others are named when the connection ends. Replies come back in the order of their
// messages: a reply confirms the first message waiting with its number, and those before it,
// which it overtook, are unconfirmed at once (TakeOvertaken). A message waits at most its own
// time-out, or longer while one sent before it still waits for its own (TakeExpired).
//
// They are what the task holds for its partner: above SaturationSize characters of text the
// task is Saturated (the flow holds its input back) until half of that is left.
//
// At stop the replies still due are awaited together with the output of every task stopping at
// the same time (TVTDrainable, owned by the task given at construction): what waits to be
// written is written and the replies are read off the connection, without the event loop.
// Other telegrams read meanwhile stay unanswered, which the partner sees.
class TAklanUnconfirmed : public TVTDrainable
{
public:
    static constexpr qint64 SaturationSize = 4 * 1024 * 1024;

    // AOwner: the task whose stop awaits the replies.
    explicit TAklanUnconfirmed(const QObject *AOwner) : TVTDrainable(AOwner) {}

    // The connection the messages went over; nullptr: none.
    void SetConnection(TAklanSCom *AConnection) { FConnection = AConnection; }

    // Message AMsgId went out with ASize characters of text and waits at most ATimeOutMs for
    // its reply, which carries the low 16 bits of the number.
    void Add(qint32 AMsgId, qint64 ASize, qint64 ATimeOutMs);
    // A reply numbered AId confirms the first message waiting with that number and overtakes
    // those before it; false when none waits for it.
    bool Confirm(qint16 AId);
    // Takes out the messages that replies overtook since the last call.
    QList<qint32> TakeOvertaken();
    // Takes out the messages from the oldest on whose time-out has passed.
    QList<qint32> TakeExpired();
    // When the oldest message's time-out passes; forever when none waits.
    QDeadlineTimer NextExpiry() const;
    // Takes out the messages still waiting for their reply.
    QList<qint32> TakeAll();

    bool IsEmpty() const { return FEntries.empty(); }
    bool Saturated() const { return FSaturated; }

    bool DrainPending() const override;
    void DrainStep() override;
    TVTDrainWait DrainWait() const override;

private:
    struct TEntry
    {
        qint32 MsgId;
        qint64 Size;
        QDeadlineTimer Expiry;
    };

    // Takes out the oldest ACount entries, their numbers appended to AIds.
    void TakeFront(qsizetype ACount, QList<qint32> *AIds);

    std::deque<TEntry> FEntries;
    QList<qint32> FOvertaken;
    qint64 FSize = 0;
    bool FSaturated = false;
    TAklanSCom *FConnection = nullptr;
};
