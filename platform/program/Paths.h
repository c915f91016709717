#pragma once

#include <QString>

namespace vyo {

// The folder that holds the program file, with a trailing separator.
QString ProgramDir();

// Makes ProgramDir() answer `folder` (empty text: the real folder again).
// Tests use it so that parallel test processes never share the files the
// launcher writes beside itself.
void OverrideProgramDirForTesting(const QString &folder);

// The per-user configuration folder of the launcher, with a trailing
// separator: on Linux $XDG_CONFIG_HOME (else ~/.config), on Windows
// %LOCALAPPDATA%, joined with `vendor` and `application`. Falls back to
// ProgramDir() when the base folder cannot be determined. Nothing is created.
QString ConfigDir(const QString &vendor, const QString &application);

// The per-user cache folder of the launcher, with a trailing separator: on
// Linux $XDG_CACHE_HOME (else ~/.cache), on Windows %LOCALAPPDATA%, joined
// with `vendor` and `application`. Same fallback as ConfigDir(). Nothing is
// created.
QString CacheDir(const QString &vendor, const QString &application);

} // namespace vyo
