#pragma once

#include <QString>

#include <functional>

namespace vyo {

// How a file operation of the system ended: 0 for success, else the
// system's error code (GetLastError() on Windows, errno elsewhere).
using SystemErrorCode = unsigned long;

// Whether `code` from an operation on a file tells that another program
// holds the file (an antivirus scanning it, the game or a viewer having it
// open), so that trying again shortly may succeed. `fileExists` tells whether
// the file is there: access denied on a missing file, or on one that cannot
// be reached, is not a file in use.
//
// Windows: a sharing violation (ERROR_SHARING_VIOLATION, 32) or a lock
// violation (ERROR_LOCK_VIOLATION, 33) always; access denied
// (ERROR_ACCESS_DENIED, 5) when the file exists, which is what renaming or
// deleting a file that a program has opened, or that is being deleted,
// gives. Linux: ETXTBSY (a program being run) and EBUSY when the file
// exists; programs there do not lock files against renames and deletes.
bool IsWindowsFileInUse(SystemErrorCode code, bool fileExists);
bool IsLinuxFileInUse(SystemErrorCode code, bool fileExists);
// The rule of the system this program runs on.
bool IsFileInUse(SystemErrorCode code, bool fileExists);

// How long, in all, a file in use is waited for: 10 s, or the milliseconds
// of the environment variable VYO_FILE_IN_USE_TIMEOUT_MS (for tests).
int FileInUseTimeoutMs();

// The pause before the try numbered `retry` (1 for the first retry): 50 ms,
// doubling, at most 1 s.
int FileInUsePause(int retry);

// The player's text for a file still in use when the waiting is over, e.g.
// "REX.exe is in use by another program (for example the game or an
// antivirus scan). Close it and try again."
QString FileInUseMessage(const QString &path);

// Runs `operation`, which acts on the file `path`, and runs it again while
// it fails because the file is in use (IsFileInUse), after pauses growing as
// FileInUsePause says, until their sum would pass `timeoutMs`. Access denied
// counts when `path` is a folder or a file that is not read-only. Returns the
// code of the last try (0 once it succeeded), and whether that one failed
// because the file was in use.
//
// `pause` waits the given milliseconds; tests pass one that records them.
struct RetryResult
{
    SystemErrorCode code = 0;
    bool inUse = false;
};
using PauseFunction = std::function<void(int ms)>;
RetryResult RetryWhileInUse(const QString &path, const std::function<SystemErrorCode()> &operation,
                            int timeoutMs = FileInUseTimeoutMs(), const PauseFunction &pause = {});

} // namespace vyo
