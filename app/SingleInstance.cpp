#include "SingleInstance.h"

#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/program/Identity.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace vyo {

namespace {

// The SingleInstance of this process that holds the lock, if any.
SingleInstance *holder = nullptr;

// A lock file with no readable holder younger than this may be one that
// another start is writing at this moment.
constexpr qint64 UnreadableGraceSeconds = 10;

// Why the lock at `lockFile`, which QLockFile found held, cannot be held by
// a launcher running on this machine; empty text when it may be. QLockFile
// itself takes over a lock of this host name whose process has ended; what
// it keeps for ever is a lock it cannot check: one written under another
// host name (the machine renamed, the home folder restored on another PC, a
// roaming profile) or one whose holder cannot be read at all.
QString UncheckableHolder(const QString &lockFile)
{
    const QLockFile lock(lockFile);
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application)) {
        const QDateTime modified = QFileInfo(lockFile).lastModified();
        if (!QFileInfo::exists(lockFile) ||
            (modified.isValid() && qAbs(modified.secsTo(QDateTime::currentDateTime())) < UnreadableGraceSeconds))
            return {};
        return QStringLiteral("its holder cannot be read");
    }
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return QStringLiteral("written by process %1 on the computer \"%2\"").arg(pid).arg(host);
    return {};
}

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
    if (lock_.tryLock(waitMs) || (lock_.error() == QLockFile::LockFailedError && takeOverUncheckable())) {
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

bool SingleInstance::takeOverUncheckable()
{
    if (UncheckableHolder(lockFile_).isEmpty())
        return false;
    // Two starts at once must not both remove the lock: the one holding this
    // second lock looks again, removes it and takes it, the other finds the
    // new lock held by a launcher that runs here.
    QLockFile removal(lockFile_ + QStringLiteral(".rmlock"));
    if (!removal.tryLock(1000))
        return false;
    const QString why = UncheckableHolder(lockFile_);
    if (why.isEmpty() || !lock_.removeStaleLockFile())
        return false;
    log::Warning(QStringLiteral("Took over the single-instance lock \"%1\", %2; no launcher of this computer holds it")
                     .arg(QDir::toNativeSeparators(lockFile_), why));
    return lock_.tryLock(0);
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
