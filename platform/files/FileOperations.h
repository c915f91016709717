#pragma once

#include "platform/files/FileInUse.h"

#include <QString>

namespace vyo {

// Single tries of the file operations the installers and PLAY make, each
// answering 0 or the system's error code as it is (IsFileInUse reads it;
// mingw's std::filesystem maps most of Windows' codes to "Input/output
// error"). Callers run them through RetryWhileInUse.

// Renames the file or folder `from` to `to`, which must not exist: an
// existing `to` is kept and the rename fails.
SystemErrorCode TryRename(const QString &from, const QString &to);

// Puts the file `from` in the place of the file `to` in one step: whoever
// opens `to` finds the old file or the new one, never neither. An existing
// `to` is replaced (on Windows only when no program runs from it).
SystemErrorCode TryReplaceFile(const QString &from, const QString &to);

// Copies the file `from` (through a link, the file it points to) over the
// file `to`, which is replaced when it exists. The copy's times are new.
SystemErrorCode TryCopyFile(const QString &from, const QString &to);

// The system's text for `code`.
QString SystemErrorText(SystemErrorCode code);

} // namespace vyo
