#pragma once

#include <QString>

namespace vyo {

// The folder that holds the program file, with a trailing separator.
QString ProgramDir();

// The per-user configuration folder of the launcher, with a trailing
// separator: on Linux $XDG_CONFIG_HOME (else ~/.config), on Windows
// %LOCALAPPDATA%, joined with `vendor` and `application`. Falls back to
// ProgramDir() when the base folder cannot be determined. Nothing is created.
QString ConfigDir(const QString &vendor, const QString &application);

} // namespace vyo
