#pragma once

#include <QString>

namespace vyo {

// The folder the launcher writes its runtime files into (its font and 7-Zip's
// library), with a trailing separator: the program folder (ProgramDir()) when
// the player can create files there and the package manager does not own it
// (ProgramFolderIsManaged()), else PrivateRuntimeDir(), so that a launcher
// installed in a folder only an administrator may write (such as /usr/bin)
// works the same and, run as root, still writes nothing there. Writability
// is found out by creating (and removing) a file, since permission bits
// alone say nothing for root or for a read-only file system; a managed
// folder is not even tried. The answer is kept for as long as ProgramDir()
// stays the same. Nothing else is created. Any thread.
QString RuntimeFilesDir();

// Linux: whether the program lives where the package manager puts programs,
// a folder the launcher never writes into whoever runs it: under /usr, in a
// folder the player does not own, or beside its package's own files
// (PackagedFilesDir() exists). Windows: false.
bool ProgramFolderIsManaged();

// Linux: the folder the launcher's package installs its own runtime files
// into, with a trailing separator: "../share/veyra-online-launcher/" from the
// program folder (/usr/share/veyra-online-launcher/ for /usr/bin). Windows:
// empty text (the program carries them).
QString PackagedFilesDir();

// The player's private folder for runtime files, with a trailing separator:
// Linux $XDG_CACHE_HOME (else ~/.cache)/Veyra Online Team/Veyra Online
// Launcher/runtime; Windows %LOCALAPPDATA%\Veyra Online Team\Veyra Online
// Launcher\runtime. Empty text when the base folder cannot be determined.
QString PrivateRuntimeDir();

// Whether a new file can be created in `folder` (false for a missing folder).
bool CanCreateFilesIn(const QString &folder);

} // namespace vyo
