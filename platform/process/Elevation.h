#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// What Windows is asked to start for a restart with administrator rights:
// the shell's "runas" verb on the program, with the same arguments and
// working folder.
struct ElevatedStart
{
    QString verb;       // "runas"
    QString file;       // the program, with backslashes
    QString parameters; // the arguments as one command-line tail
    QString directory;  // the working folder, with backslashes
};

// The request for `program` started again with `arguments` in `directory`.
// Each argument is quoted so that Windows parses it back unchanged.
ElevatedStart ElevatedStartFor(const QString &program, const QStringList &arguments, const QString &directory);

// Whether a restart with administrator rights is possible and would change
// anything: on Windows when this process is not elevated already; never on
// Linux, where the launcher does not offer it.
bool CanRestartAsAdministrator();

// Whether this process runs with administrator rights: on Windows an
// elevated token (a token that cannot be read counts as elevated, so the
// stricter rules apply); never on Linux, where the launcher is not
// restarted as another user and its runtime folder is the player's own.
bool RunsElevated();

enum class RestartOutcome {
    Started,  // the elevated launcher is starting; this one should end
    Declined, // the player refused Windows' consent prompt
};

// Starts this program again with administrator rights and the same
// arguments (ShellExecuteExW with `request`). Any failure other than the
// player's refusal raises vyo::Error naming the system's reason. Only on
// Windows; elsewhere it raises std::logic_error.
RestartOutcome RestartAsAdministrator(const ElevatedStart &request);

} // namespace vyo
