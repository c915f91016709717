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
//   - its ".minisig" is fetched and checked with the key of `keys` it
//     names (VerifyMinisignSignature), and its trusted comment must name
//     exactly this zip and this version ("file:veyra-launcher-1.2.3-win64.zip
//     version:1.2.3"): a genuine zip of another version listed under this
//     tag is refused;
//   - it is unpacked with `unpackZip` into a staging folder in `programFolder`, and must hold
//     exactly one entry, the file "veyra-launcher.exe", whose own version
//     (ReadProgramVersion) is the tag's.
// `installedVersion` is the highest this launcher has been: a release that
// is not newer is never prepared.
//
// Returns the staged program's path; nothing when the download failed
// (DownloadArchive showed why). A refused update raises vyo::Error with the
// player's text, e.g. "The update to 1.2.3 failed the publisher's signature
// check and was not installed.", after logging the reason; the program
// folder is then as it was.
std::optional<QString> PrepareLauncherUpdate(const LauncherRelease &release, const VersionNumbers &installedVersion,
                                             const QString &programFolder, const QList<MinisignPublicKey> &keys,
                                             const UnpackZip &unpackZip);

// The largest ".minisig" file read: 64 KiB.
inline constexpr qint64 SignatureFileLimit = 64 * 1024;

} // namespace vyo
