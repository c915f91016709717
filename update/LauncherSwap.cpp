#include "LauncherSwap.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/files/FileInUse.h"
#include "platform/files/FileOperations.h"
#include "platform/files/ReadOnlyMark.h"
#include "platform/files/SmallFile.h"
#include "platform/files/WholeFile.h"
#include "platform/process/WatchedProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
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

// A name the record may give the program: one file of the folder, not one
// of the update's own files.
bool IsProgramName(const QString &name)
{
    // Windows drops a trailing dot or blank: "x.exe." would be "x.exe".
    if (name.isEmpty() || name.size() > 255 || name.endsWith(u'.') || name.endsWith(u' '))
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            return false;
    const LauncherSwapFiles files(QStringLiteral("."));
    for (const QString &own : {files.staged, files.record, files.startedMark})
        if (name.compare(QFileInfo(own).fileName(), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

constexpr qint64 RecordLimit = 64 * 1024;

} // namespace

namespace {

// The record of an update under way, when there is one that reads.
std::optional<QJsonObject> ReadSwapRecord(const QString &folder)
{
    const LauncherSwapFiles files(folder);
    std::optional<QByteArray> text;
    try {
        text = ReadSmallFile(files.record, RecordLimit);
    } catch (const Error &error) {
        log::Warning(error.message());
        return std::nullopt;
    }
    if (!text)
        return std::nullopt;
    return QJsonDocument::fromJson(*text).object();
}

} // namespace

std::optional<QString> SwapTargetProgram(const QString &folder)
{
    const LauncherSwapFiles files(folder);
    const std::optional<QJsonObject> record = ReadSwapRecord(folder);
    if (!record)
        return std::nullopt;
    const QString name = record->value(QStringLiteral("program")).toString();
    if (name.isEmpty())
        return files.program; // a record of an earlier version
    if (!IsProgramName(name)) {
        log::Warning(QStringLiteral("The update's record names \"%1\" as the program; %2 is taken")
                         .arg(name.left(100), LauncherProgramName()));
        return files.program;
    }
    return JoinPath(folder, name);
}

QStringList SwapRuntimeFiles(const QString &folder)
{
    const std::optional<QJsonObject> record = ReadSwapRecord(folder);
    QStringList names;
    if (!record)
        return names;
    for (const QJsonValue &value : record->value(QStringLiteral("runtimeFiles")).toArray())
        if (IsProgramName(value.toString()))
            names.append(value.toString());
    return names;
}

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
    const QString programName = options.programName.isEmpty() ? LauncherProgramName() : options.programName;
    if (!IsProgramName(programName))
        throw Error(QStringLiteral("\"%1\" cannot be updated in place").arg(programName));
    record.insert(QStringLiteral("program"), programName);
    record.insert(QStringLiteral("runtimeFiles"), QJsonArray::fromStringList(options.runtimeFiles));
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

bool FinishLauncherSwap(const QString &folder, QString *program)
{
    LauncherSwapFiles files(folder);
    if (!Exists(files.record) || !Exists(files.staged))
        return false;
    // The name the old launcher ran under.
    files.program = SwapTargetProgram(folder).value_or(files.program);
    ReplaceProgram(files);
    if (program)
        *program = files.program;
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
