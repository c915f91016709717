#pragma once

namespace vyo {

// Whether the internet is reachable: true exactly when a TCP and TLS
// connection to the host and port of endpoints::ProbeUrl() can be
// established within the 3000 ms connect time-out. Every call tries anew;
// nothing is remembered. Never raises. Blocks the calling thread.
bool IsOnline() noexcept;

} // namespace vyo
