/*
 * Works out the folders the launcher uses from the environment and the program's location. The
 * configuration and cache folders take the same route: a per-user base is looked up, then vendor
 * and application are joined to it. Without a base, both end at the program folder, which a test
 * override can replace.
 */
#include "Paths.h"

#include "platform/PathJoin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vyo {

namespace {

QString WithTrailingSeparator(const QString &folder)
{
    return JoinPath(folder, QString(NativeSeparator));
}

// The per-user base folder: on Windows %LOCALAPPDATA%; on Linux the XDG
// variable `xdgVariable`, else `homeFallback` in the home folder.
QString UserBaseFolder([[maybe_unused]] const char *xdgVariable, [[maybe_unused]] const QString &homeFallback)
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("LOCALAPPDATA");
#else
    const QString xdg = qEnvironmentVariable(xdgVariable);
    // A variable that is set but empty counts as unset.
    if (!xdg.isEmpty())
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return JoinPath(home, homeFallback);
#endif
}

QString LauncherFolder(const QString &base, const QString &vendor, const QString &application)
{
    // Vendor and application are left out here, so configuration and cache then share one folder.
    if (base.isEmpty())
        return ProgramDir();
    return WithTrailingSeparator(JoinPath(base, vendor, application));
}

// Shared by the whole process without a lock; change it only while no other thread asks for a
// folder.
QString programDirOverride;

} // namespace

void OverrideProgramDirForTesting(const QString &folder)
{
    programDirOverride = folder;
}

QString ProgramDir()
{
    if (!programDirOverride.isEmpty())
        return WithTrailingSeparator(programDirOverride);
    QString dir = QCoreApplication::applicationDirPath();
    // Qt gives an empty path while no application object exists, so an early call gets the current
    // folder instead.
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return WithTrailingSeparator(QDir::toNativeSeparators(dir));
}

QString ConfigDir(const QString &vendor, const QString &application)
{
    return LauncherFolder(UserBaseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")), vendor, application);
}

QString CacheDir(const QString &vendor, const QString &application)
{
    return LauncherFolder(UserBaseFolder("XDG_CACHE_HOME", QStringLiteral(".cache")), vendor, application);
}

} // namespace vyo
