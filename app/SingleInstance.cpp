#include "SingleInstance.h"

#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/program/Identity.h"

#include <QDir>
#include <QFileInfo>

namespace vyo {

namespace {

// The SingleInstance of this process that holds the lock, if any.
SingleInstance *holder = nullptr;

} // namespace

SingleInstance::SingleInstance(const QString &lockFile, int waitMs)
    : lockFile_(lockFile)
    , lock_(lockFile)
{
    if (lockFile.isEmpty()) {
        log::Warning(QStringLiteral("No folder for the single-instance lock; not checked"));
        return;
    }
    QDir().mkpath(QFileInfo(lockFile).absolutePath());
    lock_.setStaleLockTime(0);
    if (lock_.tryLock(waitMs)) {
        if (!holder)
            holder = this;
        return;
    }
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

SingleInstance::~SingleInstance()
{
    if (holder == this)
        holder = nullptr;
}

void SingleInstance::listenForLaterStarts(std::function<void()> bringToFront)
{
    if (lockFile_.isEmpty() || !onlyInstance_)
        return;
    listener_ = std::make_unique<ActivationListener>(ActivationChannelName(lockFile_), std::move(bringToFront));
}

bool SingleInstance::bringRunningToFront()
{
    if (lockFile_.isEmpty())
        return false;
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock_.getLockInfo(&pid, &host, &application))
        pid = 0;
    const bool reached = RequestActivation(ActivationChannelName(lockFile_), pid);
    if (reached)
        log::Info(QStringLiteral("Asked the running launcher to come to the front"));
    else
        log::Warning(QStringLiteral("The running launcher could not be asked to come to the front"));
    return reached;
}

InstanceLockReleased::InstanceLockReleased()
    : instance_(holder)
{
    if (instance_)
        instance_->lock_.unlock();
}

void InstanceLockReleased::keepReleased()
{
    keep_ = true;
    if (instance_)
        instance_->listener_.reset();
}

InstanceLockReleased::~InstanceLockReleased()
{
    if (!instance_ || keep_)
        return;
    if (!instance_->lock_.tryLock(0))
        log::Warning(QStringLiteral("Could not take the single-instance lock again"));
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
