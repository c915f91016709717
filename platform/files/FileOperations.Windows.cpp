#include "FileOperations.h"

#include "platform/WindowsError.h"
#include "platform/WindowsHandle.h"

#include <QDir>

#include <windows.h>

namespace vyo {

namespace {

std::wstring Native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

} // namespace

SystemErrorCode TryRename(const QString &from, const QString &to)
{
    // No MOVEFILE_REPLACE_EXISTING: an existing `to` fails.
    if (MoveFileExW(Native(from).c_str(), Native(to).c_str(), 0))
        return 0;
    return GetLastError();
}

SystemErrorCode TryReplaceFile(const QString &from, const QString &to)
{
    // A rename within the volume, which replaces the directory entry of `to`
    // at once.
    if (MoveFileExW(Native(from).c_str(), Native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return GetLastError();
}

SystemErrorCode TryCopyFile(const QString &from, const QString &to)
{
    const std::wstring target = Native(to);
    // Windows' copy replaces an existing file (mingw's copy_file refuses it
    // even with overwrite_existing) and carries the modification time over;
    // the copy is new.
    if (!CopyFileW(Native(from).c_str(), target.c_str(), FALSE))
        return GetLastError();
    const OwnedHandle copy(CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!copy)
        return GetLastError();
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    if (!SetFileTime(copy.get(), nullptr, nullptr, &now))
        return GetLastError();
    return 0;
}

QString SystemErrorText(SystemErrorCode code)
{
    return WindowsErrorText(code);
}

} // namespace vyo
