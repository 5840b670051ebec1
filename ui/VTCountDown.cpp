/*
 * Turns the milliseconds since the last message into the countdown bar: whole seconds rounded up,
 * the warning flag, and a width capped at the full width.
 */
#include "ui/VTCountDown.h"

#include <algorithm>

TVTCountDownBar CountDownBar(qint64 ElapsedMs, const TVTProgressConfig &Config, int FullWidth)
{
    TVTCountDownBar Bar;
    Bar.Elapsed = ElapsedMs > 0 ? (ElapsedMs + 999) / 1000 : 0;
    Bar.Warning = Bar.Elapsed > Config.WarningTime;
    if (Config.CycleTime <= 0 || FullWidth <= 0)
        return Bar;
    // Elapsed × width / CycleTime, rounded half up.
    const qint64 Length = (2 * Bar.Elapsed * FullWidth + Config.CycleTime) / (2 * qint64(Config.CycleTime));
    // For example 30 s on a 200-pixel bar with a 120 s cycle gives (12000 + 120) / 240 = 50
    // pixels.
    Bar.Width = int(std::min<qint64>(Length, FullWidth));
    return Bar;
}
