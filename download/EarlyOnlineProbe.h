#pragma once

#include <atomic>
#include <future>

namespace vyo {

// IsOnline() begun ahead of the start-up stage that needs it. main() starts
// one as soon as it knows it is the only launcher running; the probe's
// round trip (a TCP and TLS connection) then overlaps the building of the
// window, and the connectivity stage takes its answer instead of waiting
// for a probe of its own. The start-up begins another for the DXVK stage
// when the stage before it begins.
class EarlyOnlineProbe
{
public:
    // Starts IsOnline() on a thread of its own (without a thread to spare,
    // it runs when its answer is taken) and adds this to the probes
    // TakeOnlineAnswer() answers from, after those already there.
    EarlyOnlineProbe();
    // Gives up the probe if it is still under way, and waits for its thread
    // (about 100 ms at most).
    ~EarlyOnlineProbe();
    EarlyOnlineProbe(const EarlyOnlineProbe &) = delete;
    EarlyOnlineProbe &operator=(const EarlyOnlineProbe &) = delete;

private:
    friend bool TakeOnlineAnswer();
    // Read by the probe's thread; outlives it (see the destructor).
    std::atomic_bool abandoned_{false};
    std::future<bool> answer_;
};

// Whether the internet is reachable. While an EarlyOnlineProbe exists whose
// answer has not been taken, this returns the answer of the oldest such
// probe, waiting for it; otherwise it probes anew with IsOnline(). Each
// early answer is taken once. Called on the thread that makes the probes.
// Waited for with WaitForNetwork (NetworkWait.h): a wait the player ended
// answers offline. Never raises.
bool TakeOnlineAnswer();

} // namespace vyo
