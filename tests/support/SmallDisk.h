#pragma once

// A small file system of its own, for tests of a full disk or of a folder
// that cannot be written: a tmpfs of a given size mounted on a temporary
// folder, unmounted when the object goes. Mounting needs root: on Linux the
// test program mounts it itself; a Windows test program under Wine has the
// build machine's mount and umount do it (HostTool.h), which works when the
// suite runs as root, on a folder that scripts/test-windows made a drive
// letter of: Wine tells free space per drive, so path() is that drive.
// Where it cannot be done, mounted() says so and the test skips with the
// reason.

#include "HostTool.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace vyo::test {

class SmallDisk
{
public:
    explicit SmallDisk(unsigned long bytes)
    {
        if (!dir_.isValid()) {
            reason_ = "no temporary folder";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
#ifdef Q_OS_WIN
        if (!RunningUnderWine()) {
            reason_ = "on Windows itself no small file system can be mounted for a test";
            return;
        }
        // Wine tells free space per drive letter and reads its drive letters
        // when a program starts: scripts/test-windows prepares some, each a
        // folder to mount on; a test claims one by making its claim folder.
        const QString slots = qEnvironmentVariable("VYO_TEST_SMALL_DISKS");
        const QString drives = qEnvironmentVariable("VYO_TEST_SMALL_DISK_DRIVES");
        if (slots.isEmpty() || drives.isEmpty()) {
            reason_ = "no drive letters for small file systems (scripts/test-windows prepares them)";
            return;
        }
        for (const QChar letter : drives) {
            const QString claim = slots + u'/' + letter + QStringLiteral(".claim");
            if (QDir().mkdir(claim)) {
                claim_ = claim;
                slot_ = slots + u'/' + letter;
                drive_ = letter.toUpper() + u':';
                break;
            }
        }
        if (claim_.isEmpty()) {
            reason_ = "every drive letter for small file systems is in use";
            return;
        }
        const ToolRun run =
            RunHostTool(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QString::fromStdString("nosuid,nodev," + options), QStringLiteral("tmpfs"), slot_},
                        QDir::tempPath());
        if (!run.finished || run.exitCode != 0) {
            reason_ =
                "mounting a tmpfs needs the suite to run as root (mount: " + run.output.trimmed().toStdString() + ")";
            return;
        }
        mounted_ = true;
        ready_ = true;
#else
        if (geteuid() != 0) {
            reason_ = "mounting a tmpfs needs root";
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            reason_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        ready_ = true;
#endif
    }
    ~SmallDisk()
    {
#ifdef Q_OS_WIN
        if (!claim_.isEmpty()) {
            if (mounted_)
                (void)RunHostTool(QStringLiteral("umount"), {QStringLiteral("-l"), slot_}, QDir::tempPath());
            QDir().rmdir(claim_);
        }
#else
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const
    {
        return ready_;
    }
    const std::string &reason() const
    {
        return reason_;
    }
    // The root of the small file system, to build paths on: its mount
    // point, under Wine its drive ("Y:", so that path() + "/game" is
    // "Y:/game").
    QString path() const
    {
        return drive_.isEmpty() ? dir_.path() : drive_;
    }
    // The root as the system names it in messages: the mount point, under
    // Wine the drive's root folder ("Y:\\").
    QString root() const
    {
        return drive_.isEmpty() ? QDir::toNativeSeparators(dir_.path()) : drive_ + u'\\';
    }

    // Mounts the file system again read-only: what it holds stays readable,
    // nothing can be made, changed or removed, whoever asks (root too). An
    // empty text when done, else the reason.
    std::string makeReadOnly()
    {
        if (!ready_)
            return reason_;
#ifdef Q_OS_WIN
        const ToolRun run = RunHostTool(QStringLiteral("mount"),
                                        {QStringLiteral("-o"), QStringLiteral("remount,ro"), slot_}, QDir::tempPath());
        if (!run.finished || run.exitCode != 0)
            return "mount -o remount,ro: " + run.output.trimmed().toStdString();
#else
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                    MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            return std::string("mount -o remount,ro: ") + std::strerror(errno);
#endif
        return {};
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false; // to be unmounted
    bool ready_ = false;   // mounted and, under Wine, with its drive letter
    QString drive_;        // under Wine: "R:"
    QString slot_;         // under Wine: the folder the drive stands for
    QString claim_;        // under Wine: this test's claim on the drive
    std::string reason_;
};

} // namespace vyo::test
