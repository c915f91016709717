#pragma once

namespace vyo {

// Brings the launcher's window to the front and gives it the keyboard: the
// open box or progress window when there is one, else the main window,
// restored when it was minimised. Logged, also when no window is open yet.
void BringLauncherToFront();

} // namespace vyo
