#include "EntryKind.h"

#include "platform/WindowsHandle.h"

#include <windows.h>

namespace vyo {

EntryKind KindOfEntry(const std::filesystem::path &path)
{
    // The listing's own record of the entry: its attributes and reparse tag,
    // not those of what a link points to.
    WIN32_FIND_DATAW data;
    const FindHandle find(FindFirstFileW(path.c_str(), &data));
    if (!find.valid())
        return EntryKind::Unreadable;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!IsLinkReparsePoint(data.dwFileAttributes, data.dwReserved0)) {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            return EntryKind::Other;
        return folder ? EntryKind::Folder : EntryKind::File;
    }
    // A link: what it points to, opened through it (a folder needs backup
    // semantics to be opened at all). A link whose target is gone fails.
    const OwnedHandle target(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!target || !GetFileInformationByHandle(target.get(), &info))
        return EntryKind::Unreadable;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::LinkToFolder : EntryKind::LinkToFile;
}

} // namespace vyo
