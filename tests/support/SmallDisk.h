#pragma once

// A small file system of its own, for tests of a full disk: a tmpfs of a
// given size mounted on a temporary folder, unmounted when the object goes.
// Mounting needs root and Linux; where it cannot be done, mounted() says so
// and the test skips with the reason.

#include <QByteArray>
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
#ifdef Q_OS_WIN
        (void)bytes;
        reason_ = "not on Windows: a Windows program cannot mount a small file system";
#else
        if (geteuid() != 0) {
            reason_ = "mounting a tmpfs needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            reason_ = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
#endif
    }
    ~SmallDisk()
    {
#ifndef Q_OS_WIN
        if (mounted_)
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

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace vyo::test
