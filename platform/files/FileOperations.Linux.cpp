/*
 * Runs each operation once through the system or the standard library and turns the outcome into
 * an errno value, 0 meaning success. Nothing is retried here, so a caller can judge the code and
 * run the operation again.
 */
#include "FileOperations.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace vyo {

SystemErrorCode TryRename(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel checks for an existing target and renames in one step, so nothing can appear at
    // the target in between.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes lead to the fallback; others, such as EEXIST, are the real answer.
    if (errno != EINVAL && errno != ENOSYS)
        return SystemErrorCode(errno);
    // A file system without RENAME_NOREPLACE: look first.
    struct stat existing;
    // lstat, not stat: a link with a missing target also counts as existing and is kept.
    if (::lstat(target.constData(), &existing) == 0)
        return SystemErrorCode(EEXIST);
    if (std::rename(source.constData(), target.constData()) == 0)
        return 0;
    return SystemErrorCode(errno);
}

SystemErrorCode TryReplaceFile(const QString &from, const QString &to)
{
    // rename(2) replaces `to` atomically.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return 0;
    return SystemErrorCode(errno);
}

SystemErrorCode TryCopyFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::copy_file(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        return 0;
    // Errors of the system carry errno; the library's own ("not a regular
    // file") are reported as what they mean.
    return error.category() == std::system_category() || error.category() == std::generic_category()
               ? SystemErrorCode(error.value())
               : SystemErrorCode(EIO);
}

QString SystemErrorText(SystemErrorCode code)
{
    // The codes are errno values, which the generic category describes.
    return QString::fromLocal8Bit(std::generic_category().message(int(code)));
}

} // namespace vyo
