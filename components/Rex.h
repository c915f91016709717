#pragma once

#include "releases/Releases.h"

#include <QString>

#include <optional>

namespace vyo {

// True exactly when `rtwDir` joined with "REX.exe" is an existing file
// (links followed); a folder of that name does not count.
bool IsRexInstalled(const QString &rtwDir);

// Installs a REX release into the game folder `rtwDir`.
//
// Without a `list` it builds one with GetRexVersions() for this call only;
// a given list stays the caller's. The release is the one SelectReleaseUrl
// picks for `selectedName` (the first entry unless a name matches). Its
// asset is downloaded through the window "Downloading REX..." with
// DownloadArchive, checked against the entry's SHA-256 digest when the
// listing gave one, unpacked as 7z into a staging folder in the game folder
// (RunUnpack, window "Unpacking REX..." when it takes more than a second) and
// then committed as a set (StagingFolder::commit; files of the same name
// replaced, "REX.exe" last). The archive is removed on every path.
//
// Returns the release it installed. A failed download or checksum shows the
// failure's text in a plain box, asks the application to terminate and
// returns nothing. Raises vyo::Error, before anything is downloaded, when
// "REX.exe" in the game folder exists but is not a file ("REX.exe is not a
// file: ..."), for an empty list or a failed listing, and for a failed unpacking ("REX.7z is
// damaged (...). Please try again.") or commit, which leave the game folder
// as it was.
std::optional<ReleaseEntry> InstallRex(const QString &rtwDir, const ReleaseList *list, const QString &selectedName);

} // namespace vyo
