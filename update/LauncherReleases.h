#pragma once

#include "releases/EarlyListings.h"
#include "releases/Releases.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vyo {

// A version as numbers, "1.2.3" → {1, 2, 3}.
using VersionNumbers = QList<int>;

// The numbers of a release tag or version text: "v1.2.3" or "1.2.3" (a
// leading "v" or "V", then numbers joined by single dots). Nothing for
// anything else ("1.2-beta", "v", "1..2", "").
std::optional<VersionNumbers> ParseVersion(const QString &text);

// Compares number by number, a missing number counting as 0 ("1.2" equals
// "1.2.0"): negative when a < b, 0 when equal, positive when a > b.
int CompareVersions(const VersionNumbers &a, const VersionNumbers &b);

// "1.2.3"
QString VersionText(const VersionNumbers &version);

// The newest published release of the launcher itself.
struct LauncherRelease
{
    VersionNumbers version; // from its tag
    QString tag;            // as listed ("v1.2.3")
    QString pageUrl;        // the release's "html_url" (may be empty)
    // Spelled once when the release is read, for every message and record
    // of its update: the version ("1.2.3", VersionText) and the zip's name
    // ("veyra-launcher-1.2.3-win64.zip", LauncherZipName).
    QString versionText;
    QString zipName;
    // The zip and its ".minisig" beside it, when the release carries them
    // (matched by the asset's "name").
    std::optional<ReleaseAsset> zip;
    std::optional<ReleaseAsset> signature;
};

// "veyra-launcher-1.2.3-win64.zip"
QString LauncherZipName(const VersionNumbers &version);

// Reads a listing of the launcher's releases: the first release, in the
// listing's order (GitHub lists the newest first), that is neither a draft
// nor a prerelease and whose tag is a version; a release passed over for
// its tag (missing, or not a version) is logged. Nothing when there is
// none. Raises vyo::Error ("Release listing: ...") when the body is not a
// listing.
std::optional<LauncherRelease> ParseNewestLauncherRelease(const QByteArray &json);

// The newest published release of {LauncherOwner}/{LauncherRepo} read with
// FetchReleaseListing (cache, ETag, rate-limit rules, size cap). Raises
// what FetchReleaseListing and ParseNewestLauncherRelease raise.
std::optional<LauncherRelease> GetNewestLauncherRelease();

// The repository GetNewestLauncherRelease reads, for an early request.
ListingSource LauncherListingSource();

} // namespace vyo
