#pragma once

#include <future>

namespace vyo {

// IsOnline() begun ahead of the start-up stage that needs it. main() starts
// one as soon as it knows it is the only launcher running; the probe's
// round trip (a TCP and TLS connection) then overlaps the building of the
// window, and the connectivity stage takes its answer instead of waiting
// for a probe of its own.
class EarlyOnlineProbe
{
public:
    // Starts IsOnline() on a thread of its own (without a thread to spare,
    // it runs when its answer is taken) and makes this the probe
    // TakeOnlineAnswer() answers from. One at a time.
    EarlyOnlineProbe();
    // Waits for the probe if it is still under way.
    ~EarlyOnlineProbe();
    EarlyOnlineProbe(const EarlyOnlineProbe &) = delete;
    EarlyOnlineProbe &operator=(const EarlyOnlineProbe &) = delete;

private:
    friend bool TakeOnlineAnswer();
    std::future<bool> answer_;
};

// Whether the internet is reachable. The first call while an
// EarlyOnlineProbe exists returns that probe's answer, waiting for it;
// every other call probes anew with IsOnline(). Never raises.
bool TakeOnlineAnswer();

} // namespace vyo
