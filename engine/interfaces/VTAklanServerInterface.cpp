/*
 * Answers the partner's data requests on an AK LAN connection and passes their data on to the
 * flow, and holds incoming requests and messages while the flow is saturated. Start wires the
 * connection's data-request callback to AklanDataRequestReceived, and AklanMessageReceived takes
 * the partner's messages. Both go through Hold, which queues them in FHeldRequests and pauses
 * reading while the flow is saturated or anything is already queued. ResumeInput replays the queue
 * oldest first once the flow can take more, then resumes reading. Stop reports whatever is still
 * queued as not answered before the base stop runs.
 */
#include "engine/interfaces/VTAklanServerInterface.h"

#include "engine/VTExceptionHook.h"
#include "engine/VTScripter.h"
#include "engine/interfaces/VTAklanSCom.h"

using namespace std::placeholders;

namespace {

constexpr int ReplyDataLength = 164;

} // namespace

TAklanServerInterface::TAklanServerInterface()
{
    // Scripts reach this task as "AklanTask", typed by the script class "TAklanCustomInterface".
    FScripter->addObject(QStringLiteral("AklanTask"), *FScripter->findClass(QStringLiteral("TAklanCustomInterface")),
                         static_cast<QObject *>(this));
    // A new task clears its spool after stop; SetParamText changes this only when one of its keys
    // is present.
    FClearSpoolAfterStop = true;
}

QString TAklanServerInterface::EmptyParams()
{
    return TAklanCustomInterface::EmptyParams() + QStringLiteral("ClearSpoolAfterStop=Yes\r\n");
}

QString TAklanServerInterface::EmptyScript()
{
    // The hook template is wrapped in braces so it stays a script comment until the user removes
    // them.
    return TAklanCustomInterface::EmptyScript()
           + QStringLiteral("{procedure AfterDataRequestReceived(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                            "begin\r\n"
                            "\r\n"
                            "end;}\r\n"
                            "\r\n");
}

void TAklanServerInterface::SetParamText(const QString &AText)
{
    TAklanCustomInterface::SetParamText(AText);
    // The current key is checked before the legacy one, and the break means "ClearSpoolAfterStop"
    // wins when both are present; the current value is the default, so a key without a readable
    // value changes nothing.
    for (const QString &Key : {QStringLiteral("ClearSpoolAfterStop"), QStringLiteral("Spool_Delete")}) {
        if (Params().IndexOfName(Key) >= 0) {
            FClearSpoolAfterStop = ReadParamBool(Key, FClearSpoolAfterStop);
            break;
        }
    }
}

void TAklanServerInterface::Start()
{
    TAklanCustomInterface::Start();
    // The callback is bound again on each Start, and only when the base Start has left a
    // connection object.
    if (FAklanSCom)
        FAklanSCom->OnDataRequestReceived =
            std::bind(&TAklanServerInterface::AklanDataRequestReceived, this, _1, _2, _3, _4, _5, _6);
}

void TAklanServerInterface::Stop()
{
    QList<qint32> Ids;
    for (const TRequest &Request : std::as_const(FHeldRequests))
        Ids.append(Request.MyId);
    // The queue is emptied before the base stop runs, so a later ResumeInput finds nothing to
    // replay.
    FHeldRequests.clear();
    ReportLoss(QStringLiteral("stopped while the flow was saturated, "), Ids, QStringLiteral(" not answered"));
    TAklanCustomInterface::Stop();
}

void TAklanServerInterface::ResumeInput()
{
    TUseGuard Guard(this);
    // The loop stops as soon as the flow saturates again, and whatever remains stays queued in its
    // order.
    while (!FHeldRequests.isEmpty() && !IsFlowSaturated()) {
        const TRequest Request = FHeldRequests.takeFirst();
        // Each replay is guarded on its own, so an exception in one handler still lets the
        // following entries run.
        VTExceptionHook::GuardEntryPoint([this, &Request] {
            // A held data request is answered now, while a held message goes to the base handler
            // without a sender.
            if (!Request.Message)
                HandleDataRequest(Request);
            else
                TAklanCustomInterface::AklanMessageReceived(nullptr, Request.Channel, Request.VCode, Request.Data,
                                                            Request.MyId, Request.ReplyId);
        });
    }
    // A handler may have stopped the task, which released the connection.
    if (FHeldRequests.isEmpty() && !IsFlowSaturated() && FAklanSCom)
        FAklanSCom->PauseReading(false);
}

// The server task only receives requests, so data replies from the partner are ignored.
void TAklanServerInterface::AklanDataReplyReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                                   const QString &AData, qint16 MyId)
{
    Q_UNUSED(Sender);
    Q_UNUSED(AChannel);
    Q_UNUSED(AVCode);
    Q_UNUSED(AData);
    Q_UNUSED(MyId);
}

void TAklanServerInterface::AklanDataRequestReceived(TAklanSCom *Sender, const QString &AChannel,
                                                     const QString &AVCode, const QString &AData, qint16 MyId,
                                                     qint16 ReplyId)
{
    Q_UNUSED(Sender);
    // The last field is false, which marks a data request rather than a message.
    const TRequest Request{AChannel, AVCode, AData, MyId, ReplyId, false};
    if (!Hold(Request))
        HandleDataRequest(Request);
}

void TAklanServerInterface::AklanMessageReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                                 const QString &AData, qint16 MyId, qint16 ReplyId)
{
    // Messages go through the same queue as data requests, so the two kinds keep their relative
    // order.
    if (!Hold({AChannel, AVCode, AData, MyId, ReplyId, true}))
        TAklanCustomInterface::AklanMessageReceived(Sender, AChannel, AVCode, AData, MyId, ReplyId);
}

// Later requests wait behind held ones, so that the order stays.
bool TAklanServerInterface::Hold(const TRequest &ARequest)
{
    if (FHeldRequests.isEmpty() && !IsFlowSaturated())
        return false;
    FHeldRequests.append(ARequest);
    // Pausing reading lets TCP flow control hold the partner back until ResumeInput turns reading
    // on again.
    if (FAklanSCom)
        FAklanSCom->PauseReading(true);
    const QString Kind = ARequest.Message ? QStringLiteral("MessageReceived") : QStringLiteral("DataRequestReceived");
    ReportEvent(etGeneral, Kind + QStringLiteral(", held while the flow is saturated (Id ")
                               + QString::number(ARequest.MyId) + QLatin1Char(')'));
    return true;
}

void TAklanServerInterface::HandleDataRequest(const TRequest &ARequest)
{
    TUseGuard Guard(this);
    const QString &AChannel = ARequest.Channel;
    const QString &AVCode = ARequest.VCode;
    const QString &AData = ARequest.Data;
    const QString Id = QString::number(ARequest.MyId);
    // Only the first 14 characters of the data are logged.
    ReportEvent(etReceived, QStringLiteral("DataRequestReceived (Channel ") + AChannel + QStringLiteral(", VCode ")
                                + AVCode + QStringLiteral(", Id ") + Id + QStringLiteral(", Msg: ") + AData.left(14)
                                + QStringLiteral("...)"));
    bool Valid = true;
    const QString VCodeIn = ReadParamString(QStringLiteral("VCodeIn"), QString());
    if (AVCode != VCodeIn) {
        Valid = false;
        ReportEvent(etError, QStringLiteral("DataRequestReceived, invalid VCode, received: ") + AVCode
                                 + QStringLiteral(", expected: ") + VCodeIn);
    }
    // Both checks always run, so a request wrong in both VCode and channel logs two errors.
    if (AChannel != FChannel) {
        Valid = false;
        ReportEvent(etError, QStringLiteral("DataRequestReceived, invalid channel, received: ") + AChannel
                                 + QStringLiteral(", expected: ") + FChannel);
    }
    // A rejected request gets no reply and no hook run, and is not passed on.
    if (!Valid) {
        FLastError = ecReceive;
        return;
    }
    FLastError = ecNone;
    if (FAklanSCom) {
        // The reply carries the task's own VCode and the request's ReplyId. Its text is the data
        // cut to 164 characters plus "00": a 200-character request gives a 166-character reply,
        // and a 10-character one gives 12.
        FAklanSCom->SendDataReply(AChannel, FVCode, AData.left(ReplyDataLength) + QStringLiteral("00"), ARequest.ReplyId);
        ReportEvent(etGeneral, QStringLiteral("SendDataReply (Channel ") + AChannel + QStringLiteral(", VCode ")
                                   + FVCode + QStringLiteral(", Id ") + Id + QStringLiteral(", Msg: ")
                                   + AData.left(14) + QStringLiteral("...)"));
    }
    // The passed-on message is numbered by the request's MyId.
    TVTMessage Msg = TVTMessage::Create(ARequest.MyId, AData);
    // The hook runs after the reply has gone out, so clearing Valid only stops the message from
    // being passed on.
    DoAfterDataRequestReceived(Msg, Valid);
    if (Valid && OnMessageProcessed)
        OnMessageProcessed(this, Msg);
}

void TAklanServerInterface::DoAfterDataRequestReceived(TVTMessage &Msg, bool &Valid)
{
    RunMessageHook(shAfterDataRequestReceived, Msg, Valid, {false, '"'});
}
