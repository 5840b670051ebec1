#pragma once

#include "base/Exceptions.h"
#include "engine/VTCustomTask.h"
#include "engine/VTLib.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class TVTDataFlow;
class TVTFlowTable;

enum TVTDataFlowEventType : std::uint8_t { vleLoaded, vleStarted, vleMsgCompleted, vleStopped, vleNewMsg };

using TVTDataFlowEvent =
    std::function<void(TVTDataFlow *ADataFlow, TVTDataFlowEventType EventType, const QString &EventInfo)>;

// "configuration loaded", "starting tasks", "message completed", "Vantrel stopped", and the
// empty text for vleNewMsg (and any other value).
QString DataFlowEventTypeToStr(int AEventType);

// A flow file row that cannot become a task.
class EVTDataFlowError : public Exception
{
public:
    using Exception::Exception;
};

// The running form of one flow configuration: loads a flow file into an ordered list of
// tasks (owned), starts them from the last to the first, hands every message a task has
// finished to the next task on the same call stack, and keeps the busy state.
//
// Processing is set while a message is handed from task to task and while a task waits for
// the reply to a message it sent; it ends when a message completes, when a message ends
// elsewhere (rejected, kept, dropped by an exception) and no task waits for a reply, and when
// Start or Stop runs.
//
// Tasks freed while their code may be on the stack (a flow loaded again from a hook or an
// event handler) are detached at once and deleted later by the event loop.
//
// Stopping (Stop, the tasks before a failed one, freeing the tasks) first sends what the
// tasks hold for their peers, all of it together within TVTStopDrain::BoundMs, so a stop waits
// at most that bound whatever the number of tasks and connections; what could not be sent is
// named by the tasks.
class TVTDataFlow : public QObject
{
    Q_OBJECT

public:
    TVTDataFlow();
    // Stops the flow and frees its tasks; never throws.
    ~TVTDataFlow() override;

    bool Active() const { return FActive; }
    bool Loaded() const { return FLoaded; }
    bool Processing() const { return FProcessing; }
    // True while Stop stops the tasks: a task stopped otherwise while the flow is Active is
    // stopped for its own restart (the tasks before one that failed, a task reset).
    bool Stopping() const { return FStopping; }
    TVTMessage LastMsgIn() const { return FLastMsgIn; }
    TVTProgressConfig ProgressConfig() const { return FProgressConfig; }
    TVTTaskState FlowState() const;
    QString Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    const QList<TCustomTask *> &Tasks() const { return FTasks; }
    TVTTaskState GetTaskState(int Index) const;
    TVTTaskState TaskState(int Index) const { return GetTaskState(Index); }

    static QString EmptyParams();
    static QString EmptyScript();

    // Builds the tasks from the flow file AFileName and names the flow AConfigName, after
    // stopping and freeing the tasks loaded before (each names what it leaves; Active stays
    // as it was). Every error (unreadable file, missing columns, a row without task class, a
    // script that does not compile: scr::SilentAbort) reaches the caller; the flow then stays
    // unloaded and keeps the tasks created before the error.
    bool Load(const QString &AConfigName, const QString &AFileName);
    // Starts the last task; the others follow as each task after them reports itself
    // started. False, changing nothing, for a flow that is not loaded or has no task.
    bool Start();
    void Stop();

    // Recomputes the busy state once no hand-over runs; tasks call it when they drop
    // messages that waited for a reply.
    void UpdateProcessing();
    // Logs, as an event of the task concerned, when the flow starts holding its input back
    // because a task cannot take messages (OutputSaturated) and when it takes input again.
    // ATask: the task whose output changed.
    void UpdateHoldBack(TCustomTask *ATask);

    TVTDataFlowEvent OnFlowEvent;
    // Given to every task when it is loaded; later changes do not reach loaded tasks.
    TVTTaskEvent OnTaskEvent;
    TNotifyEvent OnInterruptRequest;

private:
    // Counts the flow's own handlers and calls on the stack.
    class TCallGuard
    {
    public:
        explicit TCallGuard(TVTDataFlow *Flow) : FFlow(Flow) { ++FFlow->FCallDepth; }
        ~TCallGuard() { --FFlow->FCallDepth; }
        TCallGuard(const TCallGuard &) = delete;
        TCallGuard &operator=(const TCallGuard &) = delete;

    private:
        TVTDataFlow *FFlow;
    };

    void LoadFlowOptions(const TVTFlowTable &ATable, const QList<int> &AOrder);
    void LoadTasks(const TVTFlowTable &ATable, const QList<int> &AOrder);
    void WireTask(TCustomTask *Task);
    void ReleaseTasks();
    void TaskMessageProcessed(TCustomTask *Task, const TVTMessage &Msg);
    void TaskStarted(TCustomTask *Task, const QString &EventInfo);
    void TaskConnectionFailure(TCustomTask *Task, TVTTaskEventType EventType, const QString &EventInfo);
    // Stops ATasks in their order (those still in the flow); a copy, as the tasks may change.
    void StopTasks(const QList<TCustomTask *> ATasks);
    void MessageCompleted(const TVTMessage &Msg);
    bool AnyTaskAwaitsReply() const;
    void FireFlowEvent(TVTDataFlowEventType EventType, const QString &EventInfo = QString());

    bool FActive = false;
    TVTMessage FLastMsgIn;
    bool FLoaded = false;
    QString FName;
    bool FProcessing = false;
    bool FStopping = false;
    bool FHoldingBack = false;
    QList<TCustomTask *> FTasks;
    TVTProgressConfig FProgressConfig;
    int FCallDepth = 0;
    int FHandOverDepth = 0;
};
