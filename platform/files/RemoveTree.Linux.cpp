#include "RemoveTree.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyo {

namespace {

// What the walk needs of an entry, without following a link.
struct EntryInfo
{
    bool folder = false;
    bool mountRoot = false;
    quint64 mountId = 0;
};

// statx of `name` in the folder `dirFd` (or of `dirFd` itself for an empty
// name); false when it is gone or unreadable.
bool Describe(int dirFd, const char *name, EntryInfo &info)
{
    struct statx status
    {
    };
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (statx(dirFd, name, flags, STATX_TYPE | STATX_MNT_ID, &status) != 0)
        return false;
    info.folder = S_ISDIR(status.stx_mode);
    info.mountRoot = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                     (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Without a mount ID (before Linux 5.8) the device number still tells
    // other file systems apart.
    info.mountId = (status.stx_mask & STATX_MNT_ID) != 0
                       ? status.stx_mnt_id
                       : (quint64(status.stx_dev_major) << 32 | status.stx_dev_minor) | (quint64(1) << 63);
    return true;
}

class Fd
{
public:
    explicit Fd(int fd)
        : fd_(fd)
    {
    }
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Empties the folder open as `folderFd` (on the mount `mountId`); true when
// it is empty after.
bool EmptyFolder(int folderFd, quint64 mountId);

// Removes `name` in the folder `parentFd`, whose mount is `mountId`.
bool RemoveIn(int parentFd, const char *name, quint64 mountId)
{
    EntryInfo info;
    if (!Describe(parentFd, name, info))
        return errno == ENOENT;
    if (!info.folder)
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    if (info.mountRoot || info.mountId != mountId)
        return false; // another mount: not entered, not ours to remove
    // Opened without following a link: one put in its place since the look
    // above is not entered either.
    Fd folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    EntryInfo opened;
    if (!Describe(folder.get(), "", opened) || opened.mountRoot || opened.mountId != mountId)
        return false;
    if (!EmptyFolder(folder.release(), mountId))
        return false;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool EmptyFolder(int folderFd, quint64 mountId)
{
    DIR *listing = ::fdopendir(folderFd); // owns the descriptor from here
    if (!listing) {
        ::close(folderFd);
        return false;
    }
    bool empty = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0)
                empty = false;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (!RemoveIn(::dirfd(listing), entry->d_name, mountId))
            empty = false;
    }
    ::closedir(listing);
    return empty;
}

} // namespace

bool RemoveTree(const QString &path)
{
    const QFileInfo entry(path);
    const QByteArray parent = QFile::encodeName(entry.absolutePath());
    const QByteArray name = QFile::encodeName(entry.fileName());
    if (name.isEmpty())
        return false;
    Fd parentFd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parentFd.get() < 0)
        return errno == ENOENT;
    EntryInfo parentInfo;
    if (!Describe(parentFd.get(), "", parentInfo))
        return false;
    // The tree is entered only on its parent's mount: a mount's root is
    // never entered.
    return RemoveIn(parentFd.get(), name.constData(), parentInfo.mountId);
}

} // namespace vyo
