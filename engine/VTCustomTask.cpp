#include "engine/VTCustomTask.h"

#include "base/OrvLib.h"
#include "engine/VTDataFlow.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTScripter.h"

namespace {

QString quotedName(const QString &Name)
{
    return QLatin1Char('\'') + QString(Name).replace(QLatin1Char('\''), QStringLiteral("''"))
           + QLatin1Char('\'');
}

} // namespace

TCustomTask::TCustomTask()
    : FScripter(std::make_unique<TorvScripter>())
{
    FScripter->onCompileError = [this](QString &Msg, int Row, int Col, bool &ShowException) {
        ScriptCompileError(Msg, Row, Col, ShowException);
    };
    VTScriptBindings::DefineMessage(*FScripter);
    VTScriptBindings::DefineCustomTask(*FScripter);
    // Known to every task, so that scripts can reach the interface tasks of their flow.
    VTScriptBindings::DefineCustomInterface(*FScripter);
    VTScriptBindings::AddTaskObject(*FScripter, this);
    VTScriptBindings::DefineDataFlow(*FScripter);
}

TCustomTask::~TCustomTask() = default;

QString TCustomTask::EmptyScript()
{
    return QStringLiteral("{ Available specifiers:\r\n"
                          "\r\n"
                          "  TVTMessage = record\r\n"
                          "    ID: SmallInt;\r\n"
                          "    LastIn: TDateTime;\r\n"
                          "    Text: string;\r\n"
                          "  end;\r\n"
                          "\r\n"
                          "  Task: TCustomTask;\r\n"
                          "}\r\n"
                          "\r\n"
                          "{procedure InitScript;\r\n"
                          "begin\r\n"
                          "\r\n"
                          "end;}\r\n"
                          "\r\n"
                          "{procedure OnStart;\r\n"
                          "begin\r\n"
                          "\r\n"
                          "end;}\r\n"
                          "\r\n"
                          "{procedure AfterMessageIn(var MsgId: Integer; var Msg: string; var Valid: Boolean);\r\n"
                          "begin\r\n"
                          "\r\n"
                          "end;}\r\n"
                          "\r\n");
}

void TCustomTask::ProcessMessage(TVTMessage Msg)
{
    TUseGuard Guard(this);
    Msg.LastIn = Now();
    FLastMsgIn = Msg;
    bool Valid = true;
    DoAfterMessageIn(Msg, Valid);
    if (!Valid)
        return;
    bool Handled = false;
    DoHandleMessage(Msg, Handled);
    if (Handled || FTaskCategory == vtcOutboundInterface)
        DoMessageProcessed(Msg);
}

void TCustomTask::NewLogEntry(const QString &Text)
{
    ReportEvent(etGeneral, Text);
}

void TCustomTask::SetScriptText(const QString &AText)
{
    TUseGuard Guard(this);
    FScripter->setSourceText(AText);
    FScripter->compile();
    // A script without routines leaves the flag as it was.
    if (FScripter->compiled() && FScripter->routineCount() > 0) {
        FScriptActive = true;
        ExecuteScriptRoutine(QStringLiteral("InitScript"));
    }
}

void TCustomTask::SetParamText(const QString &AText)
{
    FParams.SetText(AText);
}

void TCustomTask::Start()
{
    FLastError = ecNone;
}

void TCustomTask::Stop()
{
    if (FActive) {
        FActive = false;
        ReportEvent(etStopped);
    }
    FLastError = ecNone;
}

void TCustomTask::DoAfterMessageIn(TVTMessage &Msg, bool &Valid)
{
    const QString Hook = QStringLiteral("AfterMessageIn");
    if (!FScriptActive || !FScripter->ExistsScriptRoutine(Hook))
        return;
    scr::Value Id(Msg.ID), Text(Msg.Text), IsValid(Valid);
    const scr::Arg Args[] = {scr::Arg::byRef(Id), scr::Arg::byRef(Text), scr::Arg::byRef(IsValid)};
    ExecuteScriptHook(Hook, Args, Id);
    Valid = IsValid.toBool();
    Msg.ID = Id.toInt();
    Msg.Text = Text.toString();
    if (!Valid)
        ReportEvent(etInvalidMessage, QLatin1Char('"') + Hook + QLatin1Char('"'));
}

void TCustomTask::DoMessageProcessed(TVTMessage Msg)
{
    if (OnMessageProcessed)
        OnMessageProcessed(this, Msg);
}

void TCustomTask::DoStarted()
{
    TUseGuard Guard(this);
    FActive = true;
    ExecuteScriptRoutine(QStringLiteral("OnStart"));
    if (OnStarted)
        OnStarted(this, QString());
}

bool TCustomTask::ExecuteScriptRoutine(const QString &Name, std::span<const scr::Arg> Params,
                                       const QString &Info, scr::Value *Result)
{
    if (Result)
        *Result = scr::Value(false);
    if (!FScriptActive || !FScripter->ExistsScriptRoutine(Name))
        return false;
    {
        TUseGuard Guard(this);
        scr::Value Value = FScripter->ExecuteMethod(Name, Params);
        if (Result)
            *Result = Value;
    }
    ReportEvent(etScriptMethod, Info.isEmpty() ? quotedName(Name) : quotedName(Name) + QStringLiteral(", ") + Info);
    return true;
}

void TCustomTask::ExecuteScriptHook(const QString &Name, std::span<const scr::Arg> Params, const scr::Value &MsgId)
{
    const int Before = MsgId.toInt();
    try {
        TUseGuard Guard(this);
        FScripter->ExecuteMethod(Name, Params);
    } catch (...) {
        ReportDroppedMessage(Name, Before);
        throw;
    }
    QString Info = quotedName(Name) + QStringLiteral(", id: ") + QString::number(Before);
    const int After = MsgId.toInt();
    if (After != Before)
        Info += QStringLiteral(" -> ") + QString::number(After);
    ReportEvent(etScriptMethod, Info);
}

void TCustomTask::ReportDroppedMessage(const QString &Name, int MsgId) noexcept
{
    try {
        ReportEvent(etError, QStringLiteral("message not processed: task %1, hook %2, id: %3, %4")
                                 .arg(quotedName(FName), quotedName(Name), QString::number(MsgId),
                                      VTExceptionHook::ExceptionMessage(std::current_exception())));
    } catch (...) {
        // The hook's own exception is the one to hand on.
    }
}

void TCustomTask::ScriptCompileError(QString &Msg, int Row, int Col, bool &ShowException)
{
    Q_UNUSED(Row);
    Q_UNUSED(Col);
    ShowException = false;
    FScriptActive = false;
    ReportEvent(etError, Msg);
}

bool TCustomTask::IsFlowProcessing() const
{
    return FDataFlow && FDataFlow->Processing();
}

void TCustomTask::ReportEvent(TVTTaskEventType EventType, const QString &EventInfo)
{
    if (OnTaskEvent)
        OnTaskEvent(this, EventType, EventInfo);
}

QString TCustomTask::ReadParamString(const QString &Key, const QString &Default) const
{
    return ReadCfgString(FParams, Key, Default);
}

int TCustomTask::ReadParamInteger(const QString &Key, int Default) const
{
    return ReadCfgInteger(FParams, Key, Default);
}

bool TCustomTask::ReadParamBool(const QString &Key, bool Default) const
{
    const int Index = FParams.IndexOfName(Key);
    return Index >= 0 ? TextToBool(FParams.ValueFromIndex(Index)) : Default;
}
