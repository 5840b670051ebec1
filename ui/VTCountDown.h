#pragma once

#include "engine/VTLib.h"

#include <QtGlobal>

// The countdown bar of the flow's line: how far it has filled since the flow's last incoming
// message, and whether it shows the warning colour.
struct TVTCountDownBar
{
    // 0 to the bar's full width; 0 draws nothing.
    int Width = 0;
    bool Warning = false;
    // Whole seconds since the last message, rounded up; a clock set back counts as 0.
    qint64 Elapsed = 0;
};

// ElapsedMs: milliseconds since the last message. The bar fills over CycleTime seconds; a
// CycleTime of 0 or less gives no bar. Warning once more than WarningTime seconds have passed.
TVTCountDownBar CountDownBar(qint64 ElapsedMs, const TVTProgressConfig &Config, int FullWidth);
