#include "LauncherUpdateStage.h"

#include "app/EmbeddedFiles.h"
#include "app/IniFile.h"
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

const QString Section = QStringLiteral("Launcher");
const QString DeclinedKey = QStringLiteral("Declined Version");
const QString NotifiedKey = QStringLiteral("Notified Version");
const QString HighestKey = QStringLiteral("Highest Version");

std::optional<LauncherUpdateMode> modeOverride;
QString publicKeyOverride;
std::optional<QString> nextPublicKeyOverride;
QString versionOverride;
bool reported = false;
bool handedOver = false;
std::function<void()> afterReport;
// The program's path this launcher, started by an update, took.
QString swappedInto;

LauncherUpdateMode Mode()
{
    if (modeOverride)
        return *modeOverride;
#ifdef Q_OS_WIN
    return LauncherUpdateMode::Swap;
#else
    return LauncherUpdateMode::Notice;
#endif
}

QString PublicKeyText()
{
    return publicKeyOverride.isEmpty() ? endpoints::LauncherPublicKey() : publicKeyOverride;
}

QString NextPublicKeyText()
{
    return nextPublicKeyOverride ? *nextPublicKeyOverride : endpoints::LauncherNextPublicKey();
}

// The version this program is: its file version without the last part.
VersionNumbers RunningVersion()
{
    const QString text = versionOverride.isEmpty() ? VersionForCaption(FileVersion()) : versionOverride;
    const std::optional<VersionNumbers> version = ParseVersion(text);
    if (!version)
        throw Error(QStringLiteral("This launcher's own version \"%1\" is not a version").arg(text));
    return *version;
}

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
    if (own.canonicalPath() != QFileInfo(ProgramDir()).canonicalFilePath())
        return LauncherProgramName();
    return own.fileName();
}

void Outcome(const QString &outcome)
{
    log::Info(QStringLiteral("Stage launcher update: %1").arg(outcome));
}

void Failed(const QString &why)
{
    log::Warning(QStringLiteral("Stage launcher update: failed: %1").arg(why));
}

QString Remembered(const QString &configFile, const QString &key)
{
    return IniFile::Load(configFile).readString(Section, key);
}

void Remember(const QString &configFile, const QString &key, const QString &version)
{
    IniFile settings = IniFile::Load(configFile);
    settings.writeString(Section, key, version);
    settings.save(configFile);
}

// The higher of `running` and the highest version recorded as installed.
VersionNumbers InstalledVersion(const QString &configFile, const VersionNumbers &running)
{
    const QString recorded = Remembered(configFile, HighestKey);
    if (recorded.isEmpty())
        return running;
    const std::optional<VersionNumbers> highest = ParseVersion(recorded);
    if (!highest) {
        log::Warning(QStringLiteral("[%1] %2=%3 is not a version; ignored").arg(Section, HighestKey, recorded));
        return running;
    }
    return CompareVersions(*highest, running) > 0 ? *highest : running;
}

QString ReleasePage(const LauncherRelease &release)
{
    if (!release.pageUrl.isEmpty())
        return release.pageUrl;
    return QStringLiteral("https://github.com/%1/%2/releases")
        .arg(endpoints::LauncherOwner(), endpoints::LauncherRepo());
}

void Notify(const QString &configFile, const LauncherRelease &release, const QString &available)
{
    const QString version = VersionText(release.version);
    if (Remembered(configFile, NotifiedKey) == version) {
        Outcome(QStringLiteral("%1 available, told before").arg(version));
        return;
    }
    Prompt().showMessage(available + QStringLiteral(" Download the new package from %1.").arg(ReleasePage(release)));
    Remember(configFile, NotifiedKey, version);
    Outcome(QStringLiteral("%1 available, the player told where the package is").arg(version));
}

void Update(const QString &configFile, const LauncherRelease &release, const VersionNumbers &running,
            const VersionNumbers &installed, const QString &available)
{
    const QString version = VersionText(release.version);
    if (Remembered(configFile, DeclinedKey) == version) {
        Outcome(QStringLiteral("%1 available, declined before").arg(version));
        return;
    }
    const QString keyText = PublicKeyText();
    if (keyText.isEmpty()) {
        Outcome(QStringLiteral("%1 available, not offered: this build has no publisher key").arg(version));
        return;
    }
    QList<MinisignPublicKey> keys{ParseMinisignPublicKey(keyText)};
    if (const QString next = NextPublicKeyText(); !next.isEmpty())
        keys.append(ParseMinisignPublicKey(next));
    if (!Prompt().askYesNo(available + QStringLiteral(" Update now?"), UserPrompt::Kind::Confirmation)) {
        Remember(configFile, DeclinedKey, version);
        Outcome(QStringLiteral("%1 declined").arg(version));
        return;
    }
    const QString folder = ProgramDir();
    try {
        if (!PrepareLauncherUpdate(release, installed, folder, keys, UnpackLauncherZip)) {
            Failed(QStringLiteral("%1 not downloaded").arg(version));
            return;
        }
    } catch (const Error &refusal) {
        Failed(refusal.message());
        Prompt().showError(refusal.message());
        return;
    }
    LauncherSwapOptions options;
    options.arguments = QCoreApplication::arguments().mid(1);
    options.fromVersion = VersionText(running);
    options.toVersion = version;
    options.programName = RunningProgramName();
    // The runtime files this launcher leaves to the new one, which puts its
    // own in their place before it loads any.
    for (const EmbeddedFile &file : EmbeddedFiles())
        if (QFileInfo::exists(JoinPath(RuntimeFilesDir(), file.fileName)))
            options.runtimeFiles.append(file.fileName);
    bool swapped = false;
    try {
        swapped = SwapLauncher(folder, options);
    } catch (const Error &error) {
        log::Warning(error.message());
    }
    if (swapped) {
        // Never again a version up to this one, whatever a listing says.
        try {
            Remember(configFile, HighestKey, version);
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
        handedOver = true;
        RequestTerminate();
        return;
    }
    const QString text =
        QStringLiteral("The launcher could not be updated to %1; version %2 stays.").arg(version, VersionText(running));
    Failed(text);
    Prompt().showError(text);
}

} // namespace

void RunLauncherUpdateStage(const QString &configFile, bool online)
{
    if (!online) {
        Outcome(QStringLiteral("skipped, offline"));
        return;
    }
    if (StartedByUpdate()) {
        Outcome(QStringLiteral("skipped, started by an update"));
        return;
    }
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
    if (failed)
        return;
    if (!newest) {
        Outcome(QStringLiteral("done, no published release"));
        return;
    }
    try {
        const VersionNumbers running = RunningVersion();
        if (CompareVersions(newest->version, running) <= 0) {
            Outcome(QStringLiteral("done, %1 is current (newest published %2)")
                        .arg(VersionText(running), VersionText(newest->version)));
            return;
        }
        // The highest version this launcher installed before: a listing
        // that offers one up to it again is not followed back.
        const VersionNumbers installed = InstalledVersion(configFile, running);
        if (CompareVersions(newest->version, installed) <= 0) {
            Outcome(QStringLiteral("done, %1 is not newer than %2, installed before")
                        .arg(VersionText(newest->version), VersionText(installed)));
            return;
        }
        const QString available = QStringLiteral("Veyra Online Launcher %1 is available (this is %2).")
                                      .arg(VersionText(newest->version), VersionText(running));
        if (Mode() == LauncherUpdateMode::Notice)
            Notify(configFile, *newest, available);
        else
            Update(configFile, *newest, running, installed, available);
    } catch (const Error &error) {
        Failed(error.message());
    }
}

void RecoverLauncherUpdate()
{
    if (Mode() != LauncherUpdateMode::Swap)
        return;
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
        log::Warning(QStringLiteral("An interrupted launcher update could not be put right: %1").arg(error.message()));
    }
}

void FinishLauncherUpdate()
{
    if (!StartedByUpdate())
        return;
    try {
        QString program;
        if (FinishLauncherSwap(ProgramDir(), &program)) {
            swappedInto = program;
            log::Info(QStringLiteral("The update is in place: %1 is this launcher now")
                          .arg(QDir::toNativeSeparators(program)));
        }
    } catch (const Error &error) {
        log::Warning(
            QStringLiteral("The update could not be put in place; the next start does it: %1").arg(error.message()));
    }
}

QString LauncherProgramFile(const QString &ownFile)
{
    if (StartedByUpdate() && !QFileInfo::exists(ownFile))
        return swappedInto.isEmpty() ? LauncherSwapFiles(ProgramDir()).program : swappedInto;
    return ownFile;
}

bool HandedOverToUpdate()
{
    return handedOver;
}

bool StartedByUpdate()
{
    return !qEnvironmentVariable(StartedMarkVariable).isEmpty();
}

void ReportLauncherStarted()
{
    if (reported || !StartedByUpdate())
        return;
    reported = true;
    const QString mark = qEnvironmentVariable(StartedMarkVariable);
    // Made whole under another name first: the old launcher acts as soon
    // as the mark exists, and may remove it at once.
    const QString unfinished = mark + QStringLiteral(".part");
    QFile file(unfinished);
    const bool written = file.open(QIODevice::WriteOnly) && file.flush();
    file.close();
    if (written && QFile::rename(unfinished, mark)) {
        log::Info(QStringLiteral("Started by an update; told the launcher before"));
    } else {
        log::Warning(QStringLiteral("Could not tell the launcher before that this one runs: \"%1\": %2")
                         .arg(QDir::toNativeSeparators(mark), file.errorString()));
        (void)QFile::remove(unfinished); // else the next start removes it
    }
    if (afterReport)
        afterReport();
}

void ReportLauncherStartedWhenShown()
{
    if (!reported && StartedByUpdate())
        QTimer::singleShot(0, QCoreApplication::instance(), ReportLauncherStarted);
}

void SetAfterStartedReport(std::function<void()> then)
{
    afterReport = std::move(then);
}

void SetLauncherUpdateModeForTesting(LauncherUpdateMode mode)
{
    modeOverride = mode;
}

void ResetLauncherUpdateModeForTesting()
{
    modeOverride.reset();
}

void OverrideLauncherPublicKeyForTesting(const QString &key)
{
    publicKeyOverride = key;
}

void OverrideLauncherNextPublicKeyForTesting(const std::optional<QString> &key)
{
    nextPublicKeyOverride = key;
}

void OverrideRunningVersionForTesting(const QString &version)
{
    versionOverride = version;
}

} // namespace vyo
