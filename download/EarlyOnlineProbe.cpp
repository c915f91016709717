#include "EarlyOnlineProbe.h"

#include "download/NetworkWait.h"
#include "download/Online.h"

#include <algorithm>
#include <vector>

namespace vyo {

namespace {

// The probes TakeOnlineAnswer() answers from, oldest first; changed and read
// on the thread that runs start-up.
std::vector<EarlyOnlineProbe *> &Probes()
{
    static std::vector<EarlyOnlineProbe *> probes;
    return probes;
}

} // namespace

// Without a thread to spare, the probe runs when its answer is taken, as
// the stage's own probe did.
EarlyOnlineProbe::EarlyOnlineProbe()
    : answer_(std::async(std::launch::async | std::launch::deferred, [this] { return IsOnline(abandoned_); }))
{
    Probes().push_back(this);
}

EarlyOnlineProbe::~EarlyOnlineProbe()
{
    std::vector<EarlyOnlineProbe *> &probes = Probes();
    probes.erase(std::remove(probes.begin(), probes.end(), this), probes.end());
    // An answer nobody took is not wanted any more. The future of std::async
    // waits for its thread as it goes, before abandoned_ does.
    abandoned_ = true;
    answer_ = {};
}

bool TakeOnlineAnswer()
{
    // A probe the player gave up waiting for counts as offline.
    try {
        for (EarlyOnlineProbe *probe : Probes()) {
            if (probe->answer_.valid())
                return AwaitNetworkAnswer(probe->answer_, probe->abandoned_);
        }
        std::atomic_bool abandoned{false};
        std::future<bool> answer =
            std::async(std::launch::async | std::launch::deferred, [&abandoned] { return IsOnline(abandoned); });
        return AwaitNetworkAnswer(answer, abandoned);
    } catch (const Error &) {
        return false;
    }
}

} // namespace vyo
