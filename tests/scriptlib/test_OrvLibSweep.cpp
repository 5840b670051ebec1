// The routine sweep (script/RoutineSweep.h) over the library "OrvLib"; the run-time libraries
// beside it are swept in tests/script/libs. "OrvWin" is left out: its routines start
// programs, probe network hosts and place windows, which edge arguments must not do on a
// test machine.

#include "script/RoutineSweep.h"

#include "scriptlib/ap_OrvLib.h"

TEST(OrvLibSweep, EveryOrvLibRoutineReturnsFromEdgeArguments)
{
  RoutineSweep::run(
      [] {
        auto S = RoutineSweep::runtimeScripter();
        RegisterOrvLibLibrary();
        S->loadLibrary(QStringLiteral("OrvLib"));
        return S;
      },
      RoutineSweep::runtimeScripter);
}
