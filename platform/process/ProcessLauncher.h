#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace vyo {

// Variables for a started program, each replacing one of the same name:
// name, value.
using EnvironmentChanges = std::vector<std::pair<QString, QString>>;

// Starts `executable` as a process of its own, with `workingDir` as its
// working folder and `arguments` as its arguments, and returns at once: no
// waiting, no shell, no redirected input or output, no inherited handles.
//
// Windows: CreateProcess with the command line of WindowsCommandLine(),
// shown with SW_SHOW at normal priority.
// Linux: the argument vector is handed to the program as it is. A Windows
// program (".exe") that cannot be executed itself (no execute permission, or
// the system does not know its format) is started through "wine" found on
// PATH, with the program's path as wine's first argument.
//
// Throws vyo::Error naming the file and the reason when the process cannot
// be started.
//
// `environment` holds variables the started program gets on top of the
// launcher's own environment (on Linux also "wine" when it runs the program).
void StartProcess(const QString &executable, const QString &workingDir, const QStringList &arguments,
                  const EnvironmentChanges &environment = {});

} // namespace vyo
