/*
 * Wraps a shared connection object. Each forwarder passes its call through Intf, which throws
 * EAklanError while no object is held. ConnectTo links every signal of the object to a lambda that
 * hands the event, with the wrapper as sender, to the matching std::function handler through fire.
 * Detach, run by ConnectTo and the destructor, cuts those links before dropping the reference, so
 * events of a dropped object stop reaching this wrapper.
 */
#include "engine/interfaces/VTAklanSCom.h"

#include "aklan/AklanError.h"
#include "engine/VTExceptionHook.h"

using VTExceptionHook::GuardEntryPoint;

namespace {

// The handler is copied first: it may free the wrapper that holds it.
template <class TEvent, class... TArgs>
void fire(const TEvent &Event, TAklanSCom *Sender, const TArgs &...Args)
{
    const TEvent Handler = Event;
    // An empty std::function means no handler is set; calling it would throw
    // std::bad_function_call, so the event is dropped.
    if (Handler)
        GuardEntryPoint([&] { Handler(Sender, Args...); });
}

} // namespace

TAklanSCom::~TAklanSCom()
{
    Detach();
}

void TAklanSCom::ConnectTo(std::shared_ptr<IAklanSCom> SvrIntf)
{
    // The previous object's signals are cut and its reference released before the new one is kept.
    Detach();
    FIntf = std::move(SvrIntf);
    // A null object leaves the wrapper detached; later forwarders then throw through Intf.
    if (!FIntf)
        return;
    IAklanSCom *C = FIntf.get();
    // The wrapper is the context of each connection, so Qt drops these links when it is destroyed,
    // and disconnect(this) in Detach cuts all of them.
    connect(C, &IAklanSCom::OnDataRequestReceived, this,
            [this](const QString &Ch, const QString &V, const QString &D, qint16 My, qint16 Re) {
                fire(OnDataRequestReceived, this, Ch, V, D, My, Re);
            });
    connect(C, &IAklanSCom::OnMessageReceived, this,
            [this](const QString &Ch, const QString &V, const QString &D, qint16 My, qint16 Re) {
                fire(OnMessageReceived, this, Ch, V, D, My, Re);
            });
    connect(C, &IAklanSCom::OnDataReplyReceived, this,
            [this](const QString &Ch, const QString &V, const QString &D, qint16 My) {
                fire(OnDataReplyReceived, this, Ch, V, D, My);
            });
    connect(C, &IAklanSCom::OnMessageReplyReceived, this,
            [this](const QString &Ch, const QString &V, const QString &D, qint16 My) {
                fire(OnMessageReplyReceived, this, Ch, V, D, My);
            });
    connect(C, &IAklanSCom::OnStatus, this,
            [this](qint32 S, qint32 N, const QString &T) { fire(OnStatus, this, S, N, T); });
    connect(C, &IAklanSCom::OnExtStatus, this,
            [this](qint32 S, qint32 N, const QString &T) { fire(OnExtStatus, this, S, N, T); });
}

void TAklanSCom::Open()
{
    Intf().Open();
}

void TAklanSCom::Close()
{
    Intf().Close();
}

void TAklanSCom::SendDataRequest(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                                 qint32 SpoolFlag, qint32 TimeOutSec)
{
    Intf().SendDataRequest(Channel, VCode, Data, MyId, SpoolFlag, TimeOutSec);
}

void TAklanSCom::SendMessage(const QString &Channel, const QString &VCode, const QString &Data, qint16 MyId,
                             qint32 SpoolFlag, qint32 TimeOutSec)
{
    Intf().SendMessage(Channel, VCode, Data, MyId, SpoolFlag, TimeOutSec);
}

void TAklanSCom::SendDataReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId)
{
    Intf().SendDataReply(Channel, VCode, Data, ReplyId);
}

void TAklanSCom::SendMessageReply(const QString &Channel, const QString &VCode, const QString &Data, qint16 ReplyId)
{
    Intf().SendMessageReply(Channel, VCode, Data, ReplyId);
}

void TAklanSCom::DeleteSpool(qint32 EntryCount)
{
    Intf().DeleteSpool(EntryCount);
}

void TAklanSCom::PauseReading(bool APaused)
{
    Intf().PauseReading(APaused);
}

int TAklanSCom::DrainDescriptor() const
{
    return Intf().DrainDescriptor();
}

bool TAklanSCom::DrainWriting() const
{
    return Intf().DrainWriting();
}

void TAklanSCom::DrainStep(const std::function<void(int AKind, qint16 AId)> &AReceived)
{
    Intf().DrainStep(AReceived);
}

qint32 TAklanSCom::connectionState() const
{
    return Intf().connectionState();
}

qint32 TAklanSCom::spoolCount() const
{
    return Intf().spoolCount();
}

bool TAklanSCom::Connected() const
{
    // Reads the state through Intf each time, so it throws like the forwarders when no object is
    // held.
    return IAklanSCom::IsConnectedState(connectionState());
}

IAklanSCom &TAklanSCom::Intf() const
{
    // Every forwarder goes through here, which turns a missing object into an EAklanError instead
    // of a null dereference.
    if (!FIntf)
        throw EAklanError(QStringLiteral("no AK LAN connection object"));
    return *FIntf;
}

void TAklanSCom::Detach()
{
    if (FIntf)
        FIntf->disconnect(this);
    // Releasing the shared_ptr frees the object only when no other owner remains.
    FIntf.reset();
}
