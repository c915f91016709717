/*
 * Makes one GET of a release listing and turns whatever happens into a plain value. Chunks are
 * gathered in a ListingResponse, and an exception is stored there as an exception_ptr that can be
 * rethrown later.
 */
#include "ListingRequest.h"

#include "download/Endpoints.h"
#include "download/HttpRequest.h"
#include "platform/Error.h"
#include "releases/Releases.h"

namespace vyo {

QString ListingUrl(const QString &owner, const QString &repository)
{
    return endpoints::ApiBase() + u"/repos/" + owner + u'/' + repository + u"/releases";
}

ListingResponse RequestListing(const QString &url, const QByteArray &etag, const std::atomic_bool *abandoned) noexcept
{
    ListingResponse response;
    try {
        HttpClient client;
        // A listing that trickles in must not hold the start-up for ever.
        client.setDeadline(RequestDeadlineMs());
        client.setIfNoneMatch(etag);
        if (abandoned)
            client.setAbortCheck([abandoned] { return abandoned->load(); },
                                 QStringLiteral("Release listing no longer needed"));
        try {
            client.get(url, [&response](const char *data, qint64 size) {
                // Tested before appending, so the body never grows past the limit; one of exactly
                // the limit still passes.
                if (response.body.size() + size > ReleaseListingLimit)
                    throw Error(QStringLiteral("Release listing is too large"));
                response.body.append(data, size);
                return size;
            });
        } catch (const Error &) {
            response.failure = std::current_exception();
            response.failedWithRequest = true;
        }
        // Read after a failed request too, because RateLimitReset judges a refusal by its status
        // and headers.
        response.status = client.status();
        response.headerLines = client.headerLines();
    } catch (...) {
        // Reached by failures outside the request itself, such as in setting up the client.
        response.failure = std::current_exception();
        response.failedWithRequest = false;
    }
    return response;
}

} // namespace vyo
