#include "engine/VTTaskFactory.h"

#include "engine/VTMessageParser.h"

#include <QHash>

#include <memory>

namespace {

// The task class of each type. The message parser is the engine's own; the interface types
// are registered by the interface layer. Types without an entry (vitUndefined, vitOPCClient,
// vitPascalScript outside the parser category) have no task class.
QHash<int, TVTTaskClass> &taskClasses()
{
    static QHash<int, TVTTaskClass> Classes = {
        {vitPascalScript, TaskClassOf<TVTMessageParser>()},
    };
    return Classes;
}

const TVTTaskClass *taskClassOf(int AType)
{
    const auto It = taskClasses().constFind(AType);
    return It == taskClasses().constEnd() ? nullptr : &It.value();
}

} // namespace

TCustomTask *CreateTask(int ACategory, int AType, const QString &AParamText)
{
    std::unique_ptr<TCustomTask> Task;
    if (ACategory == vtcMsgParser) {
        Task = std::make_unique<TVTMessageParser>();
    } else if (AType != vitPascalScript) {
        if (const TVTTaskClass *Class = taskClassOf(AType))
            Task.reset(Class->Create());
    }
    if (!Task)
        return nullptr;
    Task->SetTaskCategory(TVTTaskCategory(quint8(ACategory)));
    Task->SetParamText(AParamText);
    return Task.release();
}

QString GetTaskEmptyParams(int AType)
{
    const TVTTaskClass *Class = taskClassOf(AType);
    return Class ? Class->EmptyParams() : QString();
}

QString GetTaskEmptyScript(int AType)
{
    const TVTTaskClass *Class = taskClassOf(AType);
    return Class ? Class->EmptyScript() : QString();
}

void RegisterTaskClass(TVTInterfaceType AType, const TVTTaskClass &AClass)
{
    taskClasses().insert(AType, AClass);
}
