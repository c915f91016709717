#include "LauncherSwap.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/files/FileInUse.h"
#include "platform/files/FileOperations.h"
#include "platform/files/ReadOnlyMark.h"
#include "platform/files/WholeFile.h"
#include "platform/process/WatchedProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <optional>

namespace vyo {

namespace {

bool Exists(const QString &path)
{
    return QFileInfo::exists(path);
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

void Remove(const QString &path)
{
    if (Exists(path) && !QFile::remove(path))
        throw Error(QStringLiteral("Unable to remove \"%1\"").arg(Native(path)));
}

// Removes what may still be held by a program that is ending (on Windows a
// program's file cannot be removed while it runs): a failure is logged and
// left to the next start, which removes every leftover. Whether `path` is
// gone.
bool RemoveOrLeave(const QString &path)
{
    if (!Exists(path) || QFile::remove(path))
        return true;
    log::Warning(QStringLiteral("Could not remove %1; trying again at the next start").arg(Native(path)));
    return false;
}

void Step(const LauncherSwapOptions &options, int step)
{
    if (options.stepHook && !options.stepHook(step))
        throw LauncherSwapStopped{};
}

// The staged program into the program's name, replacing the old one in one
// step. The old launcher has ended, but on Windows its file may stay held
// for a moment while the system lets go of it: that is waited for.
void ReplaceProgram(const LauncherSwapFiles &files)
{
    // A read-only program file would refuse the replacement.
    if (!ClearReadOnlyMark(files.program.toStdWString()))
        log::Warning(QStringLiteral("Could not take the read-only mark off %1").arg(Native(files.program)));
    const RetryResult result =
        RetryWhileInUse(files.program, [&files] { return TryReplaceFile(files.staged, files.program); });
    if (result.code == 0)
        return;
    if (result.inUse)
        throw Error(FileInUseMessage(files.program));
    throw Error(QStringLiteral("Unable to move \"%1\" to \"%2\": %3")
                    .arg(Native(files.staged), Native(files.program), SystemErrorText(result.code)));
}

} // namespace

LauncherSwapFiles::LauncherSwapFiles(const QString &folder)
    : program(JoinPath(folder, LauncherProgramName()))
    , staged(JoinPath(folder, QStringLiteral("veyra-launcher.new.exe")))
    , record(program + QStringLiteral(".update"))
    , startedMark(program + QStringLiteral(".started"))
{
}

QString LauncherProgramName()
{
    return QStringLiteral("veyra-launcher.exe");
}

bool SwapLauncher(const QString &folder, const LauncherSwapOptions &options)
{
    const LauncherSwapFiles files(folder);
    if (!Exists(files.staged))
        throw Error(QStringLiteral("No update to install: \"%1\" is missing").arg(Native(files.staged)));
    Remove(files.startedMark);

    QJsonObject record;
    record.insert(QStringLiteral("from"), options.fromVersion);
    record.insert(QStringLiteral("to"), options.toVersion);
    QString error;
    if (!WriteWholeFile(files.record, QJsonDocument(record).toJson(), &error))
        throw Error(QStringLiteral("Unable to write \"%1\": %2").arg(Native(files.record), error));
    Step(options, 1);

    std::optional<WatchedProcess> started;
    try {
        EnvironmentChanges environment = options.environment;
        environment.emplace_back(QString::fromLatin1(StartedMarkVariable), files.startedMark);
        started.emplace(files.staged, folder, options.arguments, environment);
    } catch (const Error &startError) {
        log::Warning(QStringLiteral("The new launcher did not start: %1").arg(startError.message()));
    }
    Step(options, 2);

    // The new program reports by creating the mark; it may end only after.
    bool reported = false;
    if (started) {
        const QDeadlineTimer deadline(options.waitMs);
        for (;;) {
            if (Exists(files.startedMark)) {
                reported = true;
                break;
            }
            if (started->hasEnded()) {
                // It may have reported just before it ended.
                reported = Exists(files.startedMark);
                if (!reported)
                    log::Warning(QStringLiteral("The new launcher ended before it showed a window"));
                break;
            }
            if (deadline.hasExpired()) {
                log::Warning(
                    QStringLiteral("The new launcher showed no window within %1 s").arg(options.waitMs / 1000));
                break;
            }
            QThread::msleep(50);
        }
    }
    if (reported) {
        // The new program runs and takes the program's name once this one
        // has ended; the record is its to remove, the mark the next start's.
        Step(options, 3);
        return true;
    }
    if (started)
        started->kill();
    // The old program was never touched: only the update goes.
    RemoveOrLeave(files.staged);
    RemoveOrLeave(files.startedMark);
    Remove(files.record);
    return false;
}

bool FinishLauncherSwap(const QString &folder)
{
    const LauncherSwapFiles files(folder);
    if (!Exists(files.record) || !Exists(files.staged))
        return false;
    ReplaceProgram(files);
    // Once the record is gone the update is done; until then the next start
    // finds the update in place and only tidies up. The mark stays for the
    // old launcher, which may not have seen it yet; the next start removes
    // it.
    Remove(files.record);
    return true;
}

LauncherSwapRecovery RecoverLauncherSwap(const QString &folder, bool startedByUpdate)
{
    if (startedByUpdate)
        return LauncherSwapRecovery::Nothing;
    const LauncherSwapFiles files(folder);
    LauncherSwapRecovery outcome = LauncherSwapRecovery::Nothing;
    if (Exists(files.record)) {
        if (Exists(files.staged)) {
            // The update had not taken the program's name, and this process
            // runs from that name (on Windows nothing can replace it now):
            // the update goes, and is offered again. The record stays until
            // it has gone (a new program still running holds it on Windows).
            outcome = LauncherSwapRecovery::Undone;
            if (!RemoveOrLeave(files.staged))
                return outcome;
        } else {
            // The new program had replaced the old one and was stopped before
            // it removed the record (or an undo was, before it did).
            outcome = Exists(files.startedMark) ? LauncherSwapRecovery::Finished : LauncherSwapRecovery::Undone;
        }
        RemoveOrLeave(files.startedMark);
        Remove(files.record);
    }
    // A staged update whose swap never began, or what an interrupted report
    // left.
    for (const QString &leftover :
         QStringList{files.staged, files.startedMark, files.startedMark + QStringLiteral(".part")})
        RemoveOrLeave(leftover);
    return outcome;
}

} // namespace vyo
