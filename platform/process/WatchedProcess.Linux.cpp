// A watched child process on Linux (WatchedProcess.Windows.cpp: on Windows).
#include "WatchedProcess.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace vyo {

namespace {

// Builds the null-terminated array posix_spawn takes. The pointers lead into the byte arrays
// themselves, so `strings` must stay alive and unchanged until the spawn is done.
std::vector<char *> Pointers(QList<QByteArray> &strings)
{
    std::vector<char *> pointers;
    pointers.reserve(strings.size() + 1);
    for (QByteArray &s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// RAII for the spawn attributes and file actions.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        if (posix_spawn_file_actions_init(&actions) != 0)
            throw Error(QStringLiteral("Could not start a program: out of memory"));
    }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
    // A copy would destroy the same file actions a second time.
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

} // namespace

WatchedProcess::WatchedProcess(const QString &executable, const QString &workingDir, const QStringList &arguments,
                               const EnvironmentChanges &environment)
{
    // Made absolute against the launcher's own folder, because the child changes to `workingDir`
    // before the program is executed.
    const QString program = QFileInfo(executable).absoluteFilePath();
    QList<QByteArray> argv{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argv.append(QFile::encodeName(argument));
    QList<QByteArray> names;
    // The "=" belongs to the match: a change of PATH drops "PATH=/bin" but keeps "PATHS=x".
    for (const auto &change : environment)
        names.append(QFile::encodeName(change.first) + '=');
    QList<QByteArray> envp;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        if (std::none_of(names.begin(), names.end(), [&text](const QByteArray &n) { return text.startsWith(n); }))
            envp.append(text);
    }
    for (const auto &[name, value] : environment)
        envp.append(QFile::encodeName(name) + '=' + QFile::encodeName(value));

    SpawnSetup setup;
    const QByteArray folder = QFile::encodeName(workingDir);
    // With an empty folder no action is added and the child stays in the launcher's folder.
    if (!folder.isEmpty() && posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData()) != 0)
        throw Error(QStringLiteral("Could not start \"%1\": out of memory").arg(executable));
    std::vector<char *> argPointers = Pointers(argv);
    std::vector<char *> envPointers = Pointers(envp);
    pid_t pid = 0;
    const int result =
        posix_spawn(&pid, argv[0].constData(), &setup.actions, nullptr, argPointers.data(), envPointers.data());
    // posix_spawn returns the error number itself, so the message is made from `result` and not
    // from errno.
    if (result != 0)
        throw Error(QStringLiteral("Could not start \"%1\": %2.").arg(executable, qt_error_string(result)));
    handle_ = pid;
}

WatchedProcess::~WatchedProcess() = default;

bool WatchedProcess::hasEnded()
{
    // Once the child is reaped the system may give its id to another process, so ended_ keeps
    // later calls from waiting on it or signalling it.
    if (ended_)
        return true;
    int status = 0;
    // With WNOHANG the result is 0 while the child runs and its id when it has just been reaped.
    // ECHILD means there is no such child left to wait for, which counts as ended too.
    const pid_t result = ::waitpid(static_cast<pid_t>(handle_), &status, WNOHANG);
    // posix_spawn reports a program that cannot be executed as a child that
    // exits with 127.
    if (result == static_cast<pid_t>(handle_) || (result < 0 && errno == ECHILD))
        ended_ = true;
    return ended_;
}

void WatchedProcess::kill()
{
    // This also reaps a child that finished by itself, so the signal below goes to an id the child
    // still holds.
    if (hasEnded())
        return;
    if (::kill(static_cast<pid_t>(handle_), SIGKILL) != 0 && errno != ESRCH)
        throw Error(QStringLiteral("Could not end process %1: %2").arg(handle_).arg(qt_error_string(errno)));
    int status = 0;
    // SIGKILL is only sent above; this wait blocks until the child is gone and reaps it, starting
    // over when a signal interrupts it.
    while (::waitpid(static_cast<pid_t>(handle_), &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
}

} // namespace vyo
