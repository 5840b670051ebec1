#pragma once

// Interface tests build tasks and flows through the task factory: the script libraries and
// the interface task classes are registered first.

#include "engine/TaskTestSupport.h"
#include "engine/interfaces/VTInterfaceTasks.h"

namespace TaskTest {

inline void RegisterFlowTaskClasses()
{
    RegisterScriptLibraries();
    RegisterInterfaceTaskClasses();
}

} // namespace TaskTest
