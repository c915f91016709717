#pragma once

#include "platform/program/ActivationChannel.h"

#include <QLockFile>
#include <QString>

#include <functional>
#include <memory>

namespace vyo {

// Keeps a second launcher of the same player from running installers against
// the same game folder: the first start holds a lock file for as long as it
// runs, a later start finds it held. Built on QLockFile (QtCore only, so it
// works the same in the static Windows build): the file records the holder's
// process id and host name, and a lock whose holder is gone (a crash, a
// killed process) is taken over at once. So is a lock whose holder cannot be
// checked on this computer (written under another host name, or with no
// holder to read), since no launcher of this computer can hold it and
// refusing would keep the player out for ever. A lock is never treated as
// stale by age alone.
class SingleInstance
{
public:
    // Tries to take the lock at `lockFile`, creating its folder; waits up to
    // `waitMs` for another launcher to let it go (a launcher started by an
    // update waits for the one it replaces to end).
    explicit SingleInstance(const QString &lockFile, int waitMs = 0);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False only when another running launcher holds the lock. When the lock
    // file cannot be made at all (an unwritable folder) the launcher is let
    // run, since refusing would lock the player out; that case is logged.
    bool isOnlyInstance() const { return onlyInstance_; }

    // The launcher holding the lock: calls `bringToFront` for every later
    // start (ActivationChannel.h), for as long as this object lives.
    void listenForLaterStarts(std::function<void()> bringToFront);
    // A later start: asks the launcher holding the lock to come to the front.
    // True when it was reached.
    bool bringRunningToFront();

private:
    friend class InstanceLockReleased;
    // Removes and takes the held lock when its holder cannot be checked
    // here; false when it may be a running launcher's.
    bool takeOverUncheckable();
    QString lockFile_;
    QLockFile lock_;
    bool onlyInstance_ = true;
    std::unique_ptr<ActivationListener> listener_;
};

// Lets go of the lock that this launcher's SingleInstance holds, for the
// lifetime of this object, so that a launcher started meanwhile (the restart
// as administrator) takes it; at the end the lock is taken again unless
// keepReleased() was called. Does nothing when no SingleInstance holds one.
class InstanceLockReleased
{
public:
    InstanceLockReleased();
    ~InstanceLockReleased();
    InstanceLockReleased(const InstanceLockReleased &) = delete;
    InstanceLockReleased &operator=(const InstanceLockReleased &) = delete;

    // The launcher started meanwhile takes over: the lock is not taken again
    // and later starts are no longer listened for here.
    void keepReleased();

private:
    SingleInstance *instance_; // the one that let go, if any
    bool keep_ = false;
};

// Where the lock lives: launcher.lock in the launcher's per-user state folder
// (Linux: beside the log; Windows: %LOCALAPPDATA%\Veyra Online Team\Veyra
// Online Launcher). Empty text when no such folder can be determined.
QString DefaultLockFile();

} // namespace vyo
