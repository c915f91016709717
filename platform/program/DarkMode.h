#pragma once

namespace vyo {

// True when the desktop asks applications for a dark look: on Linux the
// desktop portal's colour-scheme setting, on Windows the app-mode setting.
// The look itself is app/'s (app/DarkLook.h); DarkMode.Linux.cpp and
// DarkMode.Windows.cpp ask the desktop.
bool DesktopPrefersDark();

// True when the desktop runs a high contrast theme (Windows; never on Linux).
bool DesktopUsesHighContrast();

} // namespace vyo
