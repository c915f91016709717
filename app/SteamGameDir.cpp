#include "SteamGameDir.h"

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include "platform/SteamLibrary.h"
#endif

namespace vyo {

QString FindSteamGameDir()
{
#ifdef Q_OS_WIN
    // Read-only; the registry view of the program's own bitness.
    const QSettings key(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 4760"),
        QSettings::NativeFormat);
    return key.value(QStringLiteral("InstallLocation")).toString();
#else
    // 4760 is Rome: Total War's app id on Steam.
    return FindSteamAppFolder(QStringLiteral("4760"), SteamRootFolders());
#endif
}

} // namespace vyo
