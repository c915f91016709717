#include "RemoveTree.h"

#include "platform/WindowsHandle.h"

#include <QDir>

#include <windows.h>

#include <string>

namespace vyo {

namespace {

bool Gone()
{
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Removes a file or a link (a folder's link with RemoveDirectoryW, which
// removes the link, never what it points to), taking off a read-only
// attribute that refuses it.
bool RemoveOne(const std::wstring &path, DWORD attributes)
{
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A folder's link goes with RemoveDirectoryW; Wine shows a link of the
    // host's file system as one but removes it only as a file.
    const auto remove = [&] {
        if (!folder)
            return DeleteFileW(path.c_str()) != 0;
        return RemoveDirectoryW(path.c_str()) != 0 || (link && DeleteFileW(path.c_str()) != 0);
    };
    if (remove() || Gone())
        return true;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0 || GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    if (!SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
        return Gone();
    return remove() || Gone();
}

bool RemoveEntry(const std::wstring &path, DWORD attributes)
{
    // A reparse point (a junction, a symbolic link, a mounted volume's
    // folder) is the entry itself: removed, never entered.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return RemoveOne(path, attributes);
    bool empty = true;
    WIN32_FIND_DATAW data;
    // The attributes the listing gives are each entry's own, a link's not
    // its target's.
    const FindHandle find(FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH));
    if (find.valid()) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (!RemoveEntry(path + L'\\' + name, data.dwFileAttributes))
                empty = false;
        } while (FindNextFileW(find.get(), &data));
        if (GetLastError() != ERROR_NO_MORE_FILES)
            empty = false;
    } else if (!Gone()) {
        empty = false;
    }
    return empty && RemoveOne(path, attributes);
}

} // namespace

bool RemoveTree(const QString &path)
{
    if (path.isEmpty())
        return false;
    const std::wstring native = QDir::toNativeSeparators(QDir::cleanPath(path)).toStdWString();
    // The entry's own attributes: a link's, not those of what it points to.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Gone();
    return RemoveEntry(native, attributes);
}

} // namespace vyo
