#include "Startup.h"

#include "app/EmbeddedFiles.h"
#include "app/GameFolder.h"
#include "app/LauncherUpdateStage.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "app/SteamGameDir.h"
#include "components/DownloadLeftovers.h"
#include "components/GameFolderLayout.h"
#include "components/Leftovers.h"
#include "components/Rex.h"
#include "components/VYO.Veyra.h"
#include "download/EarlyOnlineProbe.h"
#include "download/NetworkWait.h"
#include "dxvk/VYO.Dxvk.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/files/WritableFolder.h"
#include "platform/process/Elevation.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"
#include "releases/RateLimit.h"
#include "update/LauncherReleases.h"

#include <QCoreApplication>
#include <QDir>

#include <functional>
#include <optional>

namespace vyo {

namespace {

// The log's account of the start-up: one line per stage with its outcome,
// e.g. "Stage REX: done" or "Stage DXVK: failed: <message>".
void StageOutcome(const QString &stage, const QString &outcome)
{
    log::Info(QStringLiteral("Stage %1: %2").arg(stage, outcome));
}

void StageFailed(const QString &stage, const QString &why)
{
    log::Warning(QStringLiteral("Stage %1: failed: %2").arg(stage, why));
}

// Runs one networked stage. An error it raises is logged and shown once,
// after `failure` ("Could not install REX"), and the start-up goes on.
// Returns whether the stage ran without an error.
bool NetworkStage(const QString &stage, const QString &failure, const std::function<void()> &body)
{
    const int refusedBefore = PendingRateLimitCount();
    try {
        body();
        return true;
    } catch (const NetworkWaitSkipped &) {
        // The player skipped the wait: the stage goes as offline, untold.
        StageOutcome(stage, QStringLiteral("skipped by the player"));
        return false;
    } catch (const Error &error) {
        StageFailed(stage, error.message());
        // A listing refused for GitHub's rate limit is told once, at the end
        // of the start-up, for all lists together.
        if (PendingRateLimitCount() == refusedBefore)
            Prompt().showError(failure + QStringLiteral(": ") + error.message());
        return false;
    }
}

// Tells the player once about the listings GitHub refused, if any.
void ShowRateLimitNotice()
{
    if (const std::optional<RateLimitNotice> notice = TakeRateLimitNotice())
        Prompt().showMessage(notice->text());
}

// Ends the start-up when the player cannot go on without a component that
// needs the network.
bool RequireOnline(bool online, const QString &component)
{
    if (online)
        return true;
    StageFailed(component, QStringLiteral("offline"));
    Prompt().showError(QStringLiteral("In order to download %1, an internet connection is required. "
                                      "Please go online and try again.")
                           .arg(component));
    RequestTerminate();
    return false;
}

void LogDxvkOutcome(const QString &stage, const TDxvkCheck &check)
{
    const QString version = DxvkVersionText(check.Version);
    switch (check.Result) {
    case TDxvkCheck::Outcome::Installed:
        StageOutcome(stage, QStringLiteral("done, %1 installed").arg(version));
        return;
    case TDxvkCheck::Outcome::UpToDate:
        // Nothing installed and no listed version that could be.
        StageOutcome(stage, check.Version.Major == 0 ? QStringLiteral("skipped, no listed version")
                                                     : QStringLiteral("done, %1 is up to date").arg(version));
        return;
    case TDxvkCheck::Outcome::KeptOffline:
        StageOutcome(stage, QStringLiteral("skipped, offline (%1 kept)").arg(version));
        return;
    case TDxvkCheck::Outcome::Failed:
        StageFailed(stage, check.Version.Major == 0 ? QStringLiteral("not installed")
                                                    : QStringLiteral("not updated (%1 kept)").arg(version));
        return;
    }
}

// The writability check of the game folder as the launcher runs it: a probe
// file, and on Windows the restart as administrator with the same arguments,
// the single-instance lock handed over to the launcher it starts.
GameFolderWriteCheck GameFolderWrites(const LauncherUpdateStage &update)
{
    GameFolderWriteCheck check;
    check.writeProblem = FolderWriteProblem;
    check.canRestartAsAdministrator = CanRestartAsAdministrator();
    check.restartAsAdministrator = [&update] {
        const ElevatedStart request = ElevatedStartFor(update.programFile(QCoreApplication::applicationFilePath()),
                                                       QCoreApplication::arguments().mid(1), QDir::currentPath());
        log::Info(QStringLiteral("Restarting as administrator: %1 %2").arg(request.file, request.parameters));
        InstanceLockReleased released;
        const RestartOutcome outcome = RestartAsAdministrator(request);
        if (outcome == RestartOutcome::Started)
            released.keepReleased();
        return outcome;
    };
    return check;
}

// The sequence; `stage` names the stage under way, for an error raised out
// of it.
void RunStages(StartupState &state, QString &stage)
{
    // Settings location.
    QCoreApplication::setOrganizationName(VendorFolderName);
    state.configFile = ConfigFilePath();

    // Runtime files beside the program, font registered.
    stage = QStringLiteral("runtime files");
    ExtractEmbeddedFiles();
    StageOutcome(stage, QStringLiteral("done"));

    // Connectivity, probed once for the whole start-up.
    stage = QStringLiteral("connectivity");
    state.online = TakeOnlineAnswer();
    StageOutcome(stage, state.online ? QStringLiteral("done, online") : QStringLiteral("done, offline"));

    // Settings.
    stage = QStringLiteral("settings");
    PlayerChoices &choices = state.choices;
    LoadPlayerChoices(state.configFile, choices);
    state.installed = LoadInstalledVersions(state.configFile);
    StageOutcome(stage, QStringLiteral("done"));

    // The DXVK stage's probe, begun now so that its round trips overlap the
    // stages before it (the launcher's own listing is waited for next)
    // instead of starting after them; EnsureDxvk takes its answer
    // (TakeOnlineAnswer).
    const EarlyOnlineProbe dxvkProbe;

    // The launcher itself: an update a killed start left is put right, and
    // a newer launcher is offered before the components are looked at (a
    // launcher fix may be what their installs need).
    stage = QStringLiteral("launcher update");
    // The launcher's run installs its stage; a start-up without one (a test
    // of the window alone) goes by the shipped settings.
    std::optional<LauncherUpdateStage> ownUpdateStage;
    LauncherUpdateStage *update = InstalledLauncherUpdateStage();
    if (!update)
        update = &ownUpdateStage.emplace();
    update->recover();
    update->run(state.configFile, state.online);
    if (TerminateRequested()) {
        state.handedOverToUpdate = update->handedOver();
        state.handedOver = state.handedOverToUpdate;
        return;
    }

    // Game folder: from the settings, from Steam, or picked by the player.
    stage = QStringLiteral("game folder");
    const auto save = [&state] { SavePlayerChoices(state.configFile, state.choices); };
    if (!SettleGameFolder(choices.gameDir, save, FindSteamGameDir)) {
        StageFailed(stage, QStringLiteral("none chosen"));
        RequestTerminate();
        return;
    }
    switch (CheckGameFolderWritable(choices.gameDir, save, GameFolderWrites(*update))) {
    case GameFolderWriteOutcome::Writable:
        break;
    case GameFolderWriteOutcome::KeptNotWritable:
        log::Warning(QStringLiteral("Going on with a game folder the launcher cannot write to"));
        break;
    case GameFolderWriteOutcome::RestartingAsAdministrator:
        StageOutcome(stage, QStringLiteral("restarting as administrator"));
        state.handedOver = true;
        RequestTerminate();
        return;
    }
    const QString gameDir = choices.gameDir;
    const QString modDir = choices.layout().modDir();
    StageOutcome(stage, QStringLiteral("done, ") + QDir::toNativeSeparators(gameDir));

    // What earlier runs left: an installation cut short is finished (or put
    // back), staging folders, old archives and temporary files go.
    stage = QStringLiteral("leftovers");
    const LeftoversReport leftovers = RemoveLeftovers(gameDir, state.configFile);
    for (const QString &path : leftovers.notRemoved)
        log::Warning(
            QStringLiteral("Could not remove %1; trying again at the next start").arg(QDir::toNativeSeparators(path)));
    // Partial downloads that no download of this or a later start will
    // continue (see PruneDownloads for which ones are kept).
    PruneDownloads(gameDir);
    StageOutcome(stage, QStringLiteral("done"));

    // REX.
    stage = QStringLiteral("REX");
    if (IsRexInstalled(gameDir)) {
        StageOutcome(stage, QStringLiteral("skipped, installed"));
    } else {
        if (!RequireOnline(state.online, stage))
            return;
        if (!Prompt().askYesNo(QStringLiteral("REX not found. Would you like to download REX?"),
                               UserPrompt::Kind::Confirmation)) {
            StageOutcome(stage, QStringLiteral("declined"));
            RequestTerminate();
            return;
        }
        // A wait on the network is for a required install now: the player
        // may cancel it, not skip it.
        const ScopedRequiredNetworkWait required;
        const bool ran = NetworkStage(stage, QStringLiteral("Could not install REX"), [&state, &gameDir, &stage] {
            if (const auto installed = InstallRex(gameDir, nullptr, QString())) {
                RecordAfterInstall(state.configFile, Component::Rex, installed->Name);
                StageOutcome(stage, QStringLiteral("done"));
            } else {
                StageFailed(stage, QStringLiteral("not downloaded"));
            }
        });
        // PLAY starts REX: without it the launcher cannot go on. A failure
        // has been shown already; say it here only when none was. A REX list
        // refused for GitHub's limit is why REX is missing: one box says so.
        if (!IsRexInstalled(gameDir)) {
            if (const std::optional<RateLimitNotice> notice = TakeRateLimitNotice())
                Prompt().showError(
                    QStringLiteral("REX could not be installed: GitHub's limit of requests from this network has "
                                   "been reached, so the REX versions cannot be listed until %1. Please restart the "
                                   "launcher then.")
                        .arg(notice->resetsAt.toLocalTime().toString(QStringLiteral("HH:mm"))));
            else if (ran && !TerminateRequested())
                Prompt().showError(
                    QStringLiteral("REX could not be installed. Please restart the launcher and try again."));
            RequestTerminate();
        }
    }
    // A failure that asked the launcher to end has been shown; the later
    // stages would only add boxes about downloads that cannot run.
    if (TerminateRequested())
        return;

    // DXVK, at every start.
    stage = QStringLiteral("DXVK");
    std::optional<ScopedRequiredNetworkWait> dxvkRequired;
    if (ParseDxvkVersion(gameDir).Major == 0)
        dxvkRequired.emplace();
    NetworkStage(stage, QStringLiteral("Could not install DXVK"), [&state, &gameDir, &stage] {
        const TDxvkCheck check = EnsureDxvk(gameDir);
        if (check.Result == TDxvkCheck::Outcome::Installed)
            RecordAfterInstall(state.configFile, Component::Dxvk, DxvkVersionText(check.Version));
        LogDxvkOutcome(stage, check);
    });
    dxvkRequired.reset();
    if (TerminateRequested())
        return;

    // The base installation with its first EDU set: one unit for the
    // player. A base installation found without its EDU set (a start ended
    // between the two) gets the newest set now.
    stage = QStringLiteral("Veyra");
    bool freshBase = false;
    std::optional<ScopedRequiredNetworkWait> baseRequired;
    if (IsVeyraInstalled(gameDir)) {
        StageOutcome(stage, QStringLiteral("skipped, installed"));
    } else {
        if (!RequireOnline(state.online, stage))
            return;
        baseRequired.emplace();
        const bool ran =
            NetworkStage(stage, QStringLiteral("Could not install Veyra"), [&gameDir] { InstallVeyra(gameDir); });
        if (IsVeyraInstalled(gameDir))
            StageOutcome(stage, QStringLiteral("done"));
        else if (ran)
            StageFailed(stage, QStringLiteral("not installed"));
        if (TerminateRequested())
            return;
        freshBase = true;
    }
    stage = QStringLiteral("EDU");
    const bool eduMissing = IsVeyraInstalled(gameDir) && !IsEduInstalled(modDir);
    if (eduMissing && !freshBase) {
        log::Warning(QStringLiteral("The base installation has no EDU set \"%1\": installing the newest EDU set")
                         .arg(GameFolderLayout::OnlineEduBackupName()));
        if (!state.online)
            StageFailed(stage, QStringLiteral("offline, the EDU set is installed at the next start online"));
    }
    // A fresh base installation always gets the newest EDU set.
    if (IsVeyraInstalled(gameDir) && (freshBase || (eduMissing && state.online))) {
        NetworkStage(stage, QStringLiteral("Could not install EDU"), [&state, &modDir, &stage] {
            if (const auto installed = InstallEdu(modDir, nullptr, QString())) {
                RecordAfterInstall(state.configFile, Component::Edu, installed->Name);
                StageOutcome(stage, QStringLiteral("done"));
            } else {
                StageFailed(stage, QStringLiteral("not downloaded"));
            }
        });
        if (TerminateRequested())
            return;
    }
    baseRequired.reset();
    state.installed = LoadInstalledVersions(state.configFile);

    // The versions the player can switch to.
    if (state.online && !OptionalNetworkSkipped()) {
        stage = QStringLiteral("EDU versions");
        if (NetworkStage(stage, QStringLiteral("Could not read the EDU versions"),
                         [&state] { state.eduVersions = GetEduVersions(); }))
            StageOutcome(stage, QStringLiteral("done, %1 listed").arg(state.eduVersions->size()));
        stage = QStringLiteral("REX versions");
        if (NetworkStage(stage, QStringLiteral("Could not read the REX versions"),
                         [&state] { state.rexVersions = GetRexVersions(); }))
            StageOutcome(stage, QStringLiteral("done, %1 listed").arg(state.rexVersions->size()));
        ShowRateLimitNotice();
    }
    if (state.online && OptionalNetworkSkipped()) {
        // The player skipped the wait: the lists the last check found, as
        // offline, without the offline note.
        if (!state.eduVersions)
            state.eduVersions = CachedEduVersions();
        if (!state.rexVersions)
            state.rexVersions = CachedRexVersions();
        StageOutcome(QStringLiteral("release lists"), QStringLiteral("skipped by the player (the last lists shown)"));
    } else if (!state.online) {
        Prompt().showMessage(
            QStringLiteral("Note: No internet connection detected.\r\nUnable to update EDU and REX versions."));
        // Offline, the lists show what the last check found.
        state.eduVersions = CachedEduVersions();
        state.rexVersions = CachedRexVersions();
        StageOutcome(QStringLiteral("release lists"), QStringLiteral("skipped, offline (the last lists shown)"));
    }
}

} // namespace

std::vector<ListingSource> StartupListings()
{
    return {LauncherListingSource(), DxvkListingSource(), EduListingSource(), RexListingSource()};
}

QString ConfigFilePath()
{
    return JoinPath(ConfigDir(VendorFolderName, ApplicationFolderName), QStringLiteral("config.ini"));
}

void RunStartup(StartupState &state)
{
    QString stage = QStringLiteral("settings location");
    try {
        RunStages(state, stage);
    } catch (const Error &error) {
        StageFailed(stage, error.message());
        throw;
    }
}

} // namespace vyo
