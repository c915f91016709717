#include "Startup.h"

#include "app/EmbeddedFiles.h"
#include "app/GameFolder.h"
#include "app/SteamGameDir.h"
#include "components/DownloadLeftovers.h"
#include "components/Leftovers.h"
#include "components/Rex.h"
#include "components/VYO.Veyra.h"
#include "download/Online.h"
#include "dxvk/VYO.Dxvk.h"
#include "platform/Error.h"
#include "platform/Identity.h"
#include "platform/PathJoin.h"
#include "platform/Paths.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "releases/RateLimit.h"

#include <QCoreApplication>

#include <functional>

namespace vyo {

namespace {

// Runs one networked stage. An error it raises is shown once, after
// `failure` ("Could not install REX"), and the start-up goes on. Returns
// whether the stage ran without an error.
bool NetworkStage(const QString &failure, const std::function<void()> &stage)
{
    const int refusedBefore = PendingRateLimitCount();
    try {
        stage();
        return true;
    } catch (const Error &error) {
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
    Prompt().showError(QStringLiteral("In order to download %1, an internet connection is required. "
                                      "Please go online and try again.")
                           .arg(component));
    RequestTerminate();
    return false;
}

} // namespace

QString ConfigFilePath()
{
    return JoinPath(ConfigDir(VendorFolderName, ApplicationFolderName), QStringLiteral("config.ini"));
}

void RunStartup(StartupState &state)
{
    // Settings location.
    QCoreApplication::setOrganizationName(VendorFolderName);
    state.configFile = ConfigFilePath();

    // Runtime files beside the program, font registered.
    ExtractEmbeddedFiles();

    // Connectivity, probed once for the whole start-up.
    state.online = IsOnline();

    // Settings.
    PlayerChoices &choices = state.choices;
    LoadPlayerChoices(state.configFile, choices);
    state.installed = LoadInstalledVersions(state.configFile);

    // Game folder: from the settings, from Steam, or picked by the player.
    const auto save = [&state] { SavePlayerChoices(state.configFile, state.choices); };
    if (!SettleGameFolder(choices.gameDir, save, FindSteamGameDir)) {
        RequestTerminate();
        return;
    }
    const QString gameDir = choices.gameDir;
    const QString modDir = choices.layout().modDir();

    // What earlier runs left: an installation cut short is finished (or put
    // back), staging folders, old archives and temporary files go.
    const LeftoversReport leftovers = RemoveLeftovers(gameDir, state.configFile);
    for (const QString &path : leftovers.notRemoved)
        qWarning("Could not remove %s; trying again at the next start", qUtf8Printable(path));
    // Partial downloads that no download of this or a later start will
    // continue (see PruneDownloads for which ones are kept).
    PruneDownloads();

    // REX.
    if (!IsRexInstalled(gameDir)) {
        if (!RequireOnline(state.online, QStringLiteral("REX")))
            return;
        if (!Prompt().askYesNo(QStringLiteral("REX not found. Would you like to download REX?"),
                               UserPrompt::Kind::Confirmation)) {
            RequestTerminate();
            return;
        }
        const bool ran = NetworkStage(QStringLiteral("Could not install REX"), [&state, &gameDir] {
            if (const auto installed = InstallRex(gameDir, nullptr, QString()))
                RecordInstalled(state.configFile, Component::Rex, installed->Name);
        });
        // PLAY starts REX: without it the launcher cannot go on. A failure
        // has been shown already; say it here only when none was.
        if (!IsRexInstalled(gameDir)) {
            ShowRateLimitNotice();
            if (ran && !TerminateRequested())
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
    NetworkStage(QStringLiteral("Could not install DXVK"), [&state, &gameDir] {
        if (const auto installed = EnsureDxvk(gameDir))
            RecordInstalled(
                state.configFile, Component::Dxvk,
                QStringLiteral("%1.%2.%3").arg(installed->Major).arg(installed->Minor).arg(installed->Patch));
    });
    if (TerminateRequested())
        return;

    // The base installation with its first EDU set.
    if (!IsVeyraInstalled(gameDir)) {
        if (!RequireOnline(state.online, QStringLiteral("Veyra")))
            return;
        NetworkStage(QStringLiteral("Could not install Veyra"), [&gameDir] { InstallVeyra(gameDir); });
        if (TerminateRequested())
            return;
        if (IsVeyraInstalled(gameDir))
            NetworkStage(QStringLiteral("Could not install EDU"), [&state, &modDir] {
                if (const auto installed = InstallEdu(modDir, nullptr, QString()))
                    RecordInstalled(state.configFile, Component::Edu, installed->Name);
            });
        if (TerminateRequested())
            return;
    }
    state.installed = LoadInstalledVersions(state.configFile);

    // The versions the player can switch to.
    if (state.online) {
        NetworkStage(QStringLiteral("Could not read the EDU versions"),
                     [&state] { state.eduVersions = GetEduVersions(); });
        NetworkStage(QStringLiteral("Could not read the REX versions"),
                     [&state] { state.rexVersions = GetRexVersions(); });
        ShowRateLimitNotice();
    } else {
        Prompt().showMessage(
            QStringLiteral("Note: No internet connection detected.\r\nUnable to update EDU and REX versions."));
        // Offline, the lists show what the last check found.
        state.eduVersions = CachedEduVersions();
        state.rexVersions = CachedRexVersions();
    }
}

} // namespace vyo
