/*
 * Chooses between the program folder and a per-user cache folder for files written at run time.
 * RuntimeFilesDir() drives the rest: it asks ProgramFolderIsManaged(), probes with
 * CanCreateFilesIn() only when that says no, and otherwise turns to PrivateRuntimeDir(). The
 * verdict lives in statics behind a mutex, keyed by the program folder.
 */
#include "RuntimeFolder.h"

#include "platform/PathJoin.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace vyo {

namespace {

QString WithTrailingSeparator(const QString &folder)
{
    return JoinPath(folder, QString(NativeSeparator));
}

QString UserCacheBase()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("LOCALAPPDATA");
#else
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // Set but empty counts as unset, so HOME decides: /home/a gives /home/a/.cache.
    if (!xdg.isEmpty())
        return xdg;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return JoinPath(home, QStringLiteral(".cache"));
#endif
}

} // namespace

bool CanCreateFilesIn(const QString &folder)
{
    QFile probe(JoinPath(folder, QStringLiteral(".write-test-%1").arg(QCoreApplication::applicationPid())));
    // NewOnly refuses an existing file, so the probe never truncates or removes one it did not
    // create.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    probe.close();
    // The probe is ours and empty; should it stay behind it harms nothing.
    (void)probe.remove();
    return true;
}

QString PackagedFilesDir()
{
#ifdef Q_OS_WIN
    return {};
#else
    return WithTrailingSeparator(
        QDir::cleanPath(JoinPath(ProgramDir(), QStringLiteral("../share/veyra-online-launcher"))));
#endif
}

bool ProgramFolderIsManaged()
{
#ifdef Q_OS_WIN
    return false;
#else
    const QFileInfo folder(ProgramDir());
    const QString real = folder.canonicalFilePath();
    // Symbolic links are resolved by now. The slash in "/usr/" keeps a folder such as /usr2 out.
    if (real == QStringLiteral("/usr") || real.startsWith(QStringLiteral("/usr/")))
        return true;
    // The effective user counts: root running from a folder owned by user 1000 gets true.
    if (folder.exists() && folder.ownerId() != uint(::geteuid()))
        return true;
    return QFileInfo(PackagedFilesDir()).isDir();
#endif
}

QString PrivateRuntimeDir()
{
    const QString base = UserCacheBase();
    if (base.isEmpty())
        return {};
    return WithTrailingSeparator(JoinPath(base, VendorFolderName, ApplicationFolderName, QStringLiteral("runtime")));
}

QString RuntimeFilesDir()
{
    static QMutex mutex;
    static QString checkedProgramDir;
    static bool programDirWritable = false;

    const QString programDir = ProgramDir();
    bool writable = false;
    {
        // Held across the probe too: threads share the process id and so the probe's name, and a
        // second probe at the same moment would fail and report the folder unwritable.
        QMutexLocker lock(&mutex);
        if (programDir != checkedProgramDir) {
            programDirWritable = !ProgramFolderIsManaged() && CanCreateFilesIn(programDir);
            checkedProgramDir = programDir;
        }
        writable = programDirWritable;
    }
    if (writable)
        return programDir;
    const QString privateDir = PrivateRuntimeDir();
    // With no per-user folder either, the program folder is the only choice;
    // writing there then fails with a message that names it.
    return privateDir.isEmpty() ? programDir : privateDir;
}

} // namespace vyo
