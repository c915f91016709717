#pragma once

#include "dxvk/DxvkVersion.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vyo {

// One published DXVK release.
struct TDxvkDownload
{
    TDxvkVersion Version;          // parsed from the release's "tag_name"
    QString Url;                   // "browser_download_url" of its first asset
    std::optional<QString> Digest; // that asset's "digest" ("sha256:<hex>"), when listed
};

// Releases in the order the service lists them, never sorted: the first
// one is taken as the latest.
using TDxvkDownloadList = std::vector<TDxvkDownload>;

// Reads a release listing: for every release, in order, the first asset's
// address (and digest) and the version in its tag (all zero when the tag
// holds none). Raises vyo::Error when the listing is not an array of
// releases, a release has no "assets", no first asset or no "tag_name", an
// address or tag is not text, or a version number does not fit 32 bits.
TDxvkDownloadList ParseDxvkReleases(const QByteArray &json);

// The DXVK releases from one page of the DXVK repository's release listing.
// Blocks; raises vyo::Error on any request or format failure.
TDxvkDownloadList GetDxvkDownloads();

// Makes sure `rtwDir` holds the 64-bit libraries of the first listed DXVK
// release when it is later than the installed one, downloading the release
// archive with DownloadArchive ("Downloading DXVK...") and unpacking its
// libraries there.
// Offline with nothing installed, and after a failed download with nothing
// installed, it tells the player and asks the application to terminate.
// A listed digest is checked before anything is unpacked. Errors of the
// listing and of the unpacking are raised to the caller. Returns the version
// it installed; nothing when it installed nothing.
std::optional<TDxvkVersion> EnsureDxvk(const QString &rtwDir);

} // namespace vyo
