#include "engine/VTHookGate.h"

#include <QHash>
#include <QPointer>

#include <utility>

namespace {

struct TWaiting
{
    QPointer<QObject> Context;
    std::function<void()> Resume;
};

int Depth = 0;

QHash<QObject *, TWaiting> &waiting()
{
    static QHash<QObject *, TWaiting> Waiting;
    return Waiting;
}

} // namespace

TVTHookGate::TRun::TRun()
{
    ++Depth;
}

// Handed to the event loop, never run here: the hook's own message is still on its way.
TVTHookGate::TRun::~TRun()
{
    if (--Depth > 0 || waiting().isEmpty())
        return;
    for (TWaiting &Input : std::exchange(waiting(), {}))
        if (Input.Context)
            QMetaObject::invokeMethod(Input.Context, std::move(Input.Resume), Qt::QueuedConnection);
}

bool TVTHookGate::Running()
{
    return Depth > 0;
}

void TVTHookGate::Defer(QObject *AContext, std::function<void()> AResume)
{
    TWaiting &Input = waiting()[AContext];
    // A context freed meanwhile left its place to whatever took its address.
    if (!Input.Context)
        Input = {AContext, std::move(AResume)};
}
