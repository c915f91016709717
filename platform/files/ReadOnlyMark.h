#pragma once

#include <filesystem>

namespace vyo {

// Takes the read-only mark off a file that is about to be replaced, so that
// the copy over it is not refused: on Windows the read-only attribute (which
// installs from disc leave on the game's files), on Linux a missing write
// permission of the owner. A file without the mark, or no file at all, is
// left alone. False when the mark is there and cannot be taken off.
bool ClearReadOnlyMark(const std::filesystem::path &file);

} // namespace vyo
