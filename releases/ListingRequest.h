#pragma once

#include "releases/ListingCache.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <exception>
#include <optional>

namespace vyo {

// What one request of a release listing got, kept instead of raised, so
// that the request can be made on one thread and its answer read on another
// (see EarlyListings.h).
struct ListingResponse
{
    long status = 0;                // the final status; 0 when none arrived
    QByteArray body;                // the body of a 200
    QList<QByteArray> headerLines;  // the final response's header lines
    std::exception_ptr failure;     // what the request raised, if anything
    bool failedWithRequest = false; // `failure` is the request's vyo::Error
};

// {ApiBase}/repos/{owner}/{repository}/releases
QString ListingUrl(const QString &owner, const QString &repository);

// One GET of `url` with the launcher's request profile, conditional on
// `etag` when it is not empty (a 304 then counts as an answer). A body
// beyond ReleaseListingLimit fails with "Release listing is too large", an
// answer not complete within RequestDeadlineMs() as a time-out.
// With `abandoned`, the request stops soon after it becomes true and fails
// with "Release listing no longer needed". Never raises.
ListingResponse RequestListing(const QString &url, const QByteArray &etag,
                               const std::atomic_bool *abandoned = nullptr) noexcept;

} // namespace vyo
