#include "engine/interfaces/VTCustomSocketInterface.h"

#include "base/AnsiCodec.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTScripter.h"
#include "engine/interfaces/VTMessageFramer.h"
#include "engine/interfaces/VTSocketLib.h"

namespace {

void defineSocketInterfaceClass(TorvScripter &AScripter)
{
    scr::ClassType &Class =
        AScripter.defineClass(QStringLiteral("TCustomSocketInterface"), QStringLiteral("TCustomInterface"));
    Class.property(
        QStringLiteral("MessageEnd"), QStringLiteral("AnsiString"),
        [](scr::CallContext &C) {
            C.setResult(scr::Value::ansi(
                static_cast<TCustomSocketInterface *>(static_cast<QObject *>(C.self()))->MessageEnd()));
        },
        [](scr::CallContext &C) {
            const scr::Value &V = C.arg(0);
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
    FMessageEnd = DecodeMessageEnd(AnsiCodec::encode(ReadParamString(QStringLiteral("MessageEnd"), QString())));
    const int MaxSize = ReadParamInteger(QStringLiteral("MaxBufferSize"), 0);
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
    FClosing = true;
}

void TCustomSocketInterface::DoAfterReceiveAnsiMessage(TVTAnsiMessage &Msg, bool &Valid)
{
    const QString Hook = QStringLiteral("AfterReceiveAnsiMessage");
    if (!ScriptActive() || !FScripter->ExistsScriptRoutine(Hook))
        return;
    RunAnsiHook(Hook, Msg, Valid);
    if (!Valid)
        ReportEvent(etInvalidMessage, QLatin1Char('\'') + Hook + QLatin1Char('\''));
}

void TCustomSocketInterface::DoBeforeSendAnsiMessage(TVTAnsiMessage &Msg, bool &Skip)
{
    const QString Hook = QStringLiteral("BeforeSendAnsiMessage");
    if (!ScriptActive() || !FScripter->ExistsScriptRoutine(Hook))
        return;
    RunAnsiHook(Hook, Msg, Skip);
}

void TCustomSocketInterface::RunAnsiHook(const QString &Hook, TVTAnsiMessage &Msg, bool &Flag)
{
    scr::Value Id(Msg.ID), Text(scr::Value::ansi(Msg.Text)), Verdict(Flag);
    const scr::Arg Args[] = {scr::Arg::byRef(Id), scr::Arg::byRef(Text), scr::Arg::byRef(Verdict)};
    ExecuteScriptHook(Hook, Args, Id);
    Flag = Verdict.toBool();
    Msg.ID = Id.toInt();
    Msg.Text = Text.toAnsi();
}

void TCustomSocketInterface::ReportSocketError(int AErrorEvent, const QString &AText)
{
    FLastError = ErrorEventToErrorCode(AErrorEvent);
    ReportEvent(etError, AText);
}

void TCustomSocketInterface::ReportOverflow(const QString &APeerText, qsizetype ASize)
{
    ReportSocketError(eeReceive, APeerText + QStringLiteral(": ") + QString::number(ASize)
                                     + QStringLiteral(" bytes received without MessageEnd, buffer dropped"));
}
