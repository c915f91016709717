#pragma once

class QApplication;

namespace vyo {

// Follows the desktop (platform/program/DarkMode.h): the dark look when it prefers
// dark, otherwise the normal look is left alone.
void ApplyDarkModeFollowingSystem(QApplication &app);

// Fusion with a dark palette when `dark`; nothing otherwise.
void ApplyDarkLook(QApplication &app, bool dark);

} // namespace vyo
