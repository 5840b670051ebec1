/*
 * Implements what every flow task shares: the intake path ProcessMessage, then DoAfterMessageIn
 * (the script hook AfterMessageIn), then DoHandleMessage, then DoMessageProcessed, which hands the
 * message on through OnMessageProcessed. Every script hook runs through CallHook, which does
 * nothing unless the script is active and defines the hook, and which keeps the task InUse and a
 * TVTHookGate run open for the call. ExecuteScriptRoutine, RunScriptHook and RunMessageHook add
 * reporting and by-reference message cells on top of it. The backpressure helpers ask the data
 * flow, or the task alone, whether output is saturated and resume the first task's input once it
 * drains.
 */
#include "engine/VTCustomTask.h"

#include "base/OrvLib.h"
#include "engine/VTDataFlow.h"
#include "engine/VTExceptionHook.h"
#include "engine/VTHookGate.h"
#include "engine/VTLossLines.h"
#include "engine/VTScriptBindings.h"
#include "engine/VTScripter.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>

namespace {

// Wraps Name in single quotes and doubles any quote inside it, e.g. it's becomes 'it''s'.
QString quotedName(const QString &Name)
{
    return QLatin1Char('\'') + QString(Name).replace(QLatin1Char('\''), QStringLiteral("''"))
           + QLatin1Char('\'');
}

// "'Name'" of each hook, made once: reports name a hook for every message.
const QString &quotedHookName(TVTScriptHook AHook)
{
    // Built once by the function-local static initializer and indexed by the hook's enum value, so
    // AHook must lie in 0..shHookCount-1.
    static const std::array<QString, shHookCount> Names = [] {
        std::array<QString, shHookCount> Quoted;
        for (int Hook = 0; Hook < shHookCount; ++Hook)
            Quoted[Hook] = quotedName(ScriptHookName(TVTScriptHook(Hook)));
        return Quoted;
    }();
    return Names[AHook];
}

} // namespace

TCustomTask::TCustomTask()
    : FScripter(std::make_unique<TorvScripter>())
{
    // Set before any script is loaded, so a failing compile goes to ScriptCompileError, which
    // switches the script off and reports etError.
    FScripter->onCompileError = [this](QString &Msg, int Row, int Col, bool &ShowException) {
        ScriptCompileError(Msg, Row, Col, ShowException);
    };
    VTScriptBindings::DefineMessage(*FScripter);
    VTScriptBindings::DefineCustomTask(*FScripter);
    // Known to every task, so that scripts can reach the interface tasks of their flow.
    VTScriptBindings::DefineCustomInterface(*FScripter);
    // Makes this task reachable from scripts as the Task specifier that EmptyScript lists.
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
    // Keeps the task InUse for the whole intake, exceptions included, so the flow defers freeing
    // it.
    TUseGuard Guard(this);
    Msg.LastIn = Now();
    // Stored before any hook runs, so FLastMsgIn keeps the message as it arrived even when the
    // hook changes, rejects or throws on it.
    FLastMsgIn = Msg;
    bool Valid = true;
    DoAfterMessageIn(Msg, Valid);
    // A hook that leaves Valid false drops the message here: it is neither handled nor passed on.
    if (!Valid)
        return;
    bool Handled = false;
    DoHandleMessage(Msg, Handled);
    // Outbound interfaces pass every valid message on; other categories pass it on only when
    // DoHandleMessage marked it handled.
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
        // InitScript runs right after a successful compile, so its effects happen at load time,
        // before Start.
        ExecuteScriptRoutine(shInitScript);
    }
}

void TCustomTask::SetParamText(const QString &AText)
{
    FParams.SetText(AText);
}

void TCustomTask::Start()
{
    // The base only clears the last error; DoStarted is what marks the task active.
    FLastError = ecNone;
}

void TCustomTask::Stop()
{
    // etStopped is reported only on the change from active, so a second Stop stays silent.
    if (FActive) {
        FActive = false;
        ReportEvent(etStopped);
    }
    FLastError = ecNone;
}

void TCustomTask::DoAfterMessageIn(TVTMessage &Msg, bool &Valid)
{
    // A false Valid is reported as etInvalidMessage with the hook name in double quotes.
    RunMessageHook(shAfterMessageIn, Msg, Valid, {true, '"'});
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
    ExecuteScriptRoutine(shOnStart);
    if (OnStarted)
        OnStarted(this, QString());
}

// Returns false without calling anything when the script is inactive or the hook is undefined,
// leaving Result untouched. Result is written only after a normal return; an exception from the
// call passes through.
bool TCustomTask::CallHook(TVTScriptHook AHook, std::span<const scr::Arg> Params, scr::Value *Result)
{
    if (!FScriptActive)
        return false;
    const scr::Routine &Routine = FScripter->Hook(AHook);
    if (!Routine)
        return false;
    TUseGuard Guard(this);
    // Open for the call, so IsFlowSaturated can tell that a hook is running.
    const TVTHookGate::TRun Run;
    scr::Value Value = FScripter->call(Routine, Params);
    if (Result)
        *Result = Value;
    return true;
}

bool TCustomTask::ExecuteScriptRoutine(TVTScriptHook AHook, std::span<const scr::Arg> Params, const QString &Info,
                                       scr::Value *Result)
{
    // Result starts false, so a caller sees false when no routine ran.
    if (Result)
        *Result = scr::Value(false);
    if (!CallHook(AHook, Params, Result))
        return false;
    const QString &Name = quotedHookName(AHook);
    ReportEvent(etScriptMethod, Info.isEmpty() ? Name : Name + QStringLiteral(", ") + Info);
    return true;
}

bool TCustomTask::RunScriptHook(TVTScriptHook AHook, std::span<const scr::Arg> Params, const scr::Value &MsgId,
                                THookReport Report)
{
    // Read before the call because MsgId may be a by-reference cell the hook changes. For example,
    // a hook that turns 5 into 6 is logged as 'Name', id: 5 -> 6.
    const int Before = MsgId.toInt();
    try {
        if (!CallHook(AHook, Params))
            return false;
    } catch (...) {
        ReportDroppedMessage(ScriptHookName(AHook), Before);
        throw;
    }
    if (!Report.ReportRun)
        return true;
    QString Info = quotedHookName(AHook) + QStringLiteral(", id: ") + QString::number(Before);
    const int After = MsgId.toInt();
    if (After != Before)
        Info += QStringLiteral(" -> ") + QString::number(After);
    ReportEvent(etScriptMethod, Info);
    return true;
}

bool TCustomTask::RunMessageHook(TVTScriptHook AHook, TVTMessage &Msg, bool &Flag, THookReport Report,
                                 std::span<const scr::Arg> Leading)
{
    // The number and text go into script cells the hook can change by reference. They are copied
    // back only when the hook ran and returned, so Msg stays untouched otherwise.
    scr::Value Id(Msg.ID), Text(Msg.Text);
    if (!RunMessageCells(AHook, Id, Text, Flag, Report, Leading))
        return false;
    Msg.ID = Id.toInt();
    Msg.Text = Text.toString();
    return true;
}

bool TCustomTask::RunMessageHook(TVTScriptHook AHook, TVTAnsiMessage &Msg, bool &Flag, THookReport Report)
{
    // The ANSI text stays as bytes through scr::Value::ansi and is read back with toAnsi.
    scr::Value Id(Msg.ID), Text(scr::Value::ansi(Msg.Text));
    if (!RunMessageCells(AHook, Id, Text, Flag, Report, {}))
        return false;
    Msg.ID = Id.toInt();
    Msg.Text = Text.toAnsi();
    return true;
}

bool TCustomTask::RunMessageCells(TVTScriptHook AHook, scr::Value &Id, scr::Value &Text, bool &Flag,
                                  THookReport Report, std::span<const scr::Arg> Leading)
{
    // Checked here as well, so that Flag stays untouched when nothing will run.
    if (!FScriptActive || !FScripter->Hook(AHook))
        return false;
    scr::Value FlagCell(Flag);
    // Leading arguments come first, then Id, Text and the flag cell, matching (Leading...; var
    // MsgId; var Msg; var Flag).
    QVarLengthArray<scr::Arg, 4> Args(Leading.begin(), Leading.end());
    Args.push_back(scr::Arg::byRef(Id));
    Args.push_back(scr::Arg::byRef(Text));
    Args.push_back(scr::Arg::byRef(FlagCell));
    RunScriptHook(AHook, Args, Id, Report);
    Flag = FlagCell.toBool();
    if (!Flag && Report.InvalidQuote)
        ReportEvent(etInvalidMessage, QLatin1Char(Report.InvalidQuote) + ScriptHookName(AHook)
                                          + QLatin1Char(Report.InvalidQuote));
    return true;
}

// Names the task by FName, or by Description when it has none. Any exception while building or
// sending the line is swallowed, so the rethrow in RunScriptHook hands on the hook's own
// exception.
void TCustomTask::ReportDroppedMessage(const QString &Name, int MsgId) noexcept
{
    try {
        ReportEvent(etError, QStringLiteral("message not processed: task %1, hook %2, id: %3, %4")
                                 .arg(quotedName(FName.isEmpty() ? Description() : FName), quotedName(Name),
                                      QString::number(MsgId),
                                      VTExceptionHook::ExceptionMessage(std::current_exception())));
    } catch (...) {
        // The hook's own exception is the one to hand on.
    }
}

void TCustomTask::ScriptCompileError(QString &Msg, int Row, int Col, bool &ShowException)
{
    Q_UNUSED(Row);
    Q_UNUSED(Col);
    // The scripter shows nothing itself. The script stays inactive until a later SetScriptText
    // compiles one with routines.
    ShowException = false;
    FScriptActive = false;
    ReportEvent(etError, Msg);
}

bool TCustomTask::IsFlowProcessing() const
{
    return FDataFlow && FDataFlow->Processing();
}

bool TCustomTask::StopsForRestart() const
{
    return FDataFlow && FDataFlow->Active() && !FDataFlow->Stopping();
}

bool TCustomTask::IsFlowSaturated()
{
    // While a hook runs, input counts as saturated and OutputDrained is queued to run from the
    // event loop once the hook has returned. GuardEntryPoint handles any exception raised there.
    if (TVTHookGate::Running()) {
        TVTHookGate::Defer(this, [this] { VTExceptionHook::GuardEntryPoint([this] { OutputDrained(); }); });
        return true;
    }
    // Without a flow, only this task's own saturation counts.
    if (!FDataFlow)
        return OutputSaturated();
    const QList<TCustomTask *> &Tasks = FDataFlow->Tasks();
    return std::any_of(Tasks.begin(), Tasks.end(), [](const TCustomTask *Task) { return Task->OutputSaturated(); });
}

void TCustomTask::OutputSaturationChanged()
{
    if (FDataFlow)
        FDataFlow->UpdateHoldBack(this);
}

void TCustomTask::OutputDrained()
{
    // The flow updates its hold-back state first. The first task then resumes only when no task of
    // the flow is saturated; while a hook runs, the deferred call retries later.
    OutputSaturationChanged();
    if (!FDataFlow)
        ResumeInput();
    else if (!FDataFlow->Tasks().isEmpty() && !IsFlowSaturated())
        FDataFlow->Tasks().first()->ResumeInput();
}

void TCustomTask::ReportEvent(TVTTaskEventType EventType, const QString &EventInfo)
{
    if (OnTaskEvent)
        OnTaskEvent(this, EventType, EventInfo);
}

void TCustomTask::ReportLoss(const QString &AHead, const QList<qint32> &AIds, const QString &ATail)
{
    // The line width for etError is computed once per process.
    static const int Width = VTLossLines::Width(etError);
    for (const QString &Line : VTLossLines::Lines(AHead, AIds, ATail, Width))
        ReportEvent(etError, Line);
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
    // Unlike the string and integer readers, the value text goes through TextToBool; Default
    // applies only when the key is absent.
    const int Index = FParams.IndexOfName(Key);
    return Index >= 0 ? TextToBool(FParams.ValueFromIndex(Index)) : Default;
}
