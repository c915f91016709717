#include "EarlyListings.h"

#include <QtGlobal>

namespace vyo {

namespace {

// The listings TakeEarlyListing() answers from; set and read on the thread
// that runs start-up.
EarlyListings *current = nullptr;

EarlyListingAnswer AskEarly(const QString &url, const ListingSource &source, const std::atomic_bool *abandoned)
{
    EarlyListingAnswer answer;
    answer.cached = CachedListing(source.owner, source.repository);
    const QByteArray etag = answer.cached ? answer.cached->etag : QByteArray();
    answer.response = RequestListing(url, etag, abandoned);
    return answer;
}

} // namespace

EarlyListings::EarlyListings(const std::vector<ListingSource> &sources)
{
    Q_ASSERT(!current);
    try {
        requests_.reserve(sources.size());
        for (const ListingSource &source : sources) {
            // The address is settled here, on the caller's thread, as the
            // stage's own request would settle it.
            const QString url = ListingUrl(source.owner, source.repository);
            requests_.push_back(
                {source, std::async(std::launch::async | std::launch::deferred, AskEarly, url, source, &abandoned_)});
        }
    } catch (...) {
        // The requests already started stop before the members go.
        abandoned_ = true;
        throw;
    }
    current = this;
}

EarlyListings::~EarlyListings()
{
    current = nullptr;
    abandoned_ = true;
    // A future of std::async waits for its thread as it goes; the requests
    // stop at their next abort check.
    requests_.clear();
}

std::optional<EarlyListingAnswer> TakeEarlyListing(const QString &owner, const QString &repository)
{
    if (!current)
        return std::nullopt;
    for (EarlyListings::Request &request : current->requests_) {
        if (request.answer.valid() && request.source.owner == owner && request.source.repository == repository)
            return request.answer.get();
    }
    return std::nullopt;
}

} // namespace vyo
