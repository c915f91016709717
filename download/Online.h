#pragma once

#include <atomic>

namespace vyo {

// Whether the internet is reachable: true exactly when a TCP and TLS
// connection to the host and port of endpoints::ProbeUrl() can be
// established within the 3000 ms connect time-out. Every call tries anew;
// nothing is remembered. Never raises. Blocks the calling thread.
bool IsOnline() noexcept;

// The same, given up within about 100 ms once `*abandoned` becomes true
// (the answer is then false), for a probe whose answer may no longer be
// wanted.
bool IsOnline(const std::atomic_bool &abandoned) noexcept;

} // namespace vyo
