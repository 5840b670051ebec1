// The routine sweep (RoutineSweep.h) over the seven run-time libraries, as a task's scripter
// loads them.

#include "script/RoutineSweep.h"

TEST(RoutineSweep, EveryRuntimeLibraryRoutineReturnsFromEdgeArguments)
{
  RoutineSweep::run(RoutineSweep::runtimeScripter);
}
