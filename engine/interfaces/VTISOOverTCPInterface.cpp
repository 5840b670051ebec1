#include "engine/interfaces/VTISOOverTCPInterface.h"

#include "base/AnsiCodec.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTScripter.h"
#include "engine/VTStopDrain.h"
#include "engine/interfaces/VTRfc1006Lib.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <utility>

using VTExceptionHook::GuardEntryPoint;

namespace {

constexpr int ProgressIntervalMs = 10;
constexpr int TimedOut = -1;
constexpr qint32 MayHaveArrived = 2;

TISOOverTCPInterface *selfOf(const scr::CallContext &C)
{
    return static_cast<TISOOverTCPInterface *>(static_cast<QObject *>(C.self()));
}

void defineIsoInterfaceClass(TorvScripter &AScripter)
{
    scr::ClassType &Class =
        AScripter.defineClass(QStringLiteral("TISOOverTCPInterface"), QStringLiteral("TCustomInterface"));
    Class.property(QStringLiteral("ConnectionState"), QStringLiteral("Integer"),
                   [](scr::CallContext &C) { C.setResult(selfOf(C)->ConnectionState()); });
    Class.method(QStringLiteral("GetConnectionText"), 0, QStringLiteral("string"),
                 [](scr::CallContext &C) { C.setResult(selfOf(C)->GetConnectionText()); });
    Class.method(
        QStringLiteral("IsoResultToStr"), 1, QStringLiteral("string"),
        [](scr::CallContext &C) { C.setResult(selfOf(C)->IsoResultToStr(C.integer(0))); }, 0, {},
        QStringLiteral("AResult: Integer"));
    Class.method(
        QStringLiteral("IsoStatusToStr"), 1, QStringLiteral("string"),
        [](scr::CallContext &C) { C.setResult(TISOOverTCPInterface::IsoStatusToStr(C.integer(0))); }, 0, {},
        QStringLiteral("AStatus: Integer"));
}

} // namespace

TISOOverTCPInterface::TISOOverTCPInterface()
    : FQueue(this)
{
    FTimer.setInterval(FHeartbeatInterval);
    connect(&FTimer, &QTimer::timeout, this, [this] { GuardEntryPoint([this] { HeartbeatTimerTick(); }); });
    FProgressTimer.setInterval(ProgressIntervalMs);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { GuardEntryPoint([this] { Settle(); }); });
    defineIsoInterfaceClass(*FScripter);
    VTScriptBindings::AddTaskObject(*FScripter, this);
}

TISOOverTCPInterface::~TISOOverTCPInterface()
{
    FTimer.stop();
    DrainAndClose();
}

QString TISOOverTCPInterface::Description() const
{
    return InterfaceTypeToStr(TaskType()) + QStringLiteral(" (") + GetConnectionText() + QLatin1Char(')');
}

QString TISOOverTCPInterface::EmptyParams()
{
    return TCustomInterface::EmptyParams()
           + QStringLiteral("Address=127.0.0.1\r\n"
                            "Port=102\r\n"
                            "SourceTSAP=Vantrel\r\n"
                            "DestTSAP=\r\n"
                            "HeartbeatInterval=250\r\n"
                            "AliveTime=5000\r\n"
                            "ConnectTimeout=5000\r\n"
                            ";MessageTimeout: -1 (wait until completed), 0 (do not wait), >0 (timeout in [ms]) \r\n"
                            "MessageTimeout=0\r\n"
                            ";MaxMessageLength max. number of bytes for messages (default)\r\n"
                            "MaxMessageLength=1000\r\n");
}

void TISOOverTCPInterface::SetParamText(const QString &AText)
{
    TCustomInterface::SetParamText(AText);
    FAddress = AnsiCodec::encode(ReadParamString(QStringLiteral("Address"), QString()));
    FPort = ReadParamInteger(QStringLiteral("Port"), 102);
    FSSAP = AnsiCodec::encode(ReadParamString(QStringLiteral("SourceTSAP"), QString()));
    FDSAP = AnsiCodec::encode(ReadParamString(QStringLiteral("DestTSAP"), QString()));
    FKeepAliveTime = ReadParamInteger(QStringLiteral("AliveTime"), 5000);
    FHeartbeatInterval = ReadParamInteger(QStringLiteral("HeartbeatInterval"), 250);
    // A timer of interval 0 would fire constantly: 0 or less means no heartbeat.
    if (FHeartbeatInterval > 0)
        FTimer.setInterval(FHeartbeatInterval);
    else
        FTimer.stop();
    FConnectionTimeout = ReadParamInteger(QStringLiteral("ConnectTimeout"), 5000);
    FMessageTimeout = ReadParamInteger(QStringLiteral("MessageTimeout"), -1);
}

void TISOOverTCPInterface::Stop()
{
    TCustomInterface::Stop();
    FClosing = true;
    FTimer.stop();
    DrainAndClose();
    FLinkLost = false;
    EndSaturation();
}

QString TISOOverTCPInterface::GetConnectionText() const
{
    return AnsiCodec::decode(FAddress) + QLatin1Char(':') + QString::number(FPort) + QLatin1Char('/')
           + AnsiCodec::decode(FDSAP);
}

QString TISOOverTCPInterface::IsoResultToStr(int AResult) const
{
    switch (AResult) {
    case 0: return QStringLiteral("OK");
    case -1: return QStringLiteral("time-out");
    case -2: return QStringLiteral("no resources available for connection");
    case -3: return QStringLiteral("connection closed");
    case -5: return QStringLiteral("general error");
    case -6: return QStringLiteral("unknown partner '") + AnsiCodec::decode(FDSAP) + QLatin1Char('\'');
    case -7: return QStringLiteral("socket error");
    case -10: return QStringLiteral("server already runing");
    case -11: return QStringLiteral("unable to start server");
    case -12: return QStringLiteral("server not running");
    case -13: return QStringLiteral("no client connected to server");
    case -14: return QStringLiteral("buffer too small");
    case -20: return QStringLiteral("array too small");
    case -21: return QStringLiteral("connection already established.");
    case -99: return QStringLiteral("invalid connection Id");
    default: return QString();
    }
}

QString TISOOverTCPInterface::IsoStatusToStr(int AStatus)
{
    switch (AStatus) {
    case 1: return QStringLiteral("connected");
    case 0: return QStringLiteral("not connected");
    case -3: return QStringLiteral("connection never opened");
    case -99: return QStringLiteral("invalid connection Id");
    default: return QString();
    }
}

int TISOOverTCPInterface::SendTimeout(int AMessageTimeout)
{
    return AMessageTimeout < 0 || AMessageTimeout > MaxSendWaitMs ? MaxSendWaitMs : AMessageTimeout;
}

bool TISOOverTCPInterface::LibraryExists(const QString &AFilePath)
{
    return TRfc1006Lib::LibraryExists(AFilePath);
}

void TISOOverTCPInterface::DoStarted()
{
    TCustomInterface::DoStarted();
    if (FHeartbeatInterval > 0)
        FTimer.start(FHeartbeatInterval);
}

// The message goes into the library's queue without waiting; whether it reached TCP is known
// later (Settle), and a message the task waits for holds the flow back until then.
void TISOOverTCPInterface::DoSendMessage(TVTMessage Msg)
{
    TCustomInterface::DoSendMessage(Msg);
    const QScopedValueRollback Sending(FSending, true);
    if (FConnectionState != 1) {
        // A server without a partner waits for one, which is no error of the task; a client has
        // lost its connection.
        if (TaskType() == vitIsoOverTcpClient)
            FLastError = ecSend;
        ReportLoss(QStringLiteral("not connected, "), {Msg.ID}, QStringLiteral(" not sent"));
        return;
    }
    if (!TRfc1006Lib::AccountsSends()) {
        // Sent as the library can: waiting as "MessageTimeout" says, judged by the result.
        const qint32 Result = TRfc1006Lib::Tx(FConnection, Msg.Text.toUtf8(), FMessageTimeout);
        if (Result >= 0) {
            ReportSent();
            return;
        }
        FailSend(Msg.ID, Result);
        Settle();
        return;
    }
    qint32 Result = TRfc1006Lib::Tx(FConnection, Msg.Text.toUtf8(), 0);
    TRfc1006Lib::TTxProgress Progress;
    if (Result >= 0)
        Result = TRfc1006Lib::TxProgress(FConnection, Progress);
    if (Result < 0) {
        FailSend(Msg.ID, Result);
        Settle();
        return;
    }
    const int Wait = SendTimeout(FMessageTimeout);
    FQueue.SetConnection(FConnection);
    FQueue.Add(Progress.LastTaken, Msg.ID, Wait != 0, QDeadlineTimer(Wait));
    if (Wait == 0)
        ReportSent();
    Settle();
}

// The reconnect tick is an event-loop entry point: a Start whose script hook throws reaches
// the exception hook.
void TISOOverTCPInterface::ReconnectTimerTick()
{
    GuardEntryPoint([this] { TCustomInterface::ReconnectTimerTick(); });
}

void TISOOverTCPInterface::HeartbeatTimerTick()
{
    const int State = TRfc1006Lib::Status(FConnection);
    // No change, or a link lost: Settle reports that with what it took.
    if (State == FConnectionState || FConnectionState == 1) {
        Settle();
        return;
    }
    FConnectionState = State;
    if (State == 1) {
        if (FLastError == ecSend) // the partner is back: an earlier failed send is history
            FLastError = ecNone;
        ReportEvent(etConnected, GetConnectionText());
        Settle();
        return;
    }
    ReportDisconnected(State);
    ConnectionLost();
}

bool TISOOverTCPInterface::CheckLibrary()
{
    if (LibraryExists(TRfc1006Lib::FilePath()))
        return true;
    ReportEvent(etError, QStringLiteral("library '") + TRfc1006Lib::FileName() + QStringLiteral("' not found"));
    return false;
}

// The link is ended first, so that what the close discards is known exactly: a TSDU the library
// finishes sending in the meantime is not named.
void TISOOverTCPInterface::CloseConnection()
{
    // Ended on purpose: no loss to report, and none found earlier is handed over any more.
    FConnectionState = 0;
    ++FRun;
    if (FConnection >= 0) {
        TRfc1006Lib::Disconnect(FConnection);
        Settle();
        ReportNotSent(FQueue.TakeAll(), QStringLiteral(" not sent"));
        TRfc1006Lib::Close(FConnection);
    }
    FConnection = -1;
    FQueue.SetConnection(-1);
    FQueue.ForgetLastArrived();
    FProgressTimer.stop();
}

// Waits without the event loop: no timer runs and no message is delivered meanwhile.
void TISOOverTCPInterface::DrainAndClose()
{
    TVTStopDrain::Drain({&FQueue}, TVTStopDrain::Deadline());
    CloseConnection();
}

void TISOOverTCPInterface::Settle()
{
    QList<qint32> Lost, InDoubt;
    int Sent = 0;
    bool LinkLost = false;
    TRfc1006Lib::TTxProgress Progress;
    // A wait that fails may end the link, which loses the rest: looked at once more then; so
    // does a loss seen while the status still said connected.
    for (bool Again = true; Again;) {
        // The status first: once it tells of a loss, the library has set aside all it took.
        if (FConnectionState == 1) {
            const int State = TRfc1006Lib::Status(FConnection);
            LinkLost = LinkLost || State != 1;
            FConnectionState = State;
        }
        bool Took = false;
        quint64 First = 0, Last = 0;
        for (qint32 Kind; FConnection >= 0 && (Kind = TRfc1006Lib::TxLost(FConnection, First, Last)) > 0; Took = true)
            (Kind == MayHaveArrived ? InDoubt : Lost) += FQueue.TakeLost(First, Last);
        if (FConnection >= 0 && TRfc1006Lib::TxProgress(FConnection, Progress) == 0) {
            Sent += int(FQueue.Written(Progress.LastWritten).size());
            FQueue.TakeAcknowledged(Progress.LastAcked);
        }
        Again = FailExpiredWaits(Sent) || (Took && FConnectionState == 1);
    }
    if (LinkLost) {
        FLinkLost = true;
        ReportDisconnected(FConnectionState);
    }
    ReportNotSent(Lost, QStringLiteral(" not sent"));
    ReportNotSent(InDoubt, QStringLiteral(" not confirmed"));
    for (int I = 0; I < Sent; ++I)
        ReportSent();
    UpdateSaturation(Progress.QueuedBytes);
    if (LinkLost)
        HandOverLoss();
}

void TISOOverTCPInterface::ReportDisconnected(int AState)
{
    ReportEvent(etDisconnected, GetConnectionText() + QStringLiteral(", ") + IsoStatusToStr(AState));
    // Where the loss begins: everything after this message is named.
    const qint32 LastArrived = FQueue.LastArrived();
    FQueue.ForgetLastArrived();
    if (LastArrived >= 0)
        ReportEvent(etGeneral,
                    QStringLiteral("last message acknowledged by the partner's TCP: ") + QString::number(LastArrived));
}

// A hand-over of the flow is no place to stop the tasks before this one: that follows it.
void TISOOverTCPInterface::HandOverLoss()
{
    if (!FSending) {
        ConnectionLost();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, Run = FRun] {
            if (Run == FRun && FConnectionState != 1)
                GuardEntryPoint([this] { ConnectionLost(); });
        },
        Qt::QueuedConnection);
}

bool TISOOverTCPInterface::FailExpiredWaits(int &ASent)
{
    bool LinkEnded = false;
    for (const auto &[Tsdu, MsgId] : FQueue.Expired()) {
        const qint32 Result = FConnection >= 0 ? TRfc1006Lib::TxWithdraw(FConnection, Tsdu) : -3;
        if (Result == 1) {
            ASent += int(FQueue.Written(Tsdu).size());
            continue;
        }
        FQueue.Remove(Tsdu);
        LinkEnded = LinkEnded || Result == TimedOut;
        FailSend(MsgId, TimedOut);
    }
    return LinkEnded;
}

void TISOOverTCPInterface::UpdateSaturation(quint64 AQueuedBytes)
{
    if (FConnectionState == 1)
        FLinkLost = false;
    if (FLinkLost) {
        // Nothing goes out until the link is back: the heartbeat or a new Start looks again.
        FProgressTimer.stop();
        if (!std::exchange(FSaturated, true))
            OutputSaturationChanged();
    } else if (AQueuedBytes > SaturationSize || FQueue.AwaitedCount() > 0) {
        FProgressTimer.start();
        if (!std::exchange(FSaturated, true))
            OutputSaturationChanged();
    } else if (FSaturated && AQueuedBytes <= SaturationSize / 2) {
        EndSaturation();
    }
}

// Outside the call that noticed it, so that the flow takes input again in an event of its own.
void TISOOverTCPInterface::EndSaturation()
{
    FProgressTimer.stop();
    if (!FSaturated)
        return;
    FSaturated = false;
    QMetaObject::invokeMethod(
        this, [this] { GuardEntryPoint([this] { OutputDrained(); }); }, Qt::QueuedConnection);
}

void TISOOverTCPInterface::ReportSent()
{
    if (FLastError == ecSend)
        FLastError = ecNone;
    ReportEvent(etSent, GetConnectionText());
}

void TISOOverTCPInterface::ReportNotSent(const QList<qint32> &AIds, const QString &AWhat)
{
    if (AIds.isEmpty())
        return;
    FLastError = ecSend;
    ReportLoss(GetConnectionText() + QStringLiteral(" disconnected, "), AIds, AWhat);
}

void TISOOverTCPInterface::FailSend(qint32 AMsgId, int AResult)
{
    FLastError = ecSend;
    ReportLoss(GetConnectionText() + QStringLiteral(": ") + IsoResultToStr(AResult) + QStringLiteral(", "), {AMsgId},
               QStringLiteral(" not sent"));
}

void TISOOverTCPInterface::StartFailed(const QString &AText)
{
    FLastError = ecConnect;
    ReportEvent(etError, AText);
}
