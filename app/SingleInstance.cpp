#include "SingleInstance.h"

#include "platform/Identity.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"

#include <QDir>
#include <QFileInfo>

namespace vyo {

SingleInstance::SingleInstance(const QString &lockFile, int waitMs)
    : lock_(lockFile)
{
    if (lockFile.isEmpty()) {
        log::Warning(QStringLiteral("No folder for the single-instance lock; not checked"));
        return;
    }
    QDir().mkpath(QFileInfo(lockFile).absolutePath());
    lock_.setStaleLockTime(0);
    if (lock_.tryLock(waitMs))
        return;
    switch (lock_.error()) {
    case QLockFile::LockFailedError:
        onlyInstance_ = false;
        return;
    case QLockFile::PermissionError:
    case QLockFile::UnknownError:
    case QLockFile::NoError:
        break;
    }
    log::Warning(QStringLiteral("Cannot create the lock file \"%1\"; not checking for another running launcher")
                     .arg(QDir::toNativeSeparators(lockFile)));
}

QString DefaultLockFile()
{
#ifdef Q_OS_WIN
    const QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        return {};
    return JoinPath(base, VendorFolderName, ApplicationFolderName, QStringLiteral("launcher.lock"));
#else
    const QString logFile = log::DefaultFile(VendorFolderName, ApplicationFolderName);
    if (logFile.isEmpty())
        return {};
    return JoinPath(QFileInfo(logFile).absolutePath(), QStringLiteral("launcher.lock"));
#endif
}

} // namespace vyo
