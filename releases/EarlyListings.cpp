#include "EarlyListings.h"

#include "download/NetworkWait.h"
#include "download/proxy/ProxyLogin.h"
#include "platform/process/ThreadPriority.h"

#include <QtGlobal>

#include <chrono>
#include <exception>
#include <thread>

namespace vyo {

namespace {

// The listings TakeEarlyListing() answers from; set and read on the thread
// that runs start-up.
EarlyListings *current = nullptr;

EarlyListingAnswer AskEarly(const QString &url, const ListingSource &source, const std::atomic_bool *abandoned,
                            std::thread::id starter)
{
    // On a thread of its own the request yields the processor to the
    // window being built (an offline start fails it within a millisecond,
    // and an online one waits on the network); a request run on the
    // starting thread itself, when no thread could be had, keeps its
    // priority. A refusal only leaves the thread as it was.
    if (std::this_thread::get_id() != starter)
        static_cast<void>(LowerCurrentThreadPriority());
    log::HeldLines held;
    // The stage waits for this answer on the thread that would show a proxy's
    // login box: a proxy that wants one leaves the request to the stage.
    const ProxyQuestionsHeldBack questions;
    EarlyListingAnswer answer;
    answer.cached = CachedListing(source.owner, source.repository);
    const QByteArray etag = answer.cached ? answer.cached->etag : QByteArray();
    answer.response = RequestListing(url, etag, abandoned);
    answer.proxyLoginWanted = questions.held();
    answer.logLines = held.take();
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
            auto abandoned = std::make_unique<std::atomic_bool>(false);
            const std::atomic_bool *flag = abandoned.get();
            requests_.push_back({source, std::move(abandoned),
                                 std::async(std::launch::async | std::launch::deferred, AskEarly, url, source, flag,
                                            std::this_thread::get_id())});
        }
    } catch (...) {
        // The requests already started stop before the members go.
        for (Request &request : requests_)
            *request.abandoned = true;
        throw;
    }
    current = this;
}

EarlyListings::~EarlyListings()
{
    current = nullptr;
    for (Request &request : requests_)
        *request.abandoned = true;
    // The requests stop at their next abort check; get() waits for each
    // thread. A deferred request never ran and is left as it is.
    for (Request &request : requests_) {
        if (!request.answer.valid() || request.answer.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
            continue;
        try {
            for (const log::HeldLine &line : request.answer.get().logLines)
                log::Info(QStringLiteral("Not used: ") + line.text);
        } catch (const std::exception &error) {
            log::Info(QStringLiteral("Not used: release listing of %1/%2: %3")
                          .arg(request.source.owner, request.source.repository, QString::fromLocal8Bit(error.what())));
        }
    }
    requests_.clear();
}

std::optional<EarlyListingAnswer> TakeEarlyListing(const QString &owner, const QString &repository)
{
    if (!current)
        return std::nullopt;
    for (EarlyListings::Request &request : current->requests_) {
        if (request.answer.valid() && request.source.owner == owner && request.source.repository == repository) {
            EarlyListingAnswer answer = AwaitNetworkAnswer(request.answer, *request.abandoned);
            // The request's lines, where the reader's own request would
            // have written them.
            log::WriteHeld(answer.logLines);
            // The reader asks again on its own thread, where the box can be
            // shown.
            if (answer.proxyLoginWanted)
                return std::nullopt;
            return answer;
        }
    }
    return std::nullopt;
}

} // namespace vyo
