/*
 * Clears the read-only attribute and keeps the others; a missing file or folder counts as success.
 */
#include "ReadOnlyMark.h"

#include <windows.h>

namespace vyo {

bool ClearReadOnlyMark(const std::filesystem::path &file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return true;
    const DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    // When read-only was the only attribute, nothing is left, and FILE_ATTRIBUTE_NORMAL stands for
    // that.
    return SetFileAttributesW(file.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared) != 0;
}

} // namespace vyo
