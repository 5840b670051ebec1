#pragma once

#include <functional>

namespace TestUtil {

// Runs the event loop until Condition holds or TimeoutMs passes; true when it held.
bool waitUntil(const std::function<bool()> &Condition, int TimeoutMs = 5000);

} // namespace TestUtil
