/*
 * Implements the common part of interface tasks. A message to send passes the BeforeSendMessage
 * hook as a copy and goes to DoSendMessage; unless the task is an outbound interface, it then
 * joins the pending list until DoMessageProcessed gets its ID or it times out. Expiry is checked
 * when messages are processed and by a single-shot timer aimed at the oldest pending entry, and
 * each drop also tells the flow. A second timer restarts the task after a connection failure when
 * AutoRestart is on and the interval is positive.
 */
#include "engine/VTCustomInterface.h"

#include "engine/VTDataFlow.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTScripter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double MSecsPerDay = 86400000.0;

} // namespace

TCustomInterface::TCustomInterface()
{
    FLastMsgIn.Clear();
    OnTaskEvent = nullptr;
    FReconnectTimer.setInterval(FRestartIntervalMS);
    // An exception of Start leaves the tick to the program's handler; the timer stays on.
    connect(&FReconnectTimer, &QTimer::timeout, this,
            [this] { VTExceptionHook::GuardEntryPoint([this] { ReconnectTimerTick(); }); });
    FPurgeTimer.setSingleShot(true);
    connect(&FPurgeTimer, &QTimer::timeout, this, [this] {
        DeleteTimedOutMessages();
        SchedulePurge();
    });
    VTScriptBindings::AddTaskObject(*FScripter, this);
}

TCustomInterface::~TCustomInterface()
{
    FPurgeTimer.stop();
    FReconnectTimer.stop();
    FPendingMessages.clear();
}

QString TCustomInterface::Description() const
{
    return InterfaceTypeToStr(TaskType());
}

QString TCustomInterface::EmptyParams()
{
    return QStringLiteral("AutoRestart=Yes\r\nRestartIntervalMS=5000\r\nTimeOutSecs=60\r\n");
}

QString TCustomInterface::EmptyScript()
{
    return TCustomTask::EmptyScript()
           + QStringLiteral("{procedure BeforeSendMessage(var SendMsgId: Integer; var SendMsg: string; var SkipSending: Boolean);\r\n"
                            "begin\r\n"
                            "\r\n"
                            "end;}\r\n"
                            "\r\n"
                            "{procedure AfterReceiveMessage(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                            "begin\r\n"
                            "\r\n"
                            "end;}\r\n"
                            "\r\n");
}

void TCustomInterface::SetParamText(const QString &AText)
{
    TCustomTask::SetParamText(AText);
    // AutoRestart is off when the parameter is missing, while a missing RestartIntervalMS or
    // TimeOutSecs keeps the current value.
    FAutoReconnect = ReadParamBool(QStringLiteral("AutoRestart"), false);
    FRestartIntervalMS = ReadParamInteger(QStringLiteral("RestartIntervalMS"), FRestartIntervalMS);
    // An interval of 0 or less also stops a running reconnect timer.
    if (FRestartIntervalMS > 0)
        FReconnectTimer.setInterval(FRestartIntervalMS);
    else
        FReconnectTimer.stop();
    SetTimeOutSecs(ReadParamInteger(QStringLiteral("TimeOutSecs"), FTimeOutSecs));
}

void TCustomInterface::Stop()
{
    // Stop also prunes expired entries; pending messages that have not yet timed out stay.
    TCustomTask::Stop();
    FReconnectTimer.stop();
    DeleteTimedOutMessages();
}

bool TCustomInterface::AwaitsReply() const
{
    return ExpectsReply() && FRepliesAwaited > 0 && !FPendingMessages.isEmpty();
}

void TCustomInterface::SetTimeOutSecs(int Value)
{
    FTimeOutSecs = Value;
    SchedulePurge();
}

TVTMessage TCustomInterface::GetPendingMessage(int Index) const
{
    if (Index < 0 || Index >= FPendingMessages.size()) {
        TVTMessage None;
        None.Clear();
        return None;
    }
    return FPendingMessages.at(Index);
}

void TCustomInterface::SetPendingMessage(int Index, const TVTMessage &Value)
{
    if (Index >= 0 && Index < FPendingMessages.size()) {
        FPendingMessages[Index] = Value;
        SchedulePurge();
    }
}

bool TCustomInterface::FindPendingMessage(int AMsgID, TVTMessage &Msg) const
{
    Msg.Clear();
    const int Index = IndexOfPendingMessage(AMsgID);
    if (Index < 0)
        return false;
    Msg = FPendingMessages.at(Index);
    return true;
}

void TCustomInterface::DoMessageProcessed(TVTMessage Msg)
{
    DeletePendingMessage(IndexOfPendingMessage(Msg.ID));
    // An unknown ID deletes nothing, but the count still drops, never below 0.
    FRepliesAwaited = std::max(FRepliesAwaited - 1, 0);
    DeleteTimedOutMessages();
    TCustomTask::DoMessageProcessed(Msg);
}

void TCustomInterface::DoStarted()
{
    FReconnectTimer.stop();
    TCustomTask::DoStarted();
}

void TCustomInterface::DoHandleMessage(TVTMessage &Msg, bool &Handled)
{
    if (Handled)
        return;
    // The hook works on a copy, so the caller's Msg stays as it was; Handled becomes true only
    // when the hook skips sending.
    TVTMessage Sent = Msg;
    bool Skip = false;
    DoBeforeSendMessage(Sent, Skip);
    if (Skip) {
        Handled = true;
        return;
    }
    DoSendMessage(Sent);
    // The pending entry is the message as the hook left it.
    if (ExpectsReply())
        AddPendingMsg(Sent);
}

void TCustomInterface::DoBeforeSendMessage(TVTMessage &Msg, bool &Skip)
{
    RunMessageHook(shBeforeSendMessage, Msg, Skip, {true, 0});
}

void TCustomInterface::DoAfterReceiveMessage(TVTMessage &Msg, bool &Valid)
{
    RunMessageHook(shAfterReceiveMessage, Msg, Valid, {true, '\''});
}

void TCustomInterface::DoConnectionFailure()
{
    if (OnConnectionFailure)
        OnConnectionFailure(this, etDisconnected, QString());
    // A QTimer with interval 0 would fire constantly: 0 or less means never.
    if (FAutoReconnect && FRestartIntervalMS > 0)
        FReconnectTimer.start(FRestartIntervalMS);
}

bool TCustomInterface::ExpectsReply() const
{
    return TaskCategory() != vtcOutboundInterface;
}

void TCustomInterface::ReconnectTimerTick()
{
    // While Start leaves the task inactive the timer keeps firing, retrying every
    // RestartIntervalMS; DoStarted stops it as well.
    if (Active())
        FReconnectTimer.stop();
    else
        Start();
}

void TCustomInterface::DoSendMessage(TVTMessage Msg)
{
    Q_UNUSED(Msg);
}

int TCustomInterface::AddPendingMsg(const TVTMessage &Msg)
{
    FPendingMessages.append(Msg);
    ++FRepliesAwaited;
    SchedulePurge();
    ReportEvent(etGeneral, QStringLiteral("AddPendingMsg ") + QString::number(Msg.ID) + QLatin1Char(' ')
                               + FormatDateTime(QStringLiteral("yyyymmdd hh:nn:ss.zzz"), Msg.LastIn)
                               + QLatin1Char(' ') + Msg.Text.left(20) + QStringLiteral("..."));
    // The index is valid only until the list next changes.
    return int(FPendingMessages.size()) - 1;
}

int TCustomInterface::IndexOfPendingMessage(int AMsgID) const
{
    // With duplicate IDs, the first match wins.
    for (int I = 0; I < FPendingMessages.size(); ++I)
        if (FPendingMessages.at(I).ID == AMsgID)
            return I;
    return -1;
}

void TCustomInterface::DeletePendingMessage(int Index)
{
    if (Index < 0 || Index >= FPendingMessages.size())
        return;
    FPendingMessages.removeAt(Index);
    PendingMessagesDropped();
}

void TCustomInterface::DeleteTimedOutMessages()
{
    if (FPendingMessages.isEmpty())
        return;
    // TDateTime counts days, so the timeout is divided by 86400: 60 s is about 0.000694 day. Only
    // entries strictly older than the limit are removed.
    const TDateTime Limit = Now() - double(FTimeOutSecs) / 86400.0;
    const qsizetype Removed =
        FPendingMessages.removeIf([Limit](const TVTMessage &Msg) { return Msg.LastIn < Limit; });
    if (Removed > 0)
        PendingMessagesDropped();
}

void TCustomInterface::NumberMessageIn(TVTMessage &Msg)
{
    // IDs follow from the last numbered message, so they rise by one per message numbered.
    Msg.ID = FLastMsgIn.ID + 1;
    FLastMsgIn = Msg;
}

// Expired entries go on a timer too, so the list stays bounded when a peer never replies.
void TCustomInterface::SchedulePurge()
{
    if (FPendingMessages.isEmpty()) {
        FPurgeTimer.stop();
        return;
    }
    // The oldest entry is searched for because SetPendingMessage can change LastIn, so the list
    // need not be in time order.
    TDateTime Oldest = FPendingMessages.first().LastIn;
    for (const TVTMessage &Msg : FPendingMessages)
        Oldest = std::min(Oldest, Msg.LastIn);
    const double DueMs = (Oldest + double(FTimeOutSecs) / 86400.0 - Now()) * MSecsPerDay;
    // Example: an oldest entry 59.5 s old with TimeOutSecs 60 gives DueMs 500 and a 501 ms timer;
    // the extra millisecond lets the strict comparison in DeleteTimedOutMessages see it as
    // expired. Overdue entries give 0 and fire at once; waits beyond a day are cut to one day and
    // re-armed after the purge.
    FPurgeTimer.start(int(std::clamp(std::ceil(DueMs) + 1.0, 0.0, double(24 * 3600 * 1000))));
}

void TCustomInterface::PendingMessagesDropped()
{
    SchedulePurge();
    // Each drop is passed on to the flow's UpdateProcessing when the task belongs to a flow.
    if (FDataFlow)
        FDataFlow->UpdateProcessing();
}
