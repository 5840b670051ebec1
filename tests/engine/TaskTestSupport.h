#pragma once

// Shared by the task and data flow tests: script libraries, a fake interface task, a recorder
// of task and flow events, and flow files written into a temporary folder.

#include "engine/VTCustomInterface.h"
#include "engine/VTDataFlow.h"
#include "engine/VTFlowFile.h"
#include "engine/VTFlowTable.h"
#include "engine/VTTaskFactory.h"
#include "script/Library.h"
#include "script/libs/RtlLibraries.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace TaskTest {

// The base library's script libraries may not be registered in a test executable: empty
// libraries of those names stand in for them.
class TStandInLibrary : public scr::Library
{
public:
    explicit TStandInLibrary(QString AName) : FName(std::move(AName)) {}
    void init(scr::Scripter &) override {}
    QString libraryName() const override { return FName; }

private:
    QString FName;
};

inline void RegisterScriptLibraries()
{
    rtl::registerRuntimeLibraries();
    for (const QString &Name : {QStringLiteral("OrvLib"), QStringLiteral("OrvWin")})
        if (!scr::isLibraryRegistered(Name))
            scr::registerLibrary(Name, [Name] { return std::make_unique<TStandInLibrary>(Name); });
}

// An interface task without a transport: Start connects at once unless ConnectFails is set,
// sends into Sent, and lets the test deliver replies, inbound messages and lost connections.
class TFakeInterface : public TCustomInterface
{
public:
    bool Active() const override { return FRunning; }
    TVTInterfaceType TaskType() const override { return vitSocketClient; }

    void Start() override
    {
        TCustomInterface::Start();
        ++StartCount;
        if (ThrowOnStart)
            throw std::runtime_error("cannot open the socket");
        if (ConnectFails) {
            FLastError = ecConnect;
            return;
        }
        FRunning = true;
        DoStarted();
    }
    void Stop() override
    {
        TCustomInterface::Stop();
        FRunning = false;
    }

    void LoseConnection()
    {
        FRunning = false;
        DoConnectionFailure();
    }
    // A reply (Loop) or a message taken in from outside (Inbound).
    void Deliver(TVTMessage Msg)
    {
        bool Valid = true;
        DoAfterReceiveMessage(Msg, Valid);
        if (Valid)
            DoMessageProcessed(Msg);
    }
    void AddPending(const TVTMessage &Msg) { AddPendingMsg(Msg); }
    void SetLastError(TVTErrorCode Code) { FLastError = Code; }

    bool ConnectFails = false;
    bool ThrowOnStart = false;
    int StartCount = 0;
    QList<TVTMessage> Sent;
    std::function<void()> OnSend;

protected:
    void DoSendMessage(TVTMessage Msg) override
    {
        Sent.append(Msg);
        if (OnSend)
            OnSend();
    }

private:
    bool FRunning = false;
};

// Fake interface tasks stand in for the socket client type.
inline void RegisterFakeInterface()
{
    RegisterTaskClass(vitSocketClient, TaskClassOf<TFakeInterface>());
}

struct TEvent
{
    QString Source;
    int Type;
    QString Info;
};

// Records task events (Source: the task's index) and flow events (Source: "flow").
class TRecorder
{
public:
    TVTTaskEvent TaskHandler()
    {
        return [this](TCustomTask *Task, TVTTaskEventType Type, const QString &Info) {
            Events.append({QString::number(Task->TaskIndex()), Type, Info});
        };
    }
    TVTDataFlowEvent FlowHandler()
    {
        return [this](TVTDataFlow *, TVTDataFlowEventType Type, const QString &Info) {
            Events.append({QStringLiteral("flow"), Type, Info});
        };
    }
    // The infos of one kind of task event, in order.
    QStringList TaskInfos(TVTTaskEventType Type) const
    {
        QStringList Result;
        for (const TEvent &E : Events)
            if (E.Source != QLatin1String("flow") && E.Type == Type)
                Result.append(E.Info);
        return Result;
    }
    QStringList FlowInfos(TVTDataFlowEventType Type) const
    {
        QStringList Result;
        for (const TEvent &E : Events)
            if (E.Source == QLatin1String("flow") && E.Type == Type)
                Result.append(E.Info);
        return Result;
    }
    // Sources of one kind of task event, in order.
    QStringList TaskSources(TVTTaskEventType Type) const
    {
        QStringList Result;
        for (const TEvent &E : Events)
            if (E.Source != QLatin1String("flow") && E.Type == Type)
                Result.append(E.Source);
        return Result;
    }

    QList<TEvent> Events;
};

struct TTaskRow
{
    int TaskId;
    int Category;
    int Type;
    QString Params;
    QString Script;
    QString Name;
};

// The flow-options row with the default progress settings.
inline TTaskRow DefaultOptionsRow()
{
    return {0, vtcFlowOptions, 0, TVTDataFlow::EmptyParams(), QString(), QString()};
}

// Writes a flow file holding ARows in the given order (an options row only when one is given).
inline QString WriteFlowFile(const QString &ADir, const QString &AName, const QList<TTaskRow> &ARows)
{
    TVTFlowTable Table = TVTFlowTable::CreateStandard();
    for (const TTaskRow &Row : ARows) {
        const int R = Table.AppendRecord();
        Table.SetInteger(R, FieldTaskId, Row.TaskId);
        Table.SetInteger(R, FieldTaskCategory, Row.Category);
        if (Row.Category != vtcFlowOptions)
            Table.SetInteger(R, FieldTaskType, Row.Type);
        Table.SetString(R, FieldParams, Row.Params);
        if (!Row.Script.isEmpty())
            Table.SetString(R, FieldScript, Row.Script);
        if (!Row.Name.isEmpty())
            Table.SetString(R, FieldTaskName, Row.Name);
    }
    const QString FileName = QDir(ADir).filePath(AName + QStringLiteral(".xml"));
    SaveFlowTable(Table, FileName);
    return FileName;
}

} // namespace TaskTest
