#pragma once

#include <QLockFile>
#include <QString>

namespace vyo {

// Keeps a second launcher of the same player from running installers against
// the same game folder: the first start holds a lock file for as long as it
// runs, a later start finds it held. Built on QLockFile (QtCore only, so it
// works the same in the static Windows build): the file records the holder's
// process id, and a lock whose holder is gone (a crash, a killed process) is
// taken over at once. The lock is never treated as stale by age alone.
class SingleInstance
{
public:
    // Tries to take the lock at `lockFile`, creating its folder; waits up to
    // `waitMs` for another launcher to let it go (a launcher started by an
    // update waits for the one it replaces to end).
    explicit SingleInstance(const QString &lockFile, int waitMs = 0);
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False only when another running launcher holds the lock. When the lock
    // file cannot be made at all (an unwritable folder) the launcher is let
    // run, since refusing would lock the player out; that case is logged.
    bool isOnlyInstance() const { return onlyInstance_; }

private:
    QLockFile lock_;
    bool onlyInstance_ = true;
};

// Where the lock lives: launcher.lock in the launcher's per-user state folder
// (Linux: beside the log; Windows: %LOCALAPPDATA%\Veyra Online Team\Veyra
// Online Launcher). Empty text when no such folder can be determined.
QString DefaultLockFile();

} // namespace vyo
