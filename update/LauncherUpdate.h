#pragma once

#include "update/LauncherReleases.h"
#include "update/Minisign.h"

#include <QString>

#include <functional>
#include <optional>

namespace vyo {

// Unpacks the zip at `zipPath` (named `zipName` in messages) into
// `folder`, raising vyo::Error when it is damaged. The archive reader lives
// beside this room (components/), so the program hands it in.
using UnpackZip = std::function<void(const QString &zipPath, const QString &zipName, const QString &folder)>;

// Fetches and checks a release of the launcher and unpacks its program
// beside the running one as "veyra-launcher.new.exe" (LauncherSwapFiles),
// ready for SwapLauncher. In order:
//   - the zip ("veyra-launcher-<version>-win64.zip") is downloaded through
//     the download window "Downloading the launcher..." (DownloadArchive:
//     resume, retries);
//   - its SHA-256 is checked against the asset's digest when GitHub gives
//     one;
//   - its ".minisig" is fetched and checked with `key`
//     (VerifyMinisignSignature);
//   - it is unpacked with `unpackZip` into a staging folder in `programFolder`, and must hold
//     exactly one entry, the file "veyra-launcher.exe".
// `runningVersion` is the program's own: a release that is not newer is
// never prepared.
//
// Returns the staged program's path; nothing when the download failed
// (DownloadArchive showed why). A refused update raises vyo::Error with the
// player's text, e.g. "The update to 1.2.3 failed the publisher's signature
// check and was not installed.", after logging the reason; the program
// folder is then as it was.
std::optional<QString> PrepareLauncherUpdate(const LauncherRelease &release, const VersionNumbers &runningVersion,
                                             const QString &programFolder, const MinisignPublicKey &key,
                                             const UnpackZip &unpackZip);

// The largest ".minisig" file read: 64 KiB.
inline constexpr qint64 SignatureFileLimit = 64 * 1024;

} // namespace vyo
