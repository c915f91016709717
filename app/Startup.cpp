#include "Startup.h"

#include "app/EmbeddedFiles.h"
#include "app/GameFolder.h"
#include "app/SteamGameDir.h"
#include "components/Leftovers.h"
#include "components/Rex.h"
#include "components/VYO.Veyra.h"
#include "download/Online.h"
#include "dxvk/VYO.Dxvk.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/Paths.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"

#include <QCoreApplication>

#include <functional>

namespace vyo {

namespace {

const QString VendorName = QStringLiteral("Veyra Online Team");
const QString ApplicationTitle = QStringLiteral("Veyra Online Launcher");

// Runs one networked stage. An error it raises is shown, and the start-up
// goes on, so that what PLAY needs is still settled.
void NetworkStage(const std::function<void()> &stage)
{
    try {
        stage();
    } catch (const Error &error) {
        Prompt().showError(error.message());
    }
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
    return JoinPath(ConfigDir(VendorName, ApplicationTitle), QStringLiteral("config.ini"));
}

void RunStartup(StartupState &state)
{
    // Settings location.
    QCoreApplication::setOrganizationName(VendorName);
    state.configFile = ConfigFilePath();

    // Runtime files beside the program, font registered.
    ExtractEmbeddedFiles();

    // Connectivity, probed once for the whole start-up.
    state.online = IsOnline();

    // Settings.
    PlayerChoices &choices = state.choices;
    LoadPlayerChoices(state.configFile, choices);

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

    // REX.
    if (!IsRexInstalled(gameDir)) {
        if (!RequireOnline(state.online, QStringLiteral("REX")))
            return;
        if (!Prompt().askYesNo(QStringLiteral("REX not found. Would you like to download REX?"),
                               UserPrompt::Kind::Confirmation)) {
            RequestTerminate();
            return;
        }
        NetworkStage([&gameDir] { InstallRex(gameDir, nullptr, QString()); });
    }

    // DXVK, at every start.
    NetworkStage([&gameDir] { EnsureDxvk(gameDir); });

    // The base installation with its first EDU set.
    if (!IsVeyraInstalled(gameDir)) {
        if (!RequireOnline(state.online, QStringLiteral("Veyra")))
            return;
        NetworkStage([&gameDir, &modDir] {
            InstallVeyra(gameDir);
            // A base installation that failed to unpack leaves no
            // modification folder (and has asked the launcher to end): no
            // EDU set to add.
            if (IsVeyraInstalled(gameDir))
                InstallEdu(modDir, nullptr, QString());
        });
    }

    // The versions the player can switch to.
    if (state.online) {
        NetworkStage([&state] { state.eduVersions = GetEduVersions(); });
        NetworkStage([&state] { state.rexVersions = GetRexVersions(); });
    } else {
        Prompt().showMessage(
            QStringLiteral("Note: No internet connection detected.\r\nUnable to update EDU and REX versions."));
    }
}

} // namespace vyo
