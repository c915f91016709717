#pragma once

#include "platform/Log.h"
#include "releases/ListingCache.h"
#include "releases/ListingRequest.h"

#include <QString>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace vyo {

// A repository whose release listing is read: {owner}/{repository}.
struct ListingSource
{
    QString owner;
    QString repository;
};

// What an early request of a listing got, and the cached listing it was
// made against (its ETag sent, when it has one).
struct EarlyListingAnswer
{
    std::optional<CachedListingFile> cached;
    ListingResponse response;
    // What the request logged, held back until the answer is taken.
    std::vector<log::HeldLine> logLines;
    // A proxy asked for a user name and password, which only the stage's
    // own request may ask for (ProxyQuestionsHeldBack).
    bool proxyLoginWanted = false;
};

// Release listings asked for ahead of the stages that read them. main()
// starts them with the connectivity probe; each listing is its own request
// on a thread of its own (a fresh client and connection, conditional on the
// cached ETag as FetchReleaseListing asks), so their round trips overlap
// each other and the work before the stages.
//
// Nothing of an answer shows before a stage takes it: FetchReleaseListing
// takes the answer for its repository (TakeEarlyListing) and goes on with
// it exactly as with its own request, so a failure, a rate-limit refusal,
// the cache update and the log lines (the request's own line, with its
// duration, is held back until then) come when the stage reads the
// listing, in the stages' order. An answer that met a proxy asking for a
// user name and password is not used: the stage asks anew, on its own
// thread, which may show the box. Each answer is taken once; a later read
// of the same listing asks anew.
//
// An answer nobody takes is dropped: the destructor tells every request
// still under way to stop (within about 100 ms), waits for its thread, and
// logs what the request did as information, each line after "Not used: ".
// Without a thread to spare, a request is made when its answer is taken
// (and one never taken is never made).
class EarlyListings
{
public:
    // Starts one request per source and makes this the object
    // TakeEarlyListing() answers from. One at a time, on one thread.
    explicit EarlyListings(const std::vector<ListingSource> &sources);
    ~EarlyListings();
    EarlyListings(const EarlyListings &) = delete;
    EarlyListings &operator=(const EarlyListings &) = delete;

private:
    friend std::optional<EarlyListingAnswer> TakeEarlyListing(const QString &owner, const QString &repository);

    struct Request
    {
        ListingSource source;
        // Read by the request's thread; outlives it (see the destructor).
        std::unique_ptr<std::atomic_bool> abandoned;
        std::future<EarlyListingAnswer> answer;
    };
    std::vector<Request> requests_;
};

// The early answer for {owner}/{repository}, waiting for it, when an
// EarlyListings exists whose request for it has not been taken; nothing
// otherwise. Called on the thread that made the EarlyListings. The wait goes
// through AwaitNetworkAnswer (download/NetworkWait.h): a wait the player
// ended stops that request and raises as AwaitNetworkAnswer does.
std::optional<EarlyListingAnswer> TakeEarlyListing(const QString &owner, const QString &repository);

} // namespace vyo
