// Starting the game on Linux (ProcessLauncher.Windows.cpp: on Windows).
#include "ProcessLauncher.h"

#include "platform/Error.h"

#include <QFileInfo>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vyo {

namespace {

QString NoProgramMessage()
{
    return QStringLiteral("Could not start a program: no program file was named.");
}

} // namespace

namespace {

enum class Stage : int { Fork, EnterFolder, Execute };

// What went wrong in the child, sent back through a pipe that closes by
// itself when the program image is replaced.
struct Failure
{
    Stage stage;
    int error;
};

void Report(int fd, Stage stage, int error)
{
    const Failure failure{stage, error};
    [[maybe_unused]] const ssize_t n = ::write(fd, &failure, sizeof(failure));
}

// Runs `program` with `args` (argv[0] included) in `folder` as a grandchild,
// so that nobody has to wait for it: the child in between exits at once and
// is reaped here. Returns what failed, or nothing once the program runs.
// Between fork and exec only async-signal-safe calls are made; everything
// else is prepared before.
std::optional<Failure> Spawn(const QByteArray &program, const QByteArray &folder, QList<QByteArray> args,
                             QList<QByteArray> environment)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Failure{Stage::Fork, errno};

    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return Failure{Stage::Fork, error};
    }
    if (child == 0) {
        ::close(fds[0]);
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            Report(fds[1], Stage::Fork, errno);
            ::_exit(127);
        }
        if (grandchild == 0) {
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
#ifdef CLOSE_RANGE_CLOEXEC
            // Nothing the launcher has open is handed to the game.
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
            if (!folder.isEmpty() && ::chdir(folder.constData()) != 0) {
                Report(fds[1], Stage::EnterFolder, errno);
                ::_exit(127);
            }
            ::execve(program.constData(), argv.data(), envp.data());
            Report(fds[1], Stage::Execute, errno);
            ::_exit(127);
        }
        ::_exit(0);
    }

    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Failure failure{};
    ssize_t got = 0;
    auto *bytes = reinterpret_cast<char *>(&failure);
    while (got < ssize_t(sizeof(failure))) {
        const ssize_t n = ::read(fds[0], bytes + got, sizeof(failure) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fds[0]);
    if (got == ssize_t(sizeof(failure)))
        return failure;
    if (got > 0)
        return Failure{Stage::Execute, EIO}; // cannot happen: the report is one small write
    return std::nullopt;
}

QString Reason(int error)
{
    return qt_error_string(error);
}

QString Describe(const QString &executable, const QString &workingDir, const Failure &failure)
{
    if (failure.stage == Stage::EnterFolder)
        return QStringLiteral("Could not start \"%1\": the working folder \"%2\" cannot be entered: %3.")
            .arg(executable, workingDir, Reason(failure.error));
    return QStringLiteral("Could not start \"%1\": %2.").arg(executable, Reason(failure.error));
}

// The launcher's environment with `changes` applied, as "name=value" entries.
QList<QByteArray> ProgramEnvironment(const EnvironmentChanges &changes)
{
    QList<QByteArray> names;
    for (const auto &change : changes)
        names.append(QFile::encodeName(change.first) + '=');
    QList<QByteArray> entries;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        const bool replaced =
            std::any_of(names.begin(), names.end(), [&text](const QByteArray &name) { return text.startsWith(name); });
        if (!replaced)
            entries.append(text);
    }
    for (const auto &[name, value] : changes)
        entries.append(QFile::encodeName(name) + '=' + QFile::encodeName(value));
    return entries;
}

QList<QByteArray> Encoded(const QStringList &list)
{
    QList<QByteArray> encoded;
    encoded.reserve(list.size());
    for (const QString &s : list)
        encoded.append(QFile::encodeName(s));
    return encoded;
}

} // namespace

void StartProcess(const QString &executable, const QString &workingDir, const QStringList &arguments,
                  const EnvironmentChanges &environment)
{
    if (executable.isEmpty())
        throw Error(NoProgramMessage());
    const QList<QByteArray> programEnvironment = ProgramEnvironment(environment);
    // The child changes its folder before exec, so a relative path is made
    // absolute against the launcher's own folder first.
    const QString program = QFileInfo(executable).absoluteFilePath();
    const QByteArray encodedProgram = QFile::encodeName(program);
    const QByteArray encodedFolder = QFile::encodeName(workingDir);
    const bool windowsProgram =
        program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) && QFileInfo(program).isFile();

    QString whyNotDirect;
    if (!windowsProgram || ::access(encodedProgram.constData(), X_OK) == 0) {
        const auto failure =
            Spawn(encodedProgram, encodedFolder, Encoded(QStringList{program} + arguments), programEnvironment);
        if (!failure)
            return;
        const bool wineMayHelp = windowsProgram && failure->stage == Stage::Execute &&
                                 (failure->error == EACCES || failure->error == ENOEXEC);
        if (!wineMayHelp)
            throw Error(Describe(executable, workingDir, *failure));
        whyNotDirect = Reason(failure->error);
    } else {
        whyNotDirect = QStringLiteral("it has no execute permission");
    }

    const QString wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (wine.isEmpty())
        throw Error(QStringLiteral("Could not start \"%1\": %2, and no \"wine\" was found on PATH to run it.")
                        .arg(executable, whyNotDirect));
    const auto failure = Spawn(QFile::encodeName(wine), encodedFolder, Encoded(QStringList{wine, program} + arguments),
                               programEnvironment);
    if (!failure)
        return;
    if (failure->stage == Stage::EnterFolder)
        throw Error(Describe(executable, workingDir, *failure));
    throw Error(
        QStringLiteral("Could not start \"%1\" through \"%2\": %3.").arg(executable, wine, Reason(failure->error)));
}

} // namespace vyo
