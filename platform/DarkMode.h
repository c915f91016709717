#pragma once

class QApplication;

namespace vyo {

// True when the desktop asks applications for a dark look: on Linux the
// desktop portal's colour-scheme setting, on Windows the app-mode setting.
bool DesktopPrefersDark();

// Follows the desktop: Fusion with a dark palette when it prefers dark,
// otherwise the normal look is left alone.
void ApplyDarkModeFollowingSystem(QApplication &app);

} // namespace vyo
