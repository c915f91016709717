#pragma once

#include <QString>

namespace vyo {

// Removes the entry at `path` and, when it is a folder, everything below
// it: the one way the launcher removes a folder tree (staging folders, the
// entries a commit set aside, leftovers of earlier runs, the launcher's own
// staging, download leftovers).
//
// It never goes through an entry into anything outside the tree:
//   - a link (a symbolic link; on Windows also a junction or any other
//     entry with the reparse-point attribute) is removed as the entry it
//     is, never entered, whatever it points to;
//   - a folder on another file system or mount (Linux: its mount ID from
//     statx differs from its parent's, or statx marks it a mount's root; a
//     bind mount of a folder on the same disk has the same device number,
//     so that alone is not enough) is never entered; it is left, and counts
//     as not removed.
// `path` itself follows the same rules: a link is removed, not what it
// points to. Read-only files are removed too (Windows' read-only
// attribute). True when nothing is left at `path` (also when there was
// nothing); false when something could not be removed, which stays.
bool RemoveTree(const QString &path);

} // namespace vyo
