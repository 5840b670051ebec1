#pragma once

#include "engine/VTLib.h"

#include <QObject>
#include <QString>

class TorvScripter;

namespace scr {
class Value;
}

// What a task script sees of the engine: the records TVTMessage and TVTProgressConfig, the
// task enumerations, the classes TCustomTask, TCustomInterface and TVTDataFlow, and the
// object "Task". Objects the engine owns (tasks, the flow, a task's Params) cannot be freed
// by a script; one that dies reads as freed.
namespace VTScriptBindings {

void DefineMessage(TorvScripter &AScripter);
void DefineCustomTask(TorvScripter &AScripter);
void DefineCustomInterface(TorvScripter &AScripter);
void DefineDataFlow(TorvScripter &AScripter);
// Adds (or replaces) the object "Task" with the most derived class of ATask that the
// scripter knows; each task class calls it after defining its class.
void AddTaskObject(TorvScripter &AScripter, QObject *ATask);

scr::Value MessageToValue(const TorvScripter &AScripter, const TVTMessage &AMsg);
TVTMessage ValueToMessage(const scr::Value &AValue);

} // namespace VTScriptBindings
