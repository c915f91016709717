#include "LauncherSwap.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/StagedInstall.h"
#include "platform/WatchedProcess.h"
#include "platform/WholeFile.h"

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

void Remove(const QString &path)
{
    if (Exists(path) && !QFile::remove(path))
        throw Error(QStringLiteral("Unable to remove \"%1\"").arg(QDir::toNativeSeparators(path)));
}

void Step(const LauncherSwapOptions &options, int step)
{
    if (options.stepHook && !options.stepHook(step))
        throw LauncherSwapStopped{};
}

// Puts the old program back: the update (if in the program's name) back to
// ".new", ".old" back into the program's name, the record removed.
void MoveBack(const LauncherSwapFiles &files)
{
    if (Exists(files.old)) {
        if (Exists(files.program)) {
            Remove(files.staged);
            StagingFolder::RenameEntry(files.program, files.staged);
        }
        StagingFolder::RenameEntry(files.old, files.program);
    }
    Remove(files.record);
}

} // namespace

LauncherSwapFiles::LauncherSwapFiles(const QString &folder)
    : program(JoinPath(folder, LauncherProgramName()))
    , staged(program + QStringLiteral(".new"))
    , old(program + QStringLiteral(".old"))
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
        throw Error(
            QStringLiteral("No update to install: \"%1\" is missing").arg(QDir::toNativeSeparators(files.staged)));
    Remove(files.startedMark);
    Remove(files.old);

    QJsonObject record;
    record.insert(QStringLiteral("from"), options.fromVersion);
    record.insert(QStringLiteral("to"), options.toVersion);
    QString error;
    if (!WriteWholeFile(files.record, QJsonDocument(record).toJson(), &error))
        throw Error(QStringLiteral("Unable to write \"%1\": %2").arg(QDir::toNativeSeparators(files.record), error));
    Step(options, 1);

    try {
        StagingFolder::RenameEntry(files.program, files.old);
        Step(options, 2);
        StagingFolder::RenameEntry(files.staged, files.program);
        Step(options, 3);
    } catch (const LauncherSwapStopped &) {
        throw;
    } catch (const Error &) {
        MoveBack(files);
        Remove(files.staged);
        throw;
    }

    std::optional<WatchedProcess> started;
    try {
        EnvironmentChanges environment = options.environment;
        environment.emplace_back(QString::fromLatin1(StartedMarkVariable), files.startedMark);
        started.emplace(files.program, folder, options.arguments, environment);
    } catch (const Error &error) {
        log::Warning(QStringLiteral("The new launcher did not start: %1").arg(error.message()));
    }
    Step(options, 4);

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
        // The new program runs: nothing may undo that now. What cannot be
        // removed (the mark still open on Windows) the next start removes;
        // a record left behind is finished there.
        for (const QString &done : {files.record, files.startedMark}) {
            if (Exists(done) && !QFile::remove(done))
                log::Warning(QStringLiteral("Could not remove %1; it goes at the next start")
                                 .arg(QDir::toNativeSeparators(done)));
        }
        Step(options, 5);
        return true;
    }
    if (started)
        started->kill();
    MoveBack(files);
    Remove(files.startedMark);
    Remove(files.staged);
    return false;
}

LauncherSwapRecovery RecoverLauncherSwap(const QString &folder, bool startedByUpdate)
{
    if (startedByUpdate)
        return LauncherSwapRecovery::Nothing;
    const LauncherSwapFiles files(folder);
    LauncherSwapRecovery outcome = LauncherSwapRecovery::Nothing;
    if (Exists(files.record)) {
        if (Exists(files.program) && Exists(files.old) && !Exists(files.staged)) {
            // Swapped in, and a launcher starts from it: the update stays.
            Remove(files.record);
            outcome = LauncherSwapRecovery::Finished;
        } else {
            // Stopped before the update was in its place, or while it was
            // being moved back: the old program goes back.
            MoveBack(files);
            outcome = LauncherSwapRecovery::Undone;
        }
    }
    for (const QString &leftover :
         QStringList{files.staged, files.startedMark, files.startedMark + QStringLiteral(".part")})
        Remove(leftover);
    if (Exists(files.old) && !QFile::remove(files.old))
        log::Warning(QStringLiteral("Could not remove %1; trying again at the next start")
                         .arg(QDir::toNativeSeparators(files.old)));
    return outcome;
}

} // namespace vyo
