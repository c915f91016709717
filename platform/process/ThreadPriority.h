#pragma once

namespace vyo {

// Asks the system to run the calling thread after the program's other
// threads when they compete for a processor. For work begun ahead of the
// thread that needs it (a request made while the window is built): its
// waits are the network's, and its little processing must not delay the
// window on a machine with few processors. The thread keeps the lower
// priority until it ends. Returns false when the system refused; the
// thread then runs as before, which is only slower for the others.
bool LowerCurrentThreadPriority() noexcept;

} // namespace vyo
