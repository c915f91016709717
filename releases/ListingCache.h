#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vyo {

// The last release listing of each repository that was read successfully,
// kept in "listings" in the launcher's cache folder, so that the version
// lists, the installers and DXVK can go on while GitHub refuses requests,
// and so that a listing that has not changed need not be sent again.
//
// For {owner}/{repository} the folder holds "<owner>_<repository>.json",
// the listing's body as it came, and, when the answer carried one,
// "<owner>_<repository>.etag", its ETag on one line. A body without an ETag
// file (as earlier versions kept them) is still a cached listing; it is only
// never asked for conditionally. "<owner>_<repository>.base" holds the API
// base address (endpoints::ApiBase) the listing came from: a listing is the
// cached one only for that address, and one without it (kept by an earlier
// version) is none.

struct CachedListingFile
{
    QByteArray body;
    QByteArray etag; // empty: none known
};

// The cached listing of {owner}/{repository}, if there is one. An ETag file
// that does not read as one ETag counts as none.
std::optional<CachedListingFile> CachedListing(const QString &owner, const QString &repository);

// The bodies of every cached listing, whatever its repository.
std::vector<QByteArray> CachedListingBodies();

// Keeps `body` as the listing of {owner}/{repository}, with its `etag`
// (empty: none). The ETag of the listing it replaces goes first, so an
// interrupted store never pairs a body with another body's ETag. A failure
// to write the cache only costs the fallback later: it is logged, not
// raised.
void StoreListing(const QString &owner, const QString &repository, const QByteArray &body, const QByteArray &etag);

} // namespace vyo
