#pragma once

#include <functional>

namespace TestUtil {

// Runs the event loop until Condition holds or TimeoutMs passes; true when it held. The limit
// only ends a wait that failed: it is generous, so that a loaded machine (a shared CI host, a
// sanitizer build) does not fail a test that would pass.
bool waitUntil(const std::function<bool()> &Condition, int TimeoutMs = 60000);

// Runs the event loop as the program does, waiting between passes (so what flushes when the
// loop is about to wait is flushed), testing Condition every 10 ms until it holds or
// TimeoutMs passes; true when it held.
bool runLoopUntil(const std::function<bool()> &Condition, int TimeoutMs = 60000);

} // namespace TestUtil
