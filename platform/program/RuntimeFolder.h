#pragma once

#include <QString>

namespace vyo {

// The folder the launcher writes its runtime files into (its font and 7-Zip's
// library), with a trailing separator: the program folder (ProgramDir()) when
// the player can create files there, else PrivateRuntimeDir(), so that a
// launcher installed in a folder only an administrator may write (such as
// /usr/bin) works the same. Writability is found out by creating (and
// removing) a file, since permission bits alone say nothing for root or for
// a read-only file system. The answer is kept for as long as ProgramDir()
// stays the same. Nothing else is created. Any thread.
QString RuntimeFilesDir();

// The player's private folder for runtime files, with a trailing separator:
// Linux $XDG_CACHE_HOME (else ~/.cache)/Veyra Online Team/Veyra Online
// Launcher/runtime; Windows %LOCALAPPDATA%\Veyra Online Team\Veyra Online
// Launcher\runtime. Empty text when the base folder cannot be determined.
QString PrivateRuntimeDir();

// Whether a new file can be created in `folder` (false for a missing folder).
bool CanCreateFilesIn(const QString &folder);

} // namespace vyo
