#include "EarlyOnlineProbe.h"

#include "download/Online.h"

#include <QtGlobal>

namespace vyo {

namespace {

// The probe TakeOnlineAnswer() answers from; set and read on the thread
// that runs start-up.
EarlyOnlineProbe *current = nullptr;

} // namespace

EarlyOnlineProbe::EarlyOnlineProbe()
    : answer_(std::async(std::launch::async, IsOnline))
{
    Q_ASSERT(!current);
    current = this;
}

EarlyOnlineProbe::~EarlyOnlineProbe()
{
    current = nullptr;
    // std::future of std::async waits for its thread as it goes.
}

bool TakeOnlineAnswer()
{
    if (current && current->answer_.valid())
        return current->answer_.get();
    return IsOnline();
}

} // namespace vyo
