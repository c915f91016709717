#pragma once

#include "dxvk/DxvkVersion.h"
#include "releases/EarlyListings.h"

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

// The repository GetDxvkDownloads reads, for an early request of its
// listing (releases/EarlyListings.h).
ListingSource DxvkListingSource();

// The DXVK releases from one page of the DXVK repository's release listing.
// Blocks; raises vyo::Error on any request or format failure.
TDxvkDownloadList GetDxvkDownloads();

// What EnsureDxvk did.
struct TDxvkCheck
{
    enum class Outcome {
        Installed,   // Version was downloaded and unpacked
        UpToDate,    // the first listed release is not later than Version
        KeptOffline, // offline: the installed Version stays
        Failed,      // offline with none installed, or the download failed
    };
    Outcome Result = Outcome::UpToDate;
    TDxvkVersion Version; // in the game folder afterwards; all zero for none
};

// Whether DXVK may be fetched is asked with TakeOnlineAnswer(): a probe
// begun early (download/EarlyOnlineProbe.h) answers the first question.
//
// Makes sure `rtwDir` holds the 64-bit libraries of the first listed DXVK
// release when it is later than the installed one, downloading the release
// archive with DownloadArchive ("Downloading DXVK...") and unpacking its
// libraries there; an install is logged with the version and the address.
// Offline with nothing installed, and after a failed download with nothing
// installed, it tells the player and asks the application to terminate.
// A listed digest is checked before anything is unpacked. Errors of the
// listing and of the unpacking are raised to the caller.
TDxvkCheck EnsureDxvk(const QString &rtwDir);

} // namespace vyo
