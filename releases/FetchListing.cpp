// Reading one release listing: the primary source (GitHub's API, or the
// early answer main() asked for), then each mirror, with the cached listing
// standing in over GitHub's limit.
#include "Releases.h"

#include "download/HttpRequest.h"
#include "download/Mirrors.h"
#include "download/NetworkWait.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "releases/EarlyListings.h"
#include "releases/ListingCache.h"
#include "releases/ListingRequest.h"
#include "releases/RateLimit.h"

#include <atomic>
#include <exception>
#include <future>
#include <optional>

namespace vyo {

namespace {

// RequestListing on a thread of its own, waited for with a window past a
// second (AwaitNetworkAnswer).
ListingResponse AwaitListing(const QString &url, const QByteArray &etag)
{
    // After the player skipped, an optional listing is not asked for.
    if (CurrentNetworkWaitKind() == NetworkWaitKind::Optional && OptionalNetworkSkipped())
        throw NetworkWaitSkipped();
    std::atomic_bool abandoned{false};
    std::future<ListingResponse> answer =
        std::async(std::launch::async | std::launch::deferred,
                   [&url, &etag, &abandoned] { return RequestListing(url, etag, &abandoned); });
    return AwaitNetworkAnswer(answer, abandoned);
}

} // namespace

namespace {

// What one source's answer to a listing request gave.
enum class ListingOutcome { Read, NoCopy, Failed };

// The failure text of a response that failed.
QString FailureText(const ListingResponse &response)
{
    try {
        std::rethrow_exception(response.failure);
    } catch (const Error &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
}

} // namespace

void FetchReleaseListing(const QString &owner, const QString &repository, const ListingReader &read)
{
    const QString url = ListingUrl(owner, repository);
    const QString what = QStringLiteral("The release listing of %1/%2").arg(owner, repository);
    const std::optional<QString> mirrorPath = QStringLiteral("/repos/%1/%2/releases").arg(owner, repository);
    // An early request's answer stands in for the primary's first request.
    std::optional<EarlyListingAnswer> early;
    std::optional<CachedListingFile> cached;
    bool earlyTaken = false;
    const auto takeEarly = [&] {
        if (earlyTaken)
            return;
        earlyTaken = true;
        early = TakeEarlyListing(owner, repository);
        cached = early ? std::move(early->cached) : CachedListing(owner, repository);
    };

    SourceFailures failures;
    std::optional<ListingResponse> rateLimited; // the primary's refusal for GitHub's limit
    std::exception_ptr onlyFailure;             // the last failure: raised as it is when it is the only one
    for (const DownloadSource &source : SourcesFor(url, mirrorPath)) {
        if (!source.mirror) {
            // The primary: conditional on the cached listing's ETag.
            takeEarly();
            QByteArray etag = cached ? cached->etag : QByteArray();
            bool served = false;
            for (;;) {
                const ListingResponse response = early ? std::move(early->response) : AwaitListing(url, etag);
                early.reset();
                if (response.failure) {
                    if (const std::optional<QDateTime> reset =
                            response.failedWithRequest ? RateLimitReset(response.status, response.headerLines)
                                                       : std::nullopt)
                        rateLimited = response;
                    else if (!response.failedWithRequest)
                        std::rethrow_exception(response.failure); // not the network's: raised as it is
                    log::Warning(QStringLiteral("%1 from %2 failed: %3").arg(what, source.name, FailureText(response)));
                    NoteSourceFailed(source);
                    failures.add(source, FailureText(response));
                    onlyFailure = response.failure;
                    break;
                }
                if (response.status == 304) {
                    // Unchanged since it was cached (and not counted by GitHub).
                    try {
                        read(cached->body);
                        log::Info(QStringLiteral("Release listing of %1/%2 unchanged").arg(owner, repository));
                        return;
                    } catch (const Error &error) {
                        log::Warning(QStringLiteral("Cached listing of %1/%2 not used: %3")
                                         .arg(owner, repository, error.message()));
                        etag.clear();
                        continue;
                    }
                }
                // A body that does not read raises here, before it could
                // replace the cached one.
                read(response.body);
                StoreListing(owner, repository, response.body,
                             HeaderValue(response.headerLines, "etag").value_or(QByteArray()));
                served = true;
                break;
            }
            if (served)
                return;
            continue;
        }
        // A mirror: a plain request; its copy must read as the listing.
        const ListingResponse response = AwaitListing(source.url, QByteArray());
        QString failure;
        if (response.failure) {
            failure = FailureText(response);
            if (IsNoCopy(failure)) {
                log::Info(QStringLiteral("%1 has no copy of the release listing of %2/%3")
                              .arg(source.name, owner, repository));
                continue;
            }
        } else {
            try {
                read(response.body);
                StoreListing(owner, repository, response.body, QByteArray());
                log::Info(QStringLiteral("Release listing of %1/%2 served by %3").arg(owner, repository, source.name));
                return;
            } catch (const Error &error) {
                failure = error.message();
            }
        }
        log::Warning(QStringLiteral("%1 from %2 failed: %3").arg(what, source.name, failure));
        NoteSourceFailed(source);
        failures.add(source, failure);
        onlyFailure = std::make_exception_ptr(Error(failure));
    }

    // No source served. Over GitHub's limit, the last good listing stands
    // in for this one, and the limit keeps its own notice.
    takeEarly();
    if (rateLimited) {
        const std::optional<QDateTime> reset = RateLimitReset(rateLimited->status, rateLimited->headerLines);
        // The notice says the last lists are shown only when the cached one
        // did read.
        if (cached) {
            try {
                read(cached->body);
                NoteRateLimit(*reset, true);
                return;
            } catch (const Error &error) {
                log::Warning(
                    QStringLiteral("Cached listing of %1/%2 not used: %3").arg(owner, repository, error.message()));
            }
        }
        NoteRateLimit(*reset, false);
        std::rethrow_exception(rateLimited->failure);
    }
    // One failure is raised as it is; more name each source.
    if (failures.empty())
        throw Error(QStringLiteral("%1 could not be had: no source has it").arg(what));
    if (failures.size() == 1)
        std::rethrow_exception(onlyFailure);
    throw Error(failures.text(what));
}

} // namespace vyo
