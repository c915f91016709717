#include "SteamGameDir.h"

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include "platform/SteamLibrary.h"
#endif

namespace vyo {

QString SteamAppId()
{
    return QStringLiteral("4760");
}

QString FindSteamGameDir()
{
#ifdef Q_OS_WIN
    // Read-only; the registry view of the program's own bitness.
    const QSettings key(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 4760"),
        QSettings::NativeFormat);
    return key.value(QStringLiteral("InstallLocation")).toString();
#else
    return FindSteamAppFolder(SteamAppId(), SteamRootFolders());
#endif
}

} // namespace vyo
