/*
 * Implements the common AK LAN task. SetParamText reads the channel, VCode, spool flag and
 * time-out. Start finds the connection object, wraps it in a TAklanSCom whose events go to this
 * task's handlers, and opens it; Stop drains pending replies, may clear the spool, closes, and
 * drops both objects. SendAklanMessage records each send made while connected in FUnconfirmed.
 * Replies, the single-shot reply timer, status changes, Stop and destruction take entries out
 * again, naming the lost ones and releasing the flow once it is no longer saturated. Reply work is
 * queued in FAfterHooks while a script hook runs.
 */
#include "engine/interfaces/VTAklanCustomInterface.h"

#include "aklan/AklanError.h"
#include "aklan/AklanFinder.h"
#include "base/Exceptions.h"
#include "base/OrvLib.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTHookGate.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTScripter.h"
#include "engine/VTStopDrain.h"
#include "engine/interfaces/VTAklanLib.h"
#include "engine/interfaces/VTAklanSCom.h"
#include "engine/interfaces/VTLocalDefaults.h"

#include <QFileInfo>

#include <chrono>

using namespace std::placeholders;

namespace {

// Goes through QObject because self() yields the object the script sees; no type check is made
// here.
TAklanCustomInterface *selfOf(const scr::CallContext &C)
{
    return static_cast<TAklanCustomInterface *>(static_cast<QObject *>(C.self()));
}

void defineAklanInterfaceClass(TorvScripter &AScripter)
{
    scr::ClassType &Class =
        AScripter.defineClass(QStringLiteral("TAklanCustomInterface"), QStringLiteral("TCustomInterface"));
    Class.property(
        QStringLiteral("Channel"), QStringLiteral("string"), [](scr::CallContext &C) { C.setResult(selfOf(C)->Channel()); },
        [](scr::CallContext &C) { selfOf(C)->SetChannel(C.string(0)); });
    Class.property(QStringLiteral("ClearSpoolAfterStop"), QStringLiteral("Boolean"),
                   [](scr::CallContext &C) { C.setResult(selfOf(C)->ClearSpoolAfterStop()); });
    // Cardinal is unsigned 32 bits, so the getter widens to qint64 to keep large values positive
    // and the setter cuts the script's int64 back to 32 bits; 4294967295 round-trips unchanged.
    Class.property(
        QStringLiteral("SpoolFlag"), QStringLiteral("Cardinal"),
        [](scr::CallContext &C) { C.setResult(qint64(selfOf(C)->SpoolFlag())); },
        [](scr::CallContext &C) { selfOf(C)->SetSpoolFlag(quint32(C.int64(0))); });
    Class.property(
        QStringLiteral("TimeOut"), QStringLiteral("Integer"), [](scr::CallContext &C) { C.setResult(selfOf(C)->TimeOut()); },
        [](scr::CallContext &C) { selfOf(C)->SetTimeOut(C.integer(0)); });
    Class.property(
        QStringLiteral("VCode"), QStringLiteral("string"), [](scr::CallContext &C) { C.setResult(selfOf(C)->VCode()); },
        [](scr::CallContext &C) { selfOf(C)->SetVCode(C.string(0)); });
    // Both script methods share this parameter list; the argument indices 0 to 5 in their
    // callbacks follow its order.
    const QString SendParams =
        QStringLiteral("AChannel, AVCode, AMsgText: string; AMsgID, ASpoolFlag, ATimeOutSec: Integer");
    Class.method(
        QStringLiteral("SendAklanDataRequest"), 6, QString(),
        [](scr::CallContext &C) {
            selfOf(C)->SendAklanDataRequest(C.string(0), C.string(1), C.string(2), C.integer(3), C.integer(4),
                                            C.integer(5));
        },
        0, {}, SendParams);
    Class.method(
        QStringLiteral("SendAklanMessage"), 6, QString(),
        [](scr::CallContext &C) {
            selfOf(C)->SendAklanMessage(C.string(0), C.string(1), C.string(2), C.integer(3), C.integer(4),
                                        C.integer(5));
        },
        0, {}, SendParams);
}

// The wait for a reply when a send gives no time-out.
constexpr int DefaultTimeOutSec = 10;

bool isConnectedStatus(qint32 Status)
{
    return IAklanSCom::IsConnectedState(Status);
}

} // namespace

TAklanCustomInterface::TAklanCustomInterface()
    : FUnconfirmed(this)
{
    // Single-shot because ReplyTimedOut and SendAklanMessage restart it for the next expiry
    // instead of letting it tick.
    FReplyTimer.setSingleShot(true);
    connect(&FReplyTimer, &QTimer::timeout, this,
            [this] { VTExceptionHook::GuardEntryPoint([this] { ReplyTimedOut(); }); });
    defineAklanInterfaceClass(*FScripter);
    VTScriptBindings::AddTaskObject(*FScripter, this);
}

// The connection is not closed: releasing the object is the component's business. The replies
// still due are awaited first, as at Stop.
TAklanCustomInterface::~TAklanCustomInterface()
{
    // Draining is tried only while connected; otherwise every pending id is named at once on the
    // next line.
    if (AklanConnected())
        TVTStopDrain::Drain({&FUnconfirmed}, TVTStopDrain::Deadline());
    ReportUnconfirmed(QStringLiteral("freed, "));
    // Unhooks FUnconfirmed from the wrapper before the wrapper is freed below.
    FUnconfirmed.SetConnection(nullptr);
    FIAklanSCom.reset();
    FAklanSCom.reset();
}

bool TAklanCustomInterface::Active() const
{
    return AklanConnected();
}

QString TAklanCustomInterface::Description() const
{
    // With ConnectionName=ORDERS and a base description X, the result is "X (ORDERS)"; an absent
    // name gives "X ()".
    return TCustomInterface::Description() + QStringLiteral(" (")
           + ReadParamString(QStringLiteral("ConnectionName"), QString()) + QLatin1Char(')');
}

QString TAklanCustomInterface::EmptyParams()
{
    // CRLF-separated key=value lines appended to the common defaults; IniFile takes the local
    // default path.
    return TCustomInterface::EmptyParams()
           + QStringLiteral("Channel=\r\n"
                            "ConnectionName=\r\n"
                            "IniFile=")
           + VTLocalDefaults::AklanIniFile()
           + QStringLiteral("\r\n"
                            "ServerType=AKLANS\r\n"
                            "SpoolFlag=0\r\n"
                            "TimeOut=10\r\n"
                            "VCodeIn=DT\r\n"
                            "VCodeOut=DT\r\n");
}

QString TAklanCustomInterface::EmptyScript()
{
    return TCustomInterface::EmptyScript()
           + QStringLiteral("{procedure AfterMessageReplyReceived(Msg: string);\r\n"
                            "begin\r\n"
                            "\r\n"
                            "end;}\r\n"
                            "\r\n");
}

void TAklanCustomInterface::SetParamText(const QString &AText)
{
    TCustomInterface::SetParamText(AText);
    // Checked in the same form, through LocalPlace, that GetAklanConnection passes to the finder.
    const QString IniFile = VTLocalDefaults::LocalPlace(ReadParamString(QStringLiteral("IniFile"), QString()));
    // A missing file is only reported; the remaining parameters are still read, and Start still
    // tries the finder.
    if (!QFileInfo::exists(IniFile))
        ReportEvent(etError, QStringLiteral("Ini file ") + QuotedStr(IniFile) + QStringLiteral(" not found."));

    const auto present = [this](const QString &Key) { return Params().IndexOfName(Key) >= 0; };
    // The new key wins whenever present: with TimeOut absent and TimeOut_Data=30, FTimeOut becomes
    // 30; with neither key, 10.
    const QString TimeOutKey = present(QStringLiteral("TimeOut")) ? QStringLiteral("TimeOut") : QStringLiteral("TimeOut_Data");
    FTimeOut = ReadParamInteger(TimeOutKey, 10);

    const QString SpoolKey = present(QStringLiteral("SpoolFlag")) ? QStringLiteral("SpoolFlag") : QStringLiteral("Spool_Data");
    const QString SpoolText = ReadParamString(SpoolKey, QString());
    qint32 Spool = 0;
    // The throw stops the reading here, so VCodeOut and Channel keep their earlier values.
    if (!TryStrToInt(SpoolText, Spool))
        throw Exception(QuotedStr(SpoolText) + QStringLiteral(" is not a valid integer value"));
    // A negative value keeps its bits: -1 becomes 4294967295.
    FSpoolFlag = quint32(Spool);

    // Only VCodeOut is read here; VCodeIn appears in the defaults but is not read by this method.
    FVCode = ReadParamString(QStringLiteral("VCodeOut"), QString());
    FChannel = ReadParamString(QStringLiteral("Channel"), QString());
}

void TAklanCustomInterface::Start()
{
    TCustomInterface::Start();
    // A Stop's closing status may never arrive (the wrapper is freed): a new start ends it.
    FClosing = false;
    try {
        // Objects kept from an earlier Start whose Open threw are reused; Stop clears both, so
        // after a Stop they are fetched again.
        if (!FIAklanSCom)
            FIAklanSCom = GetAklanConnection();
        if (!FAklanSCom)
            ConnectAklanSCom();
        // The task is not marked started here; DoStarted runs from the status handlers once a
        // connected status follows a non-connected one.
        FAklanSCom->Open();
    } catch (const std::exception &) {
        ReportEvent(etError, VTExceptionHook::ExceptionMessage(std::current_exception()));
    }
}

void TAklanCustomInterface::Stop()
{
    TCustomInterface::Stop();
    // Set before Close so the non-connected status that follows is not taken as a connection
    // failure.
    FClosing = true;
    if (AklanConnected()) {
        // Waits, up to the shared stop deadline, for replies to the messages still in
        // FUnconfirmed.
        TVTStopDrain::Drain({&FUnconfirmed}, TVTStopDrain::Deadline());
        ReportUnconfirmed(QStringLiteral("stopped, "));
        // Passes the whole current count to DeleteSpool, and only when the spool holds entries.
        if (FClearSpoolAfterStop && FAklanSCom->spoolCount() > 0)
            FAklanSCom->DeleteSpool(FAklanSCom->spoolCount());
        try {
            FAklanSCom->Close();
        } catch (const std::exception &) {
            // A failed close still releases the connection below.
        }
    }
    // Covers the not-connected path, where nothing was drained; after the call above it finds no
    // ids and names nothing.
    ReportUnconfirmed(QStringLiteral("stopped, "));
    FUnconfirmed.SetConnection(nullptr);
    // The members are emptied before the objects are destroyed, so anything their destruction
    // triggers finds the task without a connection; the wrapper goes first, detaching from the
    // object.
    std::unique_ptr<TAklanSCom> Wrapper = std::move(FAklanSCom);
    std::shared_ptr<IAklanSCom> Connection = std::move(FIAklanSCom);
    Wrapper.reset();
    Connection.reset();
}

void TAklanCustomInterface::SendAklanDataRequest(const QString &AChannel, const QString &AVCode,
                                                 const QString &AMsgText, int AMsgID, int ASpoolFlag, int ATimeOutSec)
{
    // A data request while not connected is dropped without a report and is never added to
    // FUnconfirmed.
    if (!AklanConnected())
        return;
    if (!Send(AMsgID, [&] {
            // qint16 keeps the low 16 bits: id 70000 goes out as 4464.
            FAklanSCom->SendDataRequest(AChannel, AVCode, AMsgText, qint16(AMsgID), ASpoolFlag, ATimeOutSec);
        }))
        return;
    ReportEvent(etSent, QStringLiteral("SendDataRequest: VCode ") + AVCode + QStringLiteral(", channel ") + AChannel
                            + QStringLiteral(", Id ") + QString::number(AMsgID) + QStringLiteral(" timeout: ")
                            + QString::number(ATimeOutSec) + QStringLiteral(" spool flag: ")
                            + QString::number(ASpoolFlag) + QStringLiteral(", msg: ") + ShortenLogText(AMsgText, 100));
}

void TAklanCustomInterface::SendAklanMessage(const QString &AChannel, const QString &AVCode, const QString &AMsgText,
                                             int AMsgID, int ASpoolFlag, int ATimeOutSec)
{
    if (!FAklanSCom) {
        ReportLoss(QStringLiteral("SendMessage: no connection, "), {AMsgID}, QStringLiteral(" not sent"));
        return;
    }
    // Spooled while not connected, the message is the component's until it goes out.
    const bool Connected = FAklanSCom->Connected();
    if (!Send(AMsgID,
              [&] { FAklanSCom->SendMessage(AChannel, AVCode, AMsgText, qint16(AMsgID), ASpoolFlag, ATimeOutSec); }))
        return;
    if (Connected) {
        FUnconfirmed.SetConnection(FAklanSCom.get());
        const bool WasSaturated = FUnconfirmed.Saturated();
        // The size is the character total of channel, VCode and text; the expiry is the time-out
        // in ms, e.g. 0 gives 10000 and 5 gives 5000.
        FUnconfirmed.Add(AMsgID, AChannel.size() + AVCode.size() + AMsgText.size(),
                         (ATimeOutSec > 0 ? ATimeOutSec : DefaultTimeOutSec) * qint64(1000));
        // Started only when idle, for the earliest expiry among all pending messages.
        if (!FReplyTimer.isActive())
            FReplyTimer.start(std::chrono::milliseconds(FUnconfirmed.NextExpiry().remainingTime()));
        // Only the change into saturation is signalled, so repeated sends while saturated signal
        // once.
        if (!WasSaturated && FUnconfirmed.Saturated())
            OutputSaturationChanged();
    }
    ReportEvent(etSent, QStringLiteral("SendMessage: VCode ") + AVCode + QStringLiteral(", Channel ") + AChannel
                            + QStringLiteral(", Id ") + QString::number(AMsgID) + QStringLiteral(", Timeout ")
                            + QString::number(ATimeOutSec) + QStringLiteral(", Spool flag ")
                            + QString::number(ASpoolFlag) + QStringLiteral(", Msg: ") + ShortenLogText(AMsgText, 100));
}

void TAklanCustomInterface::AklanStatusChanged(TAklanSCom *Sender, qint32 nAklanStatus, qint32 nSpool,
                                               const QString &sStatus)
{
    Q_UNUSED(Sender);
    Q_UNUSED(nSpool);
    TUseGuard Guard(this);
    ReportEvent(etGeneral, QStringLiteral("status ") + QString::number(nAklanStatus) + QStringLiteral(" (") + sStatus
                               + QLatin1Char(')'));
    if (isConnectedStatus(nAklanStatus)) {
        ApplyConnectedStatus(nAklanStatus);
    } else {
        // Every non-connected status names all pending messages, including the one that follows
        // Stop's Close.
        ReportUnconfirmed(QStringLiteral("connection lost, "));
        if (!FClosing)
            DoConnectionFailure();
        // Consumed by the first non-connected status, so a later drop counts as a failure again.
        FClosing = false;
    }
    // Stored after ApplyConnectedStatus so that it compares against the previous status.
    FCurrentStatus = nAklanStatus;
}

void TAklanCustomInterface::AklanExtStatusChanged(TAklanSCom *Sender, qint32 nAklanStatus, qint32 nSpool,
                                                  const QString &sStatus)
{
    Q_UNUSED(Sender);
    Q_UNUSED(nSpool);
    TUseGuard Guard(this);
    ReportEvent(etGeneral, QStringLiteral("ext. status ") + QString::number(nAklanStatus) + QStringLiteral(" (")
                               + sStatus + QLatin1Char(')'));
    // An extended status can start the task but never names losses or reports a failure, whatever
    // its value.
    ApplyConnectedStatus(nAklanStatus);
    FCurrentStatus = nAklanStatus;
}

void TAklanCustomInterface::AklanMessageReceived(TAklanSCom *Sender, const QString &AChannel, const QString &AVCode,
                                                 const QString &AData, qint16 MyId, qint16 ReplyId)
{
    Q_UNUSED(Sender);
    TUseGuard Guard(this);
    ReportEvent(etReceived, QStringLiteral("MessageReceived (Channel ") + AChannel + QStringLiteral(", VCode ") + AVCode
                                + QStringLiteral(", Id ") + QString::number(MyId) + QStringLiteral(", reply Id ")
                                + QString::number(ReplyId) + QLatin1Char(')'));
    // Acknowledged with empty data and the partner's ReplyId before the message is processed;
    // without a wrapper no acknowledgement goes out.
    if (FAklanSCom)
        FAklanSCom->SendMessageReply(AChannel, AVCode, QString(), ReplyId);
    TVTMessage Msg = TVTMessage::Create(MyId, AData);
    bool Valid = true;
    // A hook may clear Valid, and the message is then not passed on.
    DoAfterReceiveMessage(Msg, Valid);
    if (Valid)
        DoMessageProcessed(Msg);
}

void TAklanCustomInterface::AklanMessageReplyReceived(TAklanSCom *Sender, const QString &AChannel,
                                                      const QString &AVCode, const QString &AData, qint16 MyId)
{
    Q_UNUSED(Sender);
    TUseGuard Guard(this);
    // Confirm takes MyId out; AfterConfirmed then names the earlier ids that this reply overtook.
    const bool WasSaturated = FUnconfirmed.Saturated();
    FUnconfirmed.Confirm(MyId);
    AfterConfirmed(WasSaturated);
    // Captures copies of the arguments, since the step may run later from TakeAfterHooks, after
    // these references are gone.
    AfterHooks([this, AChannel, AVCode, AData, MyId] {
        DoAfterMessageReplyReceived(AData);
        ReportEvent(etReceived, QStringLiteral("MessageReplyReceived (Channel ") + AChannel + QStringLiteral(", VCode ")
                                    + AVCode + QStringLiteral(", Id ") + QString::number(MyId) + QLatin1Char(')'));
    });
}

void TAklanCustomInterface::AfterHooks(std::function<void()> AStep)
{
    // Runs at once only when no hook runs and nothing is queued, so a new step never overtakes
    // older ones.
    if (!TVTHookGate::Running() && FAfterHooks.isEmpty()) {
        AStep();
        return;
    }
    FAfterHooks.append(std::move(AStep));
    TVTHookGate::Defer(&FAfterHooksContext, [this] { TakeAfterHooks(); });
}

// Each step is guarded on its own, as each reply of one read is.
void TAklanCustomInterface::TakeAfterHooks()
{
    TUseGuard Guard(this);
    while (!FAfterHooks.isEmpty()) {
        // Checked before every step, since the step before it may have left a hook running.
        if (TVTHookGate::Running()) {
            TVTHookGate::Defer(&FAfterHooksContext, [this] { TakeAfterHooks(); });
            return;
        }
        // takeFirst removes the step before it runs, so a step that calls AfterHooks again cannot
        // run twice.
        VTExceptionHook::GuardEntryPoint(FAfterHooks.takeFirst());
    }
}

std::shared_ptr<IAklanSCom> TAklanCustomInterface::GetAklanConnection()
{
    return TAklanFinder().GetConnection(ReadParamString(QStringLiteral("ServerType"), QString()),
                                        VTLocalDefaults::LocalPlace(ReadParamString(QStringLiteral("IniFile"), QString())),
                                        ReadParamString(QStringLiteral("ConnectionName"), QString()));
}

void TAklanCustomInterface::ConnectAklanSCom()
{
    FAklanSCom = std::make_unique<TAklanSCom>();
    // The handlers bind this task; the task owns the wrapper and frees it in Stop and the
    // destructor.
    FAklanSCom->OnDataReplyReceived = std::bind(&TAklanCustomInterface::AklanDataReplyReceived, this, _1, _2, _3, _4, _5);
    FAklanSCom->OnMessageReceived =
        std::bind(&TAklanCustomInterface::AklanMessageReceived, this, _1, _2, _3, _4, _5, _6);
    FAklanSCom->OnMessageReplyReceived =
        std::bind(&TAklanCustomInterface::AklanMessageReplyReceived, this, _1, _2, _3, _4, _5);
    FAklanSCom->OnStatus = std::bind(&TAklanCustomInterface::AklanStatusChanged, this, _1, _2, _3, _4);
    FAklanSCom->OnExtStatus = std::bind(&TAklanCustomInterface::AklanExtStatusChanged, this, _1, _2, _3, _4);
    // Attached last, so all handlers are in place before any event of the object reaches the
    // wrapper.
    FAklanSCom->ConnectTo(FIAklanSCom);
}

void TAklanCustomInterface::DoAfterMessageReplyReceived(const QString &Msg)
{
    const scr::Value NoId;
    const scr::Arg Args[] = {scr::Arg(Msg)};
    RunScriptHook(shAfterMessageReplyReceived, Args, NoId, {false, 0});
}

bool TAklanCustomInterface::AklanConnected() const
{
    return FAklanSCom && FAklanSCom->Connected();
}

bool TAklanCustomInterface::Send(int AMsgID, const std::function<void()> &ACall)
{
    try {
        ACall();
        return true;
    } catch (const EAklanError &E) {
        FLastError = ecSend;
        ReportLoss(E.Message() + QStringLiteral(", "), {AMsgID}, QStringLiteral(" not sent"));
        return false;
    }
}

void TAklanCustomInterface::ReportUnconfirmed(const QString &AHead)
{
    const bool WasSaturated = FUnconfirmed.Saturated();
    // TakeAll empties the pending set, so a second call finds nothing to name.
    const QList<qint32> Ids = FUnconfirmed.TakeAll();
    AfterConfirmed(WasSaturated);
    NameUnconfirmed(AHead, Ids);
}

// The flow takes input again outside the handler that noticed it, in an event of its own.
void TAklanCustomInterface::AfterConfirmed(bool AWasSaturated)
{
    // Runs after every removal path, so overtaken ids are named whichever event revealed them.
    NameUnconfirmed(QStringLiteral("a reply to a later message came first, "), FUnconfirmed.TakeOvertaken());
    if (FUnconfirmed.IsEmpty())
        FReplyTimer.stop();
    // Only the change from saturated to not saturated queues the call.
    if (AWasSaturated && !FUnconfirmed.Saturated())
        QMetaObject::invokeMethod(
            this, [this] { VTExceptionHook::GuardEntryPoint([this] { OutputDrained(); }); }, Qt::QueuedConnection);
}

// The timer is not moved at each reply: when it fires, it looks for the next time-out.
void TAklanCustomInterface::ReplyTimedOut()
{
    const bool WasSaturated = FUnconfirmed.Saturated();
    NameUnconfirmed(QStringLiteral("no reply in time, "), FUnconfirmed.TakeExpired());
    AfterConfirmed(WasSaturated);
    // Restarted for the earliest remaining expiry, in milliseconds.
    if (!FUnconfirmed.IsEmpty())
        FReplyTimer.start(std::chrono::milliseconds(FUnconfirmed.NextExpiry().remainingTime()));
}

void TAklanCustomInterface::NameUnconfirmed(const QString &AHead, const QList<qint32> &AIds)
{
    if (AIds.isEmpty())
        return;
    FLastError = ecSend;
    ReportLoss(AHead, AIds, QStringLiteral(" not confirmed"));
}

// A connected status starts the task only when the one before was not connected.
void TAklanCustomInterface::ApplyConnectedStatus(qint32 nAklanStatus)
{
    // With statuses 3 then 4, the 4 starts the task; a following 5 does not, since 4 was already
    // connected.
    if (isConnectedStatus(nAklanStatus) && !isConnectedStatus(FCurrentStatus))
        DoStarted();
}
