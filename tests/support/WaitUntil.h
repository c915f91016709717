#pragma once

#include <functional>

namespace vyo::test {

// Polls `condition` every 10 ms until it holds or `timeoutMs` have passed;
// returns whether it held. For events a test can only see from outside
// (a log line, a request the server saw).
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

} // namespace vyo::test
