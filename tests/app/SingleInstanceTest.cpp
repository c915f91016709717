#include "app/SingleInstance.h"

#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace vyo {
namespace {

// The host name and program name QLockFile writes for this process, read
// back from a lock it made.
struct LockWriter
{
    QString host;
    QString application;
};
LockWriter ThisProcessAsLockWriter(const QString &folder)
{
    QLockFile probe(folder + QStringLiteral("/probe.lock"));
    EXPECT_TRUE(probe.tryLock(0));
    LockWriter writer;
    qint64 pid = 0;
    EXPECT_TRUE(probe.getLockInfo(&pid, &writer.host, &writer.application));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
    return writer;
}

// The process id of a process that has ended: this test program, started
// to list no tests.
qint64 EndedProcessId()
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_list_tests"), QStringLiteral("--gtest_filter=-*")});
    EXPECT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    const qint64 pid = process.processId();
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_GT(pid, 0);
    return pid;
}

// A lock file left by a launcher that no longer runs, or whose holder this
// computer cannot check, does not keep the launcher from starting; one held
// by a launcher that may run here does, however old. QLockFile's file is
// "pid\nprogram\nhost\n".
TEST(SingleInstance, ALockWhoseHolderCannotRunHereIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const LockWriter self = ThisProcessAsLockWriter(dir.path());
    ASSERT_FALSE(self.host.isEmpty());
    const QByteArray thisPid = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray endedPid = QByteArray::number(EndedProcessId());
    const QByteArray host = self.host.toUtf8();
    const QByteArray program = self.application.toUtf8();
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-3600);
    const QDateTime now = QDateTime::currentDateTime();
    const struct
    {
        const char *what;
        QByteArray content;
        QDateTime modified;
        bool starts;
    } cases[] = {
        {"another host name, an hour old", thisPid + '\n' + program + "\nplayers-old-pc\n", longAgo, true},
        {"another host name, just written", "4242\nveyra-launcher\nplayers-old-pc\n", now, true},
        {"this host, the process has ended", endedPid + '\n' + program + '\n' + host + '\n', longAgo, true},
        {"empty, an hour old", "", longAgo, true},
        {"empty, just made: another start may be writing it", "", now, false},
        {"this host, the process runs", thisPid + '\n' + program + '\n' + host + '\n', longAgo, false},
        {"no host name, the process runs", thisPid + '\n' + program + '\n', longAgo, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString lock = dir.filePath(QStringLiteral("launcher.lock"));
        test::WriteFile(lock, c.content);
        {
            QFile file(lock);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(c.modified, QFileDevice::FileModificationTime));
        }
        // On Windows a running launcher keeps its lock file open, and a
        // lock file nobody holds open is taken over by Qt itself whatever it
        // says: a holder that runs is played by holding the file open.
        std::optional<QFile> heldByHolder;
#ifdef Q_OS_WIN
        if (!c.starts) {
            heldByHolder.emplace(lock);
            ASSERT_TRUE(heldByHolder->open(QIODevice::ReadOnly));
        }
#endif
        {
            SingleInstance instance(lock);
            EXPECT_EQ(instance.isOnlyInstance(), c.starts);
            if (c.starts) {
                // Taken over: the lock is now this launcher's, and a later
                // start finds it held.
                qint64 pid = 0;
                QString holderHost, application;
                EXPECT_TRUE(QLockFile(lock).getLockInfo(&pid, &holderHost, &application));
                EXPECT_EQ(pid, QCoreApplication::applicationPid());
                EXPECT_FALSE(SingleInstance(lock).isOnlyInstance());
            } else {
                EXPECT_EQ(test::ReadFile(lock), c.content) << "left as it was";
            }
        }
        heldByHolder.reset();
        QFile::remove(lock);
        EXPECT_FALSE(QFileInfo::exists(lock + QStringLiteral(".rmlock")));
    }
}

// The restart as administrator hands the lock to the launcher it starts;
// when nothing was started the lock is taken back.
TEST(InstanceLockReleased, HandsTheLockOverOnlyWhenKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lock = dir.filePath(QStringLiteral("launcher.lock"));
    SingleInstance running(lock);
    ASSERT_TRUE(running.isOnlyInstance());
    EXPECT_FALSE(SingleInstance(lock).isOnlyInstance());

    {
        const InstanceLockReleased released; // the consent prompt refused
        EXPECT_TRUE(SingleInstance(lock).isOnlyInstance());
    }
    EXPECT_FALSE(SingleInstance(lock).isOnlyInstance()) << "taken back";

    std::optional<SingleInstance> elevated;
    {
        InstanceLockReleased released;
        elevated.emplace(lock); // the launcher started meanwhile
        released.keepReleased();
    }
    EXPECT_TRUE(elevated->isOnlyInstance());
    EXPECT_FALSE(SingleInstance(lock).isOnlyInstance()) << "the new launcher holds it";
    elevated.reset();
    EXPECT_TRUE(SingleInstance(lock).isOnlyInstance()) << "nobody holds it";
}

} // namespace
} // namespace vyo
