/*
 * Gives the owner write permission where it is missing, keeping the other permission bits.
 */
#include "ReadOnlyMark.h"

#include <system_error>

namespace vyo {

namespace fs = std::filesystem;

bool ClearReadOnlyMark(const fs::path &file)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    // Tested before ec, which is set for a missing file as well.
    if (status.type() == fs::file_type::not_found)
        return true;
    if (ec)
        return false;
    if ((status.permissions() & fs::perms::owner_write) != fs::perms::none)
        return true;
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ec);
    return !ec;
}

} // namespace vyo
