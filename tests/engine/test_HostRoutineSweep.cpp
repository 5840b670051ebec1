// The routine sweep (script/RoutineSweep.h) over what the script host adds for every task
// (CreateStringList, DeleteFile, RenameFile, FileExists, SetString, StringReplace,
// VTConfigName); the libraries it loads are swept in tests/script/libs and tests/scriptlib.

#include "TaskTestSupport.h"

#include "engine/VTScripter.h"
#include "script/RoutineSweep.h"

TEST(HostRoutineSweep, EveryHostRoutineReturnsFromEdgeArguments)
{
    RoutineSweep::run(
        []() -> std::unique_ptr<scr::Scripter> {
            TaskTest::RegisterScriptLibraries();
            return std::make_unique<TorvScripter>();
        },
        RoutineSweep::runtimeScripter);
}
