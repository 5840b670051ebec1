#pragma once

#include "engine/VTTaskNames.h"

#include <QString>

#include <functional>

class TCustomTask;

// What the factory knows of a task class: how to make one, and its class functions.
struct TVTTaskClass
{
    std::function<TCustomTask *()> Create;
    QString (*EmptyParams)() = nullptr;
    QString (*EmptyScript)() = nullptr;
};

template <class T>
TVTTaskClass TaskClassOf()
{
    return {[] { return new T; }, &T::EmptyParams, &T::EmptyScript};
}

// A new task for a row of a flow file, owned by the caller: a TVTMessageParser for the
// category vtcMsgParser whatever the type, else the class of the type; nullptr for a type
// without a task class. The category is stored unchecked, then the parameters are read.
TCustomTask *CreateTask(int ACategory, int AType, const QString &AParamText);
// The default parameters and the script template of the type's task class; empty for a
// type without one.
QString GetTaskEmptyParams(int AType);
QString GetTaskEmptyScript(int AType);
// Sets the task class of an interface type (replacing the one it has).
void RegisterTaskClass(TVTInterfaceType AType, const TVTTaskClass &AClass);
