#include "EarlyOnlineProbe.h"

#include "download/Online.h"

#include <QtGlobal>

namespace vyo {

namespace {

// The probe TakeOnlineAnswer() answers from; set and read on the thread
// that runs start-up.
EarlyOnlineProbe *current = nullptr;

} // namespace

// Without a thread to spare, the probe runs when its answer is taken, as
// the stage's own probe did.
EarlyOnlineProbe::EarlyOnlineProbe()
    : answer_(std::async(std::launch::async | std::launch::deferred, IsOnline))
{
    Q_ASSERT(!current);
    current = this;
}

EarlyOnlineProbe::~EarlyOnlineProbe()
{
    current = nullptr;
    // A future of std::async waits for its thread as it goes.
}

bool TakeOnlineAnswer()
{
    if (current && current->answer_.valid())
        return current->answer_.get();
    return IsOnline();
}

} // namespace vyo
