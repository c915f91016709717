#pragma once

class QApplication;

namespace vyo {

// True when the desktop asks applications for a dark look: on Linux the
// desktop portal's colour-scheme setting, on Windows the app-mode setting.
bool DesktopPrefersDark();

// True when the desktop runs a high contrast theme (Windows; never on Linux).
bool DesktopUsesHighContrast();

// Follows the desktop: Fusion with a dark palette when it prefers dark and
// no high contrast theme is on, otherwise the normal look is left alone.
// (DarkMode.Linux.cpp and DarkMode.Windows.cpp ask the desktop.)
void ApplyDarkModeFollowingSystem(QApplication &app);

} // namespace vyo
