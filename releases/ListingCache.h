#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vyo {

// The last release listing of each repository that was read successfully,
// kept in "listings" in the launcher's cache folder, so that the version
// lists, the installers and DXVK can go on while GitHub refuses requests.

// The cached body for {owner}/{repository}, if there is one.
std::optional<QByteArray> CachedListing(const QString &owner, const QString &repository);

// Keeps `body` as the listing of {owner}/{repository}. A failure to write the
// cache only costs the fallback later: it is logged, not raised.
void StoreListing(const QString &owner, const QString &repository, const QByteArray &body);

} // namespace vyo
