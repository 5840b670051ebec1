/*
 * Provides the socket tasks' base: the MessageEnd terminator, the receive-buffer limit, the
 * closing mark and the two ANSI script hooks. The constructor defines the "TCustomSocketInterface"
 * script class with a MessageEnd property and registers the task with its scripter. SetParamText
 * decodes MessageEnd and MaxBufferSize. Start clears the closing mark and Stop sets it after the
 * base stop. The remaining helpers set LastError and log errors, buffer overflows and messages a
 * connection's writer lost.
 */
#include "engine/interfaces/VTCustomSocketInterface.h"

#include "base/AnsiCodec.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTScripter.h"
#include "engine/interfaces/VTMessageFramer.h"
#include "engine/interfaces/VTSocketLib.h"
#include "engine/interfaces/VTSocketWriter.h"

using VTExceptionHook::GuardEntryPoint;

namespace {

void defineSocketInterfaceClass(TorvScripter &AScripter)
{
    scr::ClassType &Class =
        AScripter.defineClass(QStringLiteral("TCustomSocketInterface"), QStringLiteral("TCustomInterface"));
    // Both accessors cast the script's self object back to this class to reach MessageEnd.
    Class.property(
        QStringLiteral("MessageEnd"), QStringLiteral("AnsiString"),
        [](scr::CallContext &C) {
            C.setResult(scr::Value::ansi(
                static_cast<TCustomSocketInterface *>(static_cast<QObject *>(C.self()))->MessageEnd()));
        },
        [](scr::CallContext &C) {
            const scr::Value &V = C.arg(0);
            // The setter unwraps a reference argument, so both plain values and references are
            // accepted.
            const scr::Value &Text = V.kind() == scr::Kind::Ref ? *V.asRef() : V;
            static_cast<TCustomSocketInterface *>(static_cast<QObject *>(C.self()))->SetMessageEnd(Text.toAnsi());
        });
}

} // namespace

TCustomSocketInterface::TCustomSocketInterface()
    : FMaxBufferSize(TMessageFramer::DefaultMaxSize)
{
    defineSocketInterfaceClass(*FScripter);
    VTScriptBindings::AddTaskObject(*FScripter, this);
}

void TCustomSocketInterface::SetParamText(const QString &AText)
{
    TCustomInterface::SetParamText(AText);
    // The parameter is first encoded to ANSI bytes and only then decoded, so its escapes yield raw
    // bytes.
    FMessageEnd = DecodeMessageEnd(AnsiCodec::encode(ReadParamString(QStringLiteral("MessageEnd"), QString())));
    const int MaxSize = ReadParamInteger(QStringLiteral("MaxBufferSize"), 0);
    // Zero, a negative number or a missing key gives the framer's default: "MaxBufferSize=-5"
    // falls back to TMessageFramer::DefaultMaxSize.
    FMaxBufferSize = MaxSize > 0 ? MaxSize : TMessageFramer::DefaultMaxSize;
}

void TCustomSocketInterface::Start()
{
    TCustomInterface::Start();
    FClosing = false;
    // Only where received bytes are split into messages: an outbound-only client just sends.
    if (FMessageEnd.isEmpty() && (TaskType() == vitSocketServer || ExpectsReply()))
        ReportSocketError(eeGeneral, QStringLiteral("MessageEnd is empty: received data never completes a message"));
}

void TCustomSocketInterface::Stop()
{
    TCustomInterface::Stop();
    // The mark is set after the base stop. A disconnect handler that sees it, as the client's
    // does, skips DoConnectionFailure for the expected close.
    FClosing = true;
}

void TCustomSocketInterface::DoAfterReceiveAnsiMessage(TVTAnsiMessage &Msg, bool &Valid)
{
    RunMessageHook(shAfterReceiveAnsiMessage, Msg, Valid, {true, '\''});
}

void TCustomSocketInterface::DoBeforeSendAnsiMessage(TVTAnsiMessage &Msg, bool &Skip)
{
    RunMessageHook(shBeforeSendAnsiMessage, Msg, Skip, {true, 0});
}

void TCustomSocketInterface::ReportSocketError(int AErrorEvent, const QString &AText)
{
    FLastError = ErrorEventToErrorCode(AErrorEvent);
    ReportEvent(etError, AText);
}

void TCustomSocketInterface::ReportOverflow(const QString &APeerText, qsizetype ASize)
{
    // For example: "host:80: 17000000 bytes received without MessageEnd, buffer dropped".
    ReportSocketError(eeReceive, APeerText + QStringLiteral(": ") + QString::number(ASize)
                                     + QStringLiteral(" bytes received without MessageEnd, buffer dropped"));
}

void TCustomSocketInterface::AttachWriter(TSocketWriter &AWriter, std::function<QString()> APeerText)
{
    // The peer-text function is called at each send, so the log shows the peer as it is at that
    // moment.
    AWriter.OnSent = [this, APeerText] { GuardEntryPoint([this, &APeerText] { ReportEvent(etSent, APeerText()); }); };
    AWriter.OnSaturated = [this] { OutputSaturationChanged(); };
    AWriter.OnDrained = [this] { GuardEntryPoint([this] { OutputDrained(); }); };
}

const QString TCustomSocketInterface::Disconnected = QStringLiteral("disconnected");

void TCustomSocketInterface::ReportUnsent(TSocketWriter &AWriter, const QString &APeerText, const QString &AEnd)
{
    // Both lists and the saturation state are read before Clear, which forgets them.
    const QList<qint32> Unconfirmed = AWriter.Unconfirmed();
    const QList<qint32> Unsent = AWriter.Unsent();
    const bool WasSaturated = AWriter.Saturated() || AWriter.Failed();
    AWriter.Clear();
    // The flow is told about the drain through the event loop, after this handler has returned.
    if (WasSaturated)
        QMetaObject::invokeMethod(
            this, [this] { GuardEntryPoint([this] { OutputDrained(); }); }, Qt::QueuedConnection);
    // When nothing was lost, LastError is left unchanged.
    if (Unconfirmed.isEmpty() && Unsent.isEmpty())
        return;
    FLastError = ecSend;
    const QString Head = APeerText + QLatin1Char(' ') + AEnd + QStringLiteral(", ");
    // Unconfirmed messages are logged before unsent ones, both under the same head, for example
    // "host:80 disconnected, ".
    if (!Unconfirmed.isEmpty())
        ReportLoss(Head, Unconfirmed, QStringLiteral(" not confirmed"));
    if (!Unsent.isEmpty())
        ReportLoss(Head, Unsent, QStringLiteral(" not sent"));
}
