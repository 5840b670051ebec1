/*
 * Checks CountDownBar, a function that turns elapsed milliseconds, a count-down configuration and
 * a full width in pixels into a bar width, a warning flag and elapsed whole seconds. A table
 * covers rounding, the warning threshold, a clock set back, no cycle and zero width; a second test
 * checks very long runs.
 */
#include "ui/VTCountDown.h"

#include <gtest/gtest.h>

namespace {

// Builds a psCountDown configuration; the warning starts after 100 s unless told otherwise.
TVTProgressConfig config(int CycleTime, int WarningTime = 100)
{
    TVTProgressConfig Config;
    Config.Style = psCountDown;
    Config.CycleTime = CycleTime;
    Config.WarningTime = WarningTime;
    return Config;
}

TEST(CountDownBar, FillsOverTheCycleAndWarnsAfterTheWarningTime)
{
    struct TCase
    {
        qint64 ElapsedMs;
        int CycleTime;
        int FullWidth;
        int Width;
        bool Warning;
        qint64 Elapsed;
    };
    // Worked row: 60000 ms of a 120 s cycle at 201 px gives 60/120 × 201 = 100.5, which must come
    // out as 101.
    const TCase Cases[] = {
        {0, 120, 200, 0, false, 0},
        {30000, 120, 200, 50, false, 30}, // a quarter after 30 of 120 seconds
        {29001, 120, 200, 50, false, 30}, // started seconds count whole
        {60000, 120, 201, 101, false, 60}, // 100.5 rounds up
        {100000, 120, 200, 167, false, 100}, // exactly WarningTime: not yet
        {100001, 120, 200, 168, true, 101},
        {120000, 120, 200, 200, true, 120},
        {600000, 120, 200, 200, true, 600}, // stays full
        {-5000, 120, 200, 0, false, 0}, // a clock set back counts as 0
        {30000, 0, 200, 0, false, 30}, // no cycle: no bar
        {30000, -10, 200, 0, false, 30},
        {30000, 120, 0, 0, false, 30},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(testing::Message() << Case.ElapsedMs << " ms of " << Case.CycleTime << " s");
        const TVTCountDownBar Bar = CountDownBar(Case.ElapsedMs, config(Case.CycleTime), Case.FullWidth);
        EXPECT_EQ(Bar.Width, Case.Width);
        EXPECT_EQ(Bar.Warning, Case.Warning);
        EXPECT_EQ(Bar.Elapsed, Case.Elapsed);
    }
}

TEST(CountDownBar, LongRunsDoNotOverflow)
{
    // Fifty years in ms is about 1.58e12, far beyond 32-bit range. With a 1 s cycle the bar must
    // still come out full at 4000 px and warn.
    const qint64 Year = 365LL * 24 * 3600 * 1000;
    const TVTCountDownBar Bar = CountDownBar(50 * Year, config(1), 4000);
    EXPECT_EQ(Bar.Width, 4000);
    EXPECT_TRUE(Bar.Warning);
}

} // namespace
