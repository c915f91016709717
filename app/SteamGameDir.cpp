#include "SteamGameDir.h"

#include "platform/SteamLibrary.h"

#ifdef Q_OS_WIN
#include "platform/Registry.h"
#endif

namespace vyo {

namespace {

// Rome: Total War's app id on Steam.
const QString RomeAppId = QStringLiteral("4760");

#ifdef Q_OS_WIN
QString uninstallKeyOverride;
QString steamKeyOverride;

QString UninstallKey()
{
    if (!uninstallKeyOverride.isEmpty())
        return uninstallKeyOverride;
    return QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App ") + RomeAppId;
}

QString SteamKey()
{
    if (!steamKeyOverride.isEmpty())
        return steamKeyOverride;
    return QStringLiteral("Software\\Valve\\Steam");
}
#endif

} // namespace

#ifdef Q_OS_WIN
void OverrideSteamRegistryKeysForTesting(const QString &uninstallKey, const QString &steamKey)
{
    uninstallKeyOverride = uninstallKey;
    steamKeyOverride = steamKey;
}
#endif

QString FindSteamGameDir()
{
#ifdef Q_OS_WIN
    const auto recorded =
        ReadRegistryText(RegistryRoot::LocalMachine, UninstallKey(), QStringLiteral("InstallLocation"));
    if (recorded && !recorded->isEmpty())
        return *recorded;
    const auto steam = ReadRegistryText(RegistryRoot::CurrentUser, SteamKey(), QStringLiteral("SteamPath"));
    if (!steam || steam->isEmpty())
        return {};
    return FindSteamAppFolder(RomeAppId, {*steam});
#else
    return FindSteamAppFolder(RomeAppId, SteamRootFolders());
#endif
}

} // namespace vyo
