#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace vyo {

// A size for the player: "<n.n> MB" below one gigabyte, "<n.nn> GB" from
// there (1 MB = 1024 * 1024 bytes). Rounded up when `roundUp`, else down,
// so that a needed size never reads as less than it is and an available
// size never as more.
QString FormatByteSize(std::uint64_t bytes, bool roundUp);

// For a write into `folder` that failed: when the file system holding it
// has less than 1 MiB left for the current user, the failure is the disk's,
// and the text says so first: "Not enough free space on <place> to unpack
// <what> (<available> available). <failure>". Otherwise `failure` as it is.
QString WithDiskFullNote(const QString &folder, const QString &what, const QString &failure);

// Raises vyo::Error "Not enough free space on <place>: <needed> needed,
// <available> available." when the file system of `folder` has less than
// `bytes` free for the current user. <place> is the root of that file
// system ("/home", "C:\"). A file system whose free space cannot be read
// passes: the writes themselves are checked.
void RequireFreeSpace(const QString &folder, std::uint64_t bytes);

} // namespace vyo
