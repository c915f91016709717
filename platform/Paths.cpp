/*
 * Works out the program folder and the per-user configuration folder as text that ends in a
 * separator, from Qt and the environment. The second falls back to the first when no base folder
 * is known, and a folder set for tests goes ahead of Qt's answer.
 */
#include "Paths.h"

#include "PathJoin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vyo {

namespace {

QString WithTrailingSeparator(const QString &folder)
{
    // Joining a lone separator adds one only where it is missing: on Linux "/a" and "/a/" both
    // give "/a/".
    return JoinPath(folder, QString(NativeSeparator));
}

QString UserBaseFolder()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("LOCALAPPDATA");
#else
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty())
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return JoinPath(home, QStringLiteral(".config"));
#endif
}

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
    // Qt gives empty text while no QCoreApplication exists; the current folder stands in then.
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return WithTrailingSeparator(QDir::toNativeSeparators(dir));
}

QString ConfigDir(const QString &vendor, const QString &application)
{
    const QString base = UserBaseFolder();
    if (base.isEmpty())
        return ProgramDir();
    return WithTrailingSeparator(JoinPath(base, vendor, application));
}

} // namespace vyo
