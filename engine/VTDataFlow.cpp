/*
 * Owns the tasks of a flow, built from a flow table, and moves each message along the chain: a
 * task's OnMessageProcessed reaches TaskMessageProcessed, which hands the message to the next task
 * or, from the last task, completes it. Start starts only the last task, and each task's OnStarted
 * starts the one before it, so the chain comes up from its end to its first task. TCallGuard
 * counts the flow calls under way, so ReleaseTasks defers deletion while flow or task code may be
 * on the stack. FProcessing, FHoldingBack and FStopping track the busy state, backpressure and a
 * stop in progress.
 */
#include "engine/VTDataFlow.h"

#include "engine/VTFlowFile.h"
#include "engine/VTFlowTable.h"
#include "engine/VTScripter.h"
#include "engine/VTStopDrain.h"
#include "engine/VTTaskFactory.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <memory>

namespace {

// Used both for a new flow and for EmptyParams, so the template matches a flow without an options
// row.
TVTProgressConfig defaultProgressConfig()
{
    TVTProgressConfig Config;
    Config.CycleTime = 120;
    Config.DefaultColor = 0x0047AD70;
    Config.Style = psLastLogEntry;
    Config.WarningColor = 0x0000FFFF;
    Config.WarningTime = 100;
    return Config;
}

// Clears every event and the flow pointer, so a task deleted later by the event loop cannot call
// back into this flow.
void detachTask(TCustomTask *Task)
{
    Task->OnConnectionFailure = nullptr;
    Task->OnInterruptRequest = nullptr;
    Task->OnMessageProcessed = nullptr;
    Task->OnStarted = nullptr;
    Task->OnTaskEvent = nullptr;
    Task->SetDataFlow(nullptr);
}

} // namespace

QString DataFlowEventTypeToStr(int AEventType)
{
    // Any other value, vleNewMsg among them, gives an empty string.
    switch (AEventType) {
    case vleLoaded:
        return QStringLiteral("configuration loaded");
    case vleStarted:
        return QStringLiteral("starting tasks");
    case vleMsgCompleted:
        return QStringLiteral("message completed");
    case vleStopped:
        return QStringLiteral("Vantrel stopped");
    default:
        return QString();
    }
}

TVTDataFlow::TVTDataFlow()
    : FProgressConfig(defaultProgressConfig())
{
    FLastMsgIn.Clear();
}

TVTDataFlow::~TVTDataFlow()
{
    // The destructor must not throw, so failures of Stop and ReleaseTasks are swallowed. Stop runs
    // first, while the tasks are still wired.
    try {
        Stop();
    } catch (...) {
    }
    try {
        ReleaseTasks();
    } catch (...) {
    }
}

QString TVTDataFlow::EmptyParams()
{
    return ProgressConfigToText(defaultProgressConfig());
}

QString TVTDataFlow::EmptyScript()
{
    return QStringLiteral("{ }");
}

bool TVTDataFlow::Load(const QString &AConfigName, const QString &AFileName)
{
    // FLoaded stays false if reading, checking or creating a task throws, and Start then refuses
    // to run.
    FLoaded = false;
    ReleaseTasks();
    FName = AConfigName;
    TVTFlowTable Table = LoadFlowTable(AFileName);
    CheckFlowFields(Table);
    if (!Table.HasIndex(IndexTaskId))
        Table.AddIndex(IndexTaskId, FieldTaskId);
    // Tasks are read in TaskId order; the index is added when the table lacks it.
    const QList<int> Order = Table.IndexOrder(IndexTaskId);
    LoadFlowOptions(Table, Order);
    LoadTasks(Table, Order);
    FLoaded = true;
    FireFlowEvent(vleLoaded);
    return true;
}

void TVTDataFlow::LoadFlowOptions(const TVTFlowTable &ATable, const QList<int> &AOrder)
{
    for (int Row : AOrder) {
        // Only the first options row in TaskId order counts.
        if (ATable.AsInteger(Row, FieldTaskCategory) == vtcFlowOptions) {
            TextToProgressConfig(FProgressConfig, ATable.AsString(Row, FieldParams));
            return;
        }
    }
}

void TVTDataFlow::LoadTasks(const TVTFlowTable &ATable, const QList<int> &AOrder)
{
    const bool HasScript = ATable.HasField(FieldScript);
    for (int Row : AOrder) {
        if (ATable.AsInteger(Row, FieldTaskCategory) == vtcFlowOptions)
            continue;
        const QString Params = ATable.AsString(Row, FieldParams);
        const int Type = ATable.AsInteger(Row, FieldTaskType);
        const int Category = ATable.AsInteger(Row, FieldTaskCategory);
        // The unique_ptr frees the task if anything throws before it is appended.
        std::unique_ptr<TCustomTask> Created(CreateTask(Category, Type, Params));
        // A row left out would route messages past a step of the flow.
        if (!Created)
            throw EVTDataFlowError(QStringLiteral("No task class for TASKID %1: category %2 (%3), type %4 (%5)")
                                       .arg(ATable.AsInteger(Row, FieldTaskId))
                                       .arg(Category)
                                       .arg(TaskCategoryToStr(Category))
                                       .arg(Type)
                                       .arg(InterfaceTypeToStr(Type)));
        TCustomTask *Task = Created.get();
        Task->SetDataFlow(this);
        Task->SetName(ATable.AsString(Row, FieldTaskName));
        // Wired, appended and indexed before SetParamText and SetScriptText, so events raised
        // while reading parameters or running InitScript already reach the flow, and the task
        // already knows its index.
        WireTask(Task);
        FTasks.append(Created.release());
        Task->SetTaskIndex(int(FTasks.size()) - 1);
        Task->SetParamText(Params);
        Task->Scripter().SetVTConfigName(FName);
        if (HasScript)
            Task->SetScriptText(ATable.AsString(Row, FieldScript));
    }
}

// The flow's handlers only read locals once the call is under way: a handler may load
// another flow, which clears the task's events (this closure among them).
void TVTDataFlow::WireTask(TCustomTask *Task)
{
    Task->OnConnectionFailure = [this](TCustomTask *T, TVTTaskEventType E, const QString &I) {
        TaskConnectionFailure(T, E, I);
    };
    Task->OnMessageProcessed = [this](TCustomTask *T, TVTMessage M) { TaskMessageProcessed(T, M); };
    Task->OnStarted = [this](TCustomTask *T, const QString &I) { TaskStarted(T, I); };
    Task->OnInterruptRequest = nullptr;
    // The flow's handlers are copied when the task is wired; assigning them later does not reach
    // tasks already loaded.
    if (OnInterruptRequest)
        Task->OnInterruptRequest = [this, Handler = OnInterruptRequest](QObject *Sender) {
            TVTDataFlow *Flow = this;
            const TNotifyEvent Call = Handler;
            // Counts the call in FCallDepth, so a ReleaseTasks started from the handler defers
            // deletion instead of freeing tasks under this closure.
            TCallGuard Guard(Flow);
            Call(Sender);
        };
    Task->OnTaskEvent = nullptr;
    if (OnTaskEvent)
        Task->OnTaskEvent = [this, Handler = OnTaskEvent](TCustomTask *T, TVTTaskEventType E, const QString &I) {
            TVTDataFlow *Flow = this;
            const TVTTaskEvent Call = Handler;
            TCallGuard Guard(Flow);
            Call(T, E, I);
        };
}

// The tasks are stopped first, still wired, as Stop stops them: what they hold for their
// peers goes out together within one bound, and each names what it could not send or drops.
// A task whose code may be on the stack is deleted by the event loop, never here.
void TVTDataFlow::ReleaseTasks()
{
    // A copy, because stop handlers may change FTasks.
    const QList<TCustomTask *> Old = FTasks;
    {
        TCallGuard Guard(this);
        // While FStopping is set, StopsForRestart is false for every task.
        const QScopedValueRollback Stopping(FStopping, true);
        StopTasks(Old);
    }
    // Deletion is deferred when any flow call is under way or any task is InUse.
    const bool Later =
        FCallDepth > 0 || std::any_of(Old.cbegin(), Old.cend(), [](const TCustomTask *T) { return T->InUse(); });
    for (TCustomTask *Task : Old) {
        // A handler of the stop may have loaded a flow, which released the task already.
        if (!FTasks.removeOne(Task))
            continue;
        detachTask(Task);
        if (Later)
            Task->deleteLater();
        else
            delete Task;
    }
}

bool TVTDataFlow::Start()
{
    // Cleared even when Start refuses.
    FLastMsgIn.Clear();
    if (!FLoaded || FTasks.isEmpty())
        return false;
    TCallGuard Guard(this);
    FProcessing = false;
    FHoldingBack = false;
    FActive = true;
    FireFlowEvent(vleStarted);
    if (!FTasks.isEmpty())
        FTasks.last()->Start();
    return true;
}

void TVTDataFlow::Stop()
{
    TCallGuard Guard(this);
    {
        const QScopedValueRollback Stopping(FStopping, true);
        StopTasks(FTasks);
    }
    FProcessing = false;
    FHoldingBack = false;
    // vleStopped fires only when the flow was active.
    if (FActive) {
        FActive = false;
        FireFlowEvent(vleStopped);
    }
    FLastMsgIn.Clear();
}

void TVTDataFlow::UpdateProcessing()
{
    // Busy ends only when no hand-over is under way and no task awaits a reply. For example, when
    // the last task completes inside a nested hand-over, FHandOverDepth 1 keeps FProcessing true
    // until that hand-over returns.
    if (FHandOverDepth == 0 && !AnyTaskAwaitsReply())
        FProcessing = false;
}

// Logs only changes of state: the start of hold-back names the first saturated task, and the end
// names ATask, provided it is still in the flow.
void TVTDataFlow::UpdateHoldBack(TCustomTask *ATask)
{
    if (!FActive)
        return;
    TCallGuard Guard(this);
    const auto Saturated =
        std::find_if(FTasks.cbegin(), FTasks.cend(), [](const TCustomTask *T) { return T->OutputSaturated(); });
    if (!FHoldingBack && Saturated != FTasks.cend()) {
        FHoldingBack = true;
        if (OnTaskEvent)
            OnTaskEvent(*Saturated, etGeneral, QStringLiteral("cannot take messages: the flow holds its input back"));
    } else if (FHoldingBack && Saturated == FTasks.cend()) {
        FHoldingBack = false;
        if (OnTaskEvent && FTasks.contains(ATask))
            OnTaskEvent(ATask, etGeneral, QStringLiteral("takes messages again: the flow takes its input again"));
    }
}

void TVTDataFlow::TaskMessageProcessed(TCustomTask *Task, const TVTMessage &Msg)
{
    TCallGuard Guard(this);
    int Index = FTasks.indexOf(Task);
    // Calls from a task that has already been released are ignored.
    if (Index < 0)
        return;
    if (Index == 0) {
        FLastMsgIn = Msg;
        FireFlowEvent(vleNewMsg);
        // The vleNewMsg handler may load another flow; the message is passed on only if Task still
        // sits at index 0.
        if (FTasks.value(Index) != Task)
            return;
    }
    if (Index < FTasks.size() - 1) {
        FProcessing = true;
        ++FHandOverDepth;
        // However the message ends (kept, rejected, dropped by an exception), the busy
        // state is brought up to date before this returns or the exception leaves.
        const auto HandOverEnd = qScopeGuard([this] {
            --FHandOverDepth;
            UpdateProcessing();
        });
        // Copies of the handed-over message pass through nested calls, so the whole chain runs
        // inside this call.
        FTasks.at(Index + 1)->ProcessMessage(Msg);
    } else {
        // The last task's message completes the flow's work on it.
        MessageCompleted(Msg);
    }
}

void TVTDataFlow::MessageCompleted(const TVTMessage &Msg)
{
    // Clears the busy state at once, without waiting for any outstanding replies.
    FProcessing = false;
    FireFlowEvent(vleMsgCompleted, QStringLiteral(", id: ") + QString::number(Msg.ID));
}

void TVTDataFlow::TaskStarted(TCustomTask *Task, const QString &EventInfo)
{
    Q_UNUSED(EventInfo);
    TCallGuard Guard(this);
    if (OnTaskEvent)
        OnTaskEvent(Task, etStarted, QString());
    const int Index = FTasks.indexOf(Task);
    // The first task, index 0, starts nothing further; a task no longer in the flow starts
    // nothing.
    if (Index > 0)
        FTasks.at(Index - 1)->Start();
}

void TVTDataFlow::TaskConnectionFailure(TCustomTask *Task, TVTTaskEventType EventType, const QString &EventInfo)
{
    Q_UNUSED(EventType);
    Q_UNUSED(EventInfo);
    TCallGuard Guard(this);
    // Stops only the tasks before the failing one, e.g. a failure at index 2 stops indices 0 and
    // 1. A failing task at index 0, or one not in the flow, gives an empty list and nothing stops.
    StopTasks(FTasks.mid(0, std::max<qsizetype>(FTasks.indexOf(Task), 0)));
}

// What the tasks hold for their peers is sent first, all of it together, so the whole stop
// waits at most one bound however many tasks and connections it ends. Nothing to stop costs
// nothing: the first task's connections end that way, however many others it holds.
void TVTDataFlow::StopTasks(const QList<TCustomTask *> ATasks)
{
    if (ATasks.isEmpty())
        return;
    // The drain lives across every Stop call below, so all pending output goes out within one
    // bound.
    const TVTStopDrain Drain(QList<QObject *>(ATasks.cbegin(), ATasks.cend()));
    for (TCustomTask *Task : ATasks)
        if (FTasks.contains(Task))
            Task->Stop();
}

TVTTaskState TVTDataFlow::GetTaskState(int Index) const
{
    // An index out of range or an inactive flow gives tsUndefined.
    if (Index < 0 || Index >= FTasks.size() || !FActive)
        return tsUndefined;
    const TCustomTask *Task = FTasks.at(Index);
    if (!Task->Active())
        return tsConnectError;
    if (Task->LastError() != ecNone)
        return tsMessageError;
    return tsActive;
}

TVTTaskState TVTDataFlow::FlowState() const
{
    TVTTaskState State = tsUndefined;
    // Keeps the highest state value over all tasks; an empty flow gives tsUndefined.
    for (int I = 0; I < FTasks.size(); ++I)
        State = std::max(State, GetTaskState(I));
    return State;
}

bool TVTDataFlow::AnyTaskAwaitsReply() const
{
    return std::any_of(FTasks.cbegin(), FTasks.cend(), [](const TCustomTask *T) { return T->AwaitsReply(); });
}

void TVTDataFlow::FireFlowEvent(TVTDataFlowEventType EventType, const QString &EventInfo)
{
    if (OnFlowEvent)
        OnFlowEvent(this, EventType, EventInfo);
}
