#pragma once

#include <cstdint>
#include <filesystem>

namespace vyo {

// What a file system entry is, links told apart from what they point to.
enum class EntryKind {
    File,
    Folder,
    LinkToFile,
    LinkToFolder,
    Other,      // a device, a pipe, a socket
    Unreadable, // gone, not readable, or a link whose target is missing
};

// What the entry at `path` is, without following it when it is a link. On
// Linux a link is a symbolic link; on Windows it is what IsLinkReparsePoint
// names: a symbolic link ("mklink", "mklink /D") or a junction ("mklink /J").
EntryKind KindOfEntry(const std::filesystem::path &path);

// Windows' rule, given an entry's attributes and reparse tag as the system's
// directory listing has them (WIN32_FIND_DATAW's dwFileAttributes and
// dwReserved0): an entry is a link when it is a reparse point
// (FILE_ATTRIBUTE_REPARSE_POINT) whose tag says it stands for another entry
// (a name surrogate: symbolic links, junctions, the links of Linux programs
// on Windows), or whose tag the system does not give. Other reparse points
// (files held by a cloud storage program, deduplicated files) are the files
// themselves.
bool IsLinkReparsePoint(std::uint32_t attributes, std::uint32_t reparseTag);

} // namespace vyo
