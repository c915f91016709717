#pragma once

// A bind mount of one folder on another for the lifetime of the object: on
// Linux what stands for a junction or a mounted folder, the same disk's
// folder seen at a second place (same device number, another mount). Needs
// root (CAP_SYS_ADMIN); without it the test skips with the reason.

#include <QFile>
#include <QString>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace vyo::test {

class BindMount
{
public:
    // Mounts `folder` on the existing folder `at`. reason() is empty when
    // it is mounted.
    BindMount(const QString &folder, const QString &at)
        : at_(at)
    {
#ifdef Q_OS_WIN
        reason_ = QStringLiteral("bind mounts are Linux's");
        (void)folder;
#else
        if (::geteuid() != 0) {
            reason_ = QStringLiteral("a bind mount needs root");
            return;
        }
        if (::mount(QFile::encodeName(folder).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND,
                    nullptr) != 0) {
            reason_ = QStringLiteral("mount --bind was refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
#endif
    }
    ~BindMount()
    {
        unmount();
    }
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    const QString &reason() const
    {
        return reason_;
    }
    void unmount()
    {
#ifndef Q_OS_WIN
        if (mounted_)
            ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
#endif
        mounted_ = false;
    }

private:
    QString at_;
    QString reason_;
    bool mounted_ = false;
};

} // namespace vyo::test
