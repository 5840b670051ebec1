#pragma once

#include "base/StringList.h"
#include "engine/VTLib.h"
#include "engine/VTScripter.h"
#include "engine/VTTaskNames.h"
#include "script/Scripter.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <span>

class TCustomTask;
class TorvScripter;
class TVTDataFlow;

// Events of a task. Each may be empty; the task tests before every call.
using TVTTaskEvent = std::function<void(TCustomTask *Task, TVTTaskEventType EventType, const QString &EventInfo)>;
using TVTTaskStartEvent = std::function<void(TCustomTask *Task, const QString &EventInfo)>;
using TVTMessageEvent = std::function<void(TCustomTask *Task, TVTMessage Msg)>;
using TNotifyEvent = std::function<void(QObject *Sender)>;

// The abstract base of every task of a flow: name, category, parameters, its own script
// engine, the last message it took in, its last error and its events.
//
// A task accepts a message from the task before it with ProcessMessage, runs the hooks of
// its script by name and hands a finished message on through OnMessageProcessed. Run-time
// errors of a hook are not caught: they leave ProcessMessage (or SetScriptText, Start) to
// whatever delivered the message. A script that does not compile is reported as etError and
// ends SetScriptText with scr::SilentAbort.
//
// Every task class supplies a static EmptyParams() and may replace the static EmptyScript().
class TCustomTask : public QObject
{
    Q_OBJECT

public:
    ~TCustomTask() override;

    virtual bool Active() const = 0;
    virtual QString Description() const = 0;
    virtual TVTInterfaceType TaskType() const = 0;

    // The script template of the class: comments only.
    static QString EmptyScript();

    TVTDataFlow *DataFlow() const { return FDataFlow; }
    void SetDataFlow(TVTDataFlow *Value) { FDataFlow = Value; }
    TVTErrorCode LastError() const { return FLastError; }
    TVTMessage LastMsgIn() const { return FLastMsgIn; }
    QString Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    TStringList &Params() { return FParams; }
    const TStringList &Params() const { return FParams; }
    bool ScriptActive() const { return FScriptActive; }
    TorvScripter &Scripter() const { return *FScripter; }
    TVTTaskCategory TaskCategory() const { return FTaskCategory; }
    void SetTaskCategory(TVTTaskCategory Value) { FTaskCategory = Value; }
    int TaskIndex() const { return FTaskIndex; }
    void SetTaskIndex(int Value) { FTaskIndex = Value; }

    // Accepts a message from the task before this one (or the main window's test message).
    void ProcessMessage(TVTMessage Msg);
    // A free log line: OnTaskEvent with etGeneral.
    void NewLogEntry(const QString &Text);
    // Loads, compiles and initialises the script ("InitScript" when it defines routines).
    void SetScriptText(const QString &AText);
    // Replaces Params with the lines of AText; classes read their keys after calling it.
    virtual void SetParamText(const QString &AText);
    virtual void Start();
    virtual void Stop();

    // True while the task handles a message or runs a script routine: it must not be freed
    // under that code (the data flow then frees it later).
    bool InUse() const { return FUseCount > 0; }
    // True while a message the task sent waits for its reply; the flow stays busy meanwhile.
    virtual bool AwaitsReply() const { return false; }
    // Backpressure: true while the task holds more unsent output than it may. The first task
    // of the flow then takes no messages in until it is told to ResumeInput.
    virtual bool OutputSaturated() const { return false; }
    virtual void ResumeInput() {}

    TVTTaskEvent OnConnectionFailure;
    TNotifyEvent OnInterruptRequest;
    TVTMessageEvent OnMessageProcessed;
    TVTTaskStartEvent OnStarted;
    TVTTaskEvent OnTaskEvent;

protected:
    TCustomTask();

    // Marks the task in use for the lifetime of the guard (exceptions included).
    class TUseGuard
    {
    public:
        explicit TUseGuard(TCustomTask *Task) : FTask(Task) { ++FTask->FUseCount; }
        ~TUseGuard() { --FTask->FUseCount; }
        TUseGuard(const TUseGuard &) = delete;
        TUseGuard &operator=(const TUseGuard &) = delete;

    private:
        TCustomTask *FTask;
    };

    virtual void DoAfterMessageIn(TVTMessage &Msg, bool &Valid);
    virtual void DoMessageProcessed(TVTMessage Msg);
    // Classes call it when they really run: hook "OnStart", then OnStarted.
    virtual void DoStarted();
    virtual void DoHandleMessage(TVTMessage &Msg, bool &Handled) = 0;

    // How a hook's run is logged. ReportRun: etScriptMethod "'Name', id: 5", or
    // "'Name', id: 5 -> 6" when the hook changed the message number. InvalidQuote (when not 0):
    // the quote around the name in the etInvalidMessage report of a hook that left its flag
    // false; with 0 the caller reports it, if at all.
    struct THookReport
    {
        bool ReportRun = true;
        char InvalidQuote = 0;
    };

    // Runs the hook when the script is active and defines it, and reports it as "'Name'" or
    // "'Name', Info". False when nothing ran.
    bool ExecuteScriptRoutine(TVTScriptHook AHook, std::span<const scr::Arg> Params = {},
                              const QString &Info = QString(), scr::Value *Result = nullptr);
    // Runs the hook (when active and defined) with Params; MsgId holds the message number
    // before and after the call, for the report. False when nothing ran. An exception of the
    // hook is reported by ReportDroppedMessage and goes on.
    bool RunScriptHook(TVTScriptHook AHook, std::span<const scr::Arg> Params, const scr::Value &MsgId,
                       THookReport Report);
    // A message hook (Leading...; var MsgId; var Msg; var Flag): runs it as RunScriptHook does,
    // writes the number, the text and the flag back into Msg and Flag and reports a false flag
    // as Report says. False when nothing ran.
    bool RunMessageHook(TVTScriptHook AHook, TVTMessage &Msg, bool &Flag, THookReport Report,
                        std::span<const scr::Arg> Leading = {});
    bool RunMessageHook(TVTScriptHook AHook, TVTAnsiMessage &Msg, bool &Flag, THookReport Report);
    // Called inside the handler of an exception that left the hook Name while it ran for the
    // message MsgId: the message is not processed further, so the daily log gets an error line
    // "message not processed" whatever the exception handling shows afterwards.
    void ReportDroppedMessage(const QString &Name, int MsgId) noexcept;
    void ScriptCompileError(QString &Msg, int Row, int Col, bool &ShowException);
    bool IsFlowProcessing() const;
    // True when the task stops for its own restart within a run (the flow stops the tasks
    // before one that failed, or the task alone is reset), not because the flow stops.
    bool StopsForRestart() const;
    // True while the flow takes no input: any task of the flow (this one alone without a flow)
    // is OutputSaturated, or a script hook runs (TVTHookGate). In the second case the input
    // is taken up from the event loop once the hook has returned (the first task's
    // ResumeInput).
    bool IsFlowSaturated();
    // The task's output has drained: the first task of the flow may take messages in again.
    void OutputDrained();
    // OutputSaturated may have changed: the flow logs when it starts and stops holding back.
    void OutputSaturationChanged();
    // Fires OnTaskEvent when assigned.
    void ReportEvent(TVTTaskEventType EventType, const QString &EventInfo = QString());
    // Names the lost messages AIds in etError lines "<head>N messages<tail>: 5-9, 12", over as
    // many lines as it takes (VTLossLines); nothing without numbers.
    void ReportLoss(const QString &AHead, const QList<qint32> &AIds, const QString &ATail);

    // Parameter keys: the first line whose name equals Key (letter case ignored), its value
    // untrimmed; Default when the key is missing (or, for numbers, no integer text).
    QString ReadParamString(const QString &Key, const QString &Default) const;
    int ReadParamInteger(const QString &Key, int Default) const;
    bool ReadParamBool(const QString &Key, bool Default) const;

    TVTDataFlow *FDataFlow = nullptr;
    TVTErrorCode FLastError = ecNone;
    TVTMessage FLastMsgIn;
    std::unique_ptr<TorvScripter> FScripter;

private:
    bool FActive = false;
    QString FName;
    TStringList FParams;
    bool FScriptActive = false;
    int FTaskIndex = -1;
    TVTTaskCategory FTaskCategory = vtcUndefined;
    int FUseCount = 0;

    bool CallHook(TVTScriptHook AHook, std::span<const scr::Arg> Params, scr::Value *Result = nullptr);
    bool RunMessageCells(TVTScriptHook AHook, scr::Value &Id, scr::Value &Text, bool &Flag, THookReport Report,
                         std::span<const scr::Arg> Leading);
};
