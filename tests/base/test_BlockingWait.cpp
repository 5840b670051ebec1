#include "base/BlockingWait.h"

#include <gtest/gtest.h>

namespace {

// A wait gives the watcher its turns while it blocks; no wait, no turn.
TEST(BlockingWait, SleepCallsTheWatcherWhileItWaits)
{
    int Calls = 0;
    BlockingWait::SetWatcher([&Calls] { ++Calls; });
    const struct
    {
        int Ms;
        bool Watched;
    } Cases[] = {{-5, false}, {0, false}, {BlockingWait::SliceMs * 2, true}};
    for (const auto &Case : Cases) {
        Calls = 0;
        BlockingWait::Sleep(Case.Ms);
        EXPECT_EQ(Calls > 0, Case.Watched) << Case.Ms;
    }
    BlockingWait::SetWatcher({});
    Calls = 0;
    BlockingWait::Sleep(1);
    EXPECT_EQ(Calls, 0);
    BlockingWait::Watch();
}

} // namespace
