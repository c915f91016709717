/*
 * Locates the game folder, and the place where the folder chooser opens, from what Steam left on
 * the machine. On Windows the uninstall entry is asked first and Steam's library files second;
 * elsewhere the library files are the only source. Both Windows lookups get Steam's own key from
 * one helper, so an override reaches both.
 */
#include "SteamGameDir.h"

#include "platform/PathJoin.h"
#include "platform/host/SteamLibrary.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "platform/host/Registry.h"
#endif

namespace vyo {

QString SteamAppId()
{
    return QStringLiteral("4760");
}

#ifdef Q_OS_WIN
namespace {

QString uninstallKeyOverride;
QString steamKeyOverride;

QString UninstallKey()
{
    if (!uninstallKeyOverride.isEmpty())
        return uninstallKeyOverride;
    return QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App ") + SteamAppId();
}

QString SteamKey()
{
    if (!steamKeyOverride.isEmpty())
        return steamKeyOverride;
    return QStringLiteral("Software\\Valve\\Steam");
}

} // namespace

void OverrideSteamRegistryKeysForTesting(const QString &uninstallKey, const QString &steamKey)
{
    // Each call replaces both keys, so an empty text restores its own key even when the other
    // stays overridden.
    uninstallKeyOverride = uninstallKey;
    steamKeyOverride = steamKey;
}
#endif

QString FindSteamGameDir()
{
#ifdef Q_OS_WIN
    const auto recorded =
        ReadRegistryText(RegistryRoot::LocalMachine, UninstallKey(), QStringLiteral("InstallLocation"));
    // A value that is present but empty counts as no record, and the search goes on to the library
    // files.
    if (recorded && !recorded->isEmpty())
        return *recorded;
    const auto steam = ReadRegistryText(RegistryRoot::CurrentUser, SteamKey(), QStringLiteral("SteamPath"));
    if (!steam || steam->isEmpty())
        return {};
    return FindSteamAppFolder(SteamAppId(), {*steam});
#else
    return FindSteamAppFolder(SteamAppId(), SteamRootFolders());
#endif
}

QString GameFolderChooserStart()
{
#ifdef Q_OS_WIN
    const auto steam = ReadRegistryText(RegistryRoot::CurrentUser, SteamKey(), QStringLiteral("SteamPath"));
    if (steam && !steam->isEmpty()) {
        const QString common = JoinPath(*steam, QStringLiteral("steamapps"), QStringLiteral("common"));
        // A recorded path can outlive its folder; the home folder then serves instead.
        if (QFileInfo(common).isDir())
            return QDir::toNativeSeparators(QDir::cleanPath(common));
    }
#endif
    return QDir::toNativeSeparators(QDir::homePath());
}

} // namespace vyo
