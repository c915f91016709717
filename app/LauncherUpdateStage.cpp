/*
 * Carries the launcher's own update from the check for a newer release to the hand-over between
 * two running launchers. In the old launcher, run looks up the newest release and either tells the
 * player about it or downloads it, swaps it in and requests termination. The new launcher knows
 * its role from an environment variable: reportStarted leaves a mark file for the old one, and
 * finish then completes the swap. recover deals with a swap that was cut short earlier. Free
 * functions reach the current stage through a pointer that a scoped guard sets.
 */
#include "LauncherUpdateStage.h"

#include "app/EmbeddedFiles.h"
#include "app/Settings.h"
#include "components/SevenZip.h"
#include "download/Endpoints.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/files/StagedInstall.h"
#include "platform/program/Paths.h"
#include "platform/program/RuntimeFolder.h"
#include "platform/program/UninstallRecord.h"
#include "platform/program/Version.h"
#include "releases/RateLimit.h"
#include "update/LauncherReleases.h"
#include "update/LauncherSwap.h"
#include "update/LauncherUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <optional>

namespace vyo {

namespace {

// Borrowed, not owned: set and put back by ScopedLauncherUpdateStage, and null while no guard is
// alive.
LauncherUpdateStage *installed = nullptr;

// The version this program is: the one it takes itself for, else its file
// version without the last part.
VersionNumbers RunningVersion(const LauncherUpdateSettings &settings)
{
    // A text that does not parse raises an Error instead of counting as some low version, which
    // would make any release look newer. run logs the Error and ends the check.
    const QString text = settings.runningVersion.isEmpty() ? VersionForCaption(FileVersion()) : settings.runningVersion;
    const std::optional<VersionNumbers> version = ParseVersion(text);
    if (!version)
        throw Error(QStringLiteral("This launcher's own version \"%1\" is not a version").arg(text));
    return *version;
}

// Passed to PrepareLauncherUpdate as its unpacking step.
void UnpackLauncherZip(const QString &zipPath, const QString &zipName, const QString &folder)
{
    ExtractOptions options;
    options.archiveName = zipName;
    Extract7z(zipPath, ArchiveFormat::Zip, folder, options);
}

// The file name this launcher runs under, which its update replaces: a
// renamed copy ("Veyra.exe") updates in place. A launcher whose program
// folder is not its own (a test's) goes by the launcher's name.
QString RunningProgramName()
{
    const QFileInfo own(QCoreApplication::applicationFilePath());
    // Canonical paths are compared, so a symbolic link on the way to the folder does not make it
    // look like another one.
    if (own.canonicalPath() != QFileInfo(ProgramDir()).canonicalFilePath())
        return LauncherProgramName();
    return own.fileName();
}

// Shares its prefix with Failed, so one search of the log shows how the stage ended.
void Outcome(const QString &outcome)
{
    log::Info(QStringLiteral("Stage launcher update: %1").arg(outcome));
}

void Failed(const QString &why)
{
    log::Warning(QStringLiteral("Stage launcher update: failed: %1").arg(why));
}

// The higher of `running` and the highest version recorded as installed.
VersionNumbers InstalledVersion(const QString &configFile, const VersionNumbers &running)
{
    // The record matters when an older launcher was put back: running 1.0.0 with 1.2.0 recorded
    // gives 1.2.0. A missing or unreadable record falls back to the running version.
    const QString recorded = ReadLauncherRecord(configFile, LauncherRecord::Highest);
    if (recorded.isEmpty())
        return running;
    const std::optional<VersionNumbers> highest = ParseVersion(recorded);
    if (!highest) {
        log::Warning(QStringLiteral("%1=%2 is not a version; ignored")
                         .arg(LauncherRecordName(LauncherRecord::Highest), recorded));
        return running;
    }
    return CompareVersions(*highest, running) > 0 ? *highest : running;
}

// The update on offer, spelled once for its boxes, records and log lines
// (the version and the zip's name come with the release).
struct Offer
{
    // A reference: the release must outlive the offer. In run, both are locals and the release is
    // declared first.
    const LauncherRelease &release;
    VersionNumbers running;
    // Must stay declared before available, whose initializer uses it; members are initialized in
    // the order of their declaration.
    QString runningText; // "1.0.0"
    QString available;   // "Veyra Online Launcher 1.2.3 is available (this is 1.0.0)."

    Offer(const LauncherRelease &newest, const VersionNumbers &runningVersion)
        : release(newest)
        , running(runningVersion)
        , runningText(VersionText(runningVersion))
        , available(QStringLiteral("Veyra Online Launcher %1 is available (this is %2).")
                        .arg(newest.versionText, runningText))
    {
    }
    const QString &version() const { return release.versionText; }
};

// A release without a page address of its own leads to the repository's list of releases, so the
// message still has a place to name.
QString ReleasePage(const LauncherRelease &release)
{
    if (!release.pageUrl.isEmpty())
        return release.pageUrl;
    return QStringLiteral("https://github.com/%1/%2/releases")
        .arg(endpoints::LauncherOwner(), endpoints::LauncherRepo());
}

void Notify(const QString &configFile, const Offer &offer)
{
    const QString &version = offer.version();
    // Compared by exact version text: after a notice for 1.2.0 the player is still told about
    // 1.3.0.
    if (ReadLauncherRecord(configFile, LauncherRecord::Notified) == version) {
        Outcome(QStringLiteral("%1 available, told before").arg(version));
        return;
    }
    Prompt().showMessage(offer.available +
                         QStringLiteral(" Download the new package from %1.").arg(ReleasePage(offer.release)));
    // Recorded after the box has closed, so a launcher that ends before then shows the notice
    // again at its next start.
    WriteLauncherRecord(configFile, LauncherRecord::Notified, version);
    Outcome(QStringLiteral("%1 available, the player told where the package is").arg(version));
}

// Returns whether this launcher handed over to the new one.
bool Update(const QString &configFile, const Offer &offer, const VersionNumbers &installed,
            const LauncherUpdateSettings &settings)
{
    const QString &version = offer.version();
    // A refusal holds for this one version; the next release is offered again.
    if (ReadLauncherRecord(configFile, LauncherRecord::Declined) == version) {
        Outcome(QStringLiteral("%1 available, declined before").arg(version));
        return false;
    }
    if (settings.publicKey.isEmpty()) {
        Outcome(QStringLiteral("%1 available, not offered: this build has no publisher key").arg(version));
        return false;
    }
    // The keys are parsed before the question, so an Error over one of them ends the check in run
    // without asking the player first. The second key is optional and is passed along beside the
    // first.
    QList<MinisignPublicKey> keys{ParseMinisignPublicKey(settings.publicKey)};
    if (!settings.nextPublicKey.isEmpty())
        keys.append(ParseMinisignPublicKey(settings.nextPublicKey));
    if (!Prompt().askYesNo(offer.available + QStringLiteral(" Update now?"), UserPrompt::Kind::Confirmation)) {
        WriteLauncherRecord(configFile, LauncherRecord::Declined, version);
        Outcome(QStringLiteral("%1 declined").arg(version));
        return false;
    }
    const QString folder = ProgramDir();
    try {
        // A false result is only logged, while an Error is also shown to the player. Either way
        // nothing has been swapped and this launcher goes on.
        if (!PrepareLauncherUpdate(offer.release, installed, folder, keys, UnpackLauncherZip)) {
            Failed(QStringLiteral("%1 not downloaded").arg(version));
            return false;
        }
    } catch (const Error &refusal) {
        Failed(refusal.message());
        Prompt().showError(refusal.message());
        return false;
    }
    LauncherSwapOptions options;
    // The first argument is the program's own name; the rest are handed to the swap for the new
    // launcher.
    options.arguments = QCoreApplication::arguments().mid(1);
    options.fromVersion = offer.runningText;
    options.toVersion = version;
    options.programName = RunningProgramName();
    // The runtime files this launcher leaves to the new one, which puts its
    // own in their place before it loads any.
    for (const EmbeddedFile &file : EmbeddedFiles())
        if (QFileInfo::exists(JoinPath(RuntimeFilesDir(), file.fileName)))
            options.runtimeFiles.append(file.fileName);
    // Stays false when SwapLauncher raises, so an Error and a plain false both reach the message
    // at the end.
    bool swapped = false;
    try {
        swapped = SwapLauncher(folder, options);
    } catch (const Error &error) {
        log::Warning(error.message());
    }
    if (swapped) {
        // Never again a version up to this one, whatever a listing says.
        try {
            // The swap has already happened, so a record that cannot be written is just a warning;
            // letting the Error out would skip the termination request below and leave handedOver_
            // unset.
            WriteLauncherRecord(configFile, LauncherRecord::Highest, version);
        } catch (const Error &error) {
            log::Warning(error.message());
        }
        // An installed launcher's entry in the list of programs names the
        // new version.
        try {
            if (UpdateUninstallVersion(folder, version))
                log::Info(QStringLiteral("The installer's record now names version %1").arg(version));
        } catch (const Error &error) {
            log::Warning(error.message());
        }
        Outcome(QStringLiteral("updated to %1; the new launcher goes on").arg(version));
        // RunLauncher does not show the main window when this request is pending after FormCreate.
        // The true result makes run set handedOver_, which tells this ending from a failed
        // start-up.
        RequestTerminate();
        return true;
    }
    const QString text =
        QStringLiteral("The launcher could not be updated to %1; version %2 stays.").arg(version, offer.runningText);
    Failed(text);
    Prompt().showError(text);
    return false;
}

} // namespace

LauncherUpdateStage::LauncherUpdateStage(LauncherUpdateSettings settings)
    : settings_(std::move(settings))
{
}

// Errors from the check and the update end in the log here, so a failed update does not stop the
// start-up.
void LauncherUpdateStage::run(const QString &configFile, bool online)
{
    if (!online) {
        Outcome(QStringLiteral("skipped, offline"));
        return;
    }
    // A launcher that an update has just started does not look for another, so updates cannot
    // chain from one start into the next.
    if (StartedByUpdate()) {
        Outcome(QStringLiteral("skipped, started by an update"));
        return;
    }
    // Counted before the request to tell whose refusal is pending. From 0 to 1, the notice belongs
    // to this check and is taken and logged below; from 1 to 2, an earlier one was already waiting
    // and is left for its box.
    const int refusedBefore = PendingRateLimitCount();
    std::optional<LauncherRelease> newest;
    bool failed = false;
    try {
        newest = GetNewestLauncherRelease();
    } catch (const Error &error) {
        Failed(error.message());
        newest.reset();
        failed = true;
    }
    // GitHub's limit is told for the component lists only: this check is
    // never a box.
    if (PendingRateLimitCount() > refusedBefore && refusedBefore == 0) {
        if (const std::optional<RateLimitNotice> notice = TakeRateLimitNotice())
            log::Info(QStringLiteral("The launcher's own releases are over GitHub's limit until %1")
                          .arg(notice->resetsAt.toString(Qt::ISODate)));
    }
    // Returns only now because a check that failed on the rate limit must first have its notice
    // taken above.
    if (failed)
        return;
    if (!newest) {
        Outcome(QStringLiteral("done, no published release"));
        return;
    }
    try {
        const Offer offer(*newest, RunningVersion(settings_));
        // Equal versions stop here as well as older ones.
        if (CompareVersions(newest->version, offer.running) <= 0) {
            Outcome(
                QStringLiteral("done, %1 is current (newest published %2)").arg(offer.runningText, offer.version()));
            return;
        }
        // The highest version this launcher installed before: a listing
        // that offers one up to it again is not followed back.
        const VersionNumbers installed = InstalledVersion(configFile, offer.running);
        // With 1.0.0 running, 1.2.0 recorded and 1.2.0 published, the test above passes and this
        // one stops. A player who went back to an older launcher is therefore not offered the same
        // release again.
        if (CompareVersions(newest->version, installed) <= 0) {
            Outcome(QStringLiteral("done, %1 is not newer than %2, installed before")
                        .arg(offer.version(), VersionText(installed)));
            return;
        }
        // Notice mode downloads and swaps nothing, so only the other branch can set handedOver_.
        if (settings_.mode == LauncherUpdateMode::Notice)
            Notify(configFile, offer);
        else if (Update(configFile, offer, installed, settings_))
            handedOver_ = true;
    } catch (const Error &error) {
        Failed(error.message());
    }
}

void LauncherUpdateStage::recover()
{
    if (settings_.mode != LauncherUpdateMode::Swap)
        return;
    // In a launcher started by an update, the swap is still under way and belongs to finish;
    // treating it as interrupted could undo it beneath the running program.
    if (StartedByUpdate())
        return;
    try {
        // An unpacking cut short left its staging folder.
        const StagedInstallRecovery staging = RecoverStagedInstalls(ProgramDir());
        for (const QString &path : staging.notRemoved)
            log::Warning(QStringLiteral("Could not remove %1; trying again at the next start")
                             .arg(QDir::toNativeSeparators(path)));
        switch (RecoverLauncherSwap(ProgramDir(), false)) {
        case LauncherSwapRecovery::Nothing:
            break;
        case LauncherSwapRecovery::Finished:
            log::Info(QStringLiteral("An interrupted launcher update was finished"));
            break;
        case LauncherSwapRecovery::Undone:
            log::Info(QStringLiteral("An interrupted launcher update was undone"));
            break;
        }
    } catch (const Error &error) {
        // Logged only: the start-up goes on with the launcher as it is.
        log::Warning(QStringLiteral("An interrupted launcher update could not be put right: %1").arg(error.message()));
    }
}

// RunLauncher calls this once the new launcher holds the instance lock, when the old one has ended
// and no longer uses its files. The resulting path is kept for programFile.
void LauncherUpdateStage::finish()
{
    if (!StartedByUpdate())
        return;
    try {
        QString program;
        if (FinishLauncherSwap(ProgramDir(), &program)) {
            swappedInto_ = program;
            log::Info(QStringLiteral("The update is in place: %1 is this launcher now")
                          .arg(QDir::toNativeSeparators(program)));
        }
    } catch (const Error &error) {
        log::Warning(
            QStringLiteral("The update could not be put in place; the next start does it: %1").arg(error.message()));
    }
}

QString LauncherUpdateStage::programFile(const QString &ownFile) const
{
    // After the swap, the path this process was started from may be gone. The path finish stored
    // is then used or, when finish has stored none, the program path LauncherSwapFiles gives.
    if (StartedByUpdate() && !QFileInfo::exists(ownFile))
        return swappedInto_.isEmpty() ? LauncherSwapFiles(ProgramDir()).program : swappedInto_;
    return ownFile;
}

void LauncherUpdateStage::reportStarted()
{
    if (reported_ || !StartedByUpdate())
        return;
    // Set before the work, so a failed report is not tried again, and a further call made while
    // afterReport_ runs returns at once.
    reported_ = true;
    const QString mark = qEnvironmentVariable(StartedMarkVariable);
    // Made whole under another name first: the old launcher acts as soon
    // as the mark exists, and may remove it at once.
    const QString unfinished = mark + QStringLiteral(".part");
    QFile file(unfinished);
    const bool written = file.open(QIODevice::WriteOnly) && file.flush();
    // Closed before the rename, since Windows does not rename a file that QFile holds open. The
    // file is empty: its existence is the message.
    file.close();
    if (written && QFile::rename(unfinished, mark)) {
        log::Info(QStringLiteral("Started by an update; told the launcher before"));
    } else {
        log::Warning(QStringLiteral("Could not tell the launcher before that this one runs: \"%1\": %2")
                         .arg(QDir::toNativeSeparators(mark), file.errorString()));
        (void)QFile::remove(unfinished); // else the next start removes it
    }
    // Runs even when the mark could not be made. The callback from RunLauncher waits here for the
    // instance lock, so this call can block for a long time.
    if (afterReport_)
        afterReport_();
}

// Has to be set before the first report. reportStarted gets past its guard once, so a function set
// later would not run.
void LauncherUpdateStage::setAfterStartedReport(std::function<void()> then)
{
    afterReport_ = std::move(then);
}

// previous_ takes the old pointer before the body replaces it, so guards can nest. The stage must
// outlive its guard.
ScopedLauncherUpdateStage::ScopedLauncherUpdateStage(LauncherUpdateStage &stage)
    : previous_(installed)
{
    installed = &stage;
}

ScopedLauncherUpdateStage::~ScopedLauncherUpdateStage()
{
    installed = previous_;
}

LauncherUpdateStage *InstalledLauncherUpdateStage()
{
    return installed;
}

void ReportLauncherStarted()
{
    if (installed)
        installed->reportStarted();
}

// The zero timer fires from the event loop. RunLauncher calls this just before show() and exec(),
// so the report goes out once the window has been shown, and a start that fails earlier is not
// reported from here.
void ReportLauncherStartedWhenShown()
{
    if (installed && StartedByUpdate())
        QTimer::singleShot(0, QCoreApplication::instance(), ReportLauncherStarted);
}

// The variable holds the path of the mark file that reportStarted creates; a value that is not
// empty is itself the sign of a start by an update.
bool StartedByUpdate()
{
    return !qEnvironmentVariable(StartedMarkVariable).isEmpty();
}

} // namespace vyo
