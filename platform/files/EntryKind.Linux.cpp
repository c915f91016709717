/*
 * Classifies an entry by its own status first, and looks through it to the target only when it is
 * a symbolic link.
 */
#include "EntryKind.h"

#include <system_error>

namespace vyo {

namespace fs = std::filesystem;

EntryKind KindOfEntry(const fs::path &path)
{
    std::error_code error;
    const fs::file_status own = fs::symlink_status(path, error);
    if (error)
        return EntryKind::Unreadable;
    if (fs::is_symlink(own)) {
        const fs::file_status target = fs::status(path, error);
        // A link whose target is gone ends here: status() sets the error for a missing file too.
        if (error)
            return EntryKind::Unreadable;
        if (fs::is_directory(target))
            return EntryKind::LinkToFolder;
        return fs::is_regular_file(target) ? EntryKind::LinkToFile : EntryKind::Other;
    }
    if (fs::is_directory(own))
        return EntryKind::Folder;
    return fs::is_regular_file(own) ? EntryKind::File : EntryKind::Other;
}

} // namespace vyo
