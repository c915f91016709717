#pragma once

#include "platform/process/ProcessLauncher.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vyo {

// A started program that the launcher keeps an eye on: whether it has
// ended, and a way to end it. The program keeps running when this object
// goes (it is not killed); only kill() ends it.
//
// Windows: CreateProcess, the process handle kept. Linux: posix_spawn, the
// child reaped when it has ended.
class WatchedProcess
{
public:
    // Starts `executable` in `workingDir` with `arguments` and the
    // launcher's environment plus `environment`. Raises vyo::Error "Could
    // not start "<program>": <reason>".
    WatchedProcess(const QString &executable, const QString &workingDir, const QStringList &arguments,
                   const EnvironmentChanges &environment);
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess &) = delete;
    WatchedProcess &operator=(const WatchedProcess &) = delete;

    // Whether the program has ended (without waiting).
    bool hasEnded();
    // Ends the program at once and waits until it has.
    void kill();

private:
    std::intptr_t handle_ = 0; // Linux: the process id; Windows: the process handle
    bool ended_ = false;
};

} // namespace vyo
