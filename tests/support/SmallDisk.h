#pragma once

// A small file system of its own, for tests of a full disk or of a folder
// that cannot be written: a tmpfs of a given size mounted on a temporary
// folder, unmounted when the object goes. Mounting needs root: on Linux the
// test program mounts it itself; a Windows test program under Wine has the
// build machine's mount and umount do it (HostTool.h), which works when the
// suite runs as root. Where it cannot be done, mounted() says so and the
// test skips with the reason.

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
        const ToolRun run =
            RunHostTool(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QString::fromStdString("nosuid,nodev," + options), QStringLiteral("tmpfs"), dir_.path()},
                        dir_.path());
        if (!run.finished || run.exitCode != 0) {
            reason_ =
                "mounting a tmpfs needs the suite to run as root (mount: " + run.output.trimmed().toStdString() + ")";
            return;
        }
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
#endif
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (!mounted_)
            return;
#ifdef Q_OS_WIN
        (void)RunHostTool(QStringLiteral("umount"), {QStringLiteral("-l"), dir_.path()}, QDir::tempPath());
#else
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const
    {
        return mounted_;
    }
    const std::string &reason() const
    {
        return reason_;
    }
    // The mount point: the root of the small file system.
    QString path() const
    {
        return dir_.path();
    }

    // Mounts the file system again read-only: what it holds stays readable,
    // nothing can be made, changed or removed, whoever asks (root too). An
    // empty text when done, else the reason.
    std::string makeReadOnly()
    {
        if (!mounted_)
            return reason_;
#ifdef Q_OS_WIN
        const ToolRun run =
            RunHostTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), dir_.path()},
                        QDir::tempPath());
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
    bool mounted_ = false;
    std::string reason_;
};

} // namespace vyo::test
