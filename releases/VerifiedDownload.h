#pragma once

#include "releases/Releases.h"

#include <QString>

#include <optional>

namespace vyo {

// The entry of `list` whose Url SelectReleaseUrl(list, selectedName) picks:
// the last entry named `selectedName`, else (no match, or an empty name) the
// first. Raises vyo::Error on an empty list, as SelectReleaseUrl does.
const ReleaseEntry &SelectRelease(const ReleaseList &list, const QString &selectedName);

// Checks the file at `path` against a release asset's `digest`, "sha256:"
// and 64 hex digits (letter case ignored). Raises vyo::Error
//   "Downloaded file is damaged: checksum mismatch for <file name>"
//   "Downloaded file cannot be verified: unsupported checksum "<digest>" for <file name>"
//   "Unable to read "<path>": <reason>"
void VerifySha256Digest(const QString &path, const QString &digest);

// The download step of an installer: fetches `url` into `archivePath`
// through the download window (DownloadFile) and, when `digest` is given,
// verifies the file with VerifySha256Digest. Returns true when the archive
// is ready to unpack. On a failure of either step it shows the error's text
// in a plain box, deletes the archive if it exists and returns false; what
// happens next is the caller's failure path.
bool DownloadArchive(const QString &caption, const QString &url, const QString &archivePath,
                     const std::optional<QString> &digest);

} // namespace vyo
