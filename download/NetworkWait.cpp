/*
 * Waits for a network answer in stages: a poll that returns at once, a wait of
 * NetworkWaitWindowDelay, then the installed window until the answer comes or the player gives up.
 * The window, the kind and the skip are plain variables without a lock, so they belong to one
 * thread. Each scoped object restores the value it found, so nested ones must end in reverse
 * order.
 */
#include "NetworkWait.h"

#include "platform/Log.h"
#include "platform/Terminate.h"

namespace vyo {

namespace {

// Set and read on the thread that runs start-up.
NetworkWaitWindow *window = nullptr;
NetworkWaitKind kind = NetworkWaitKind::Optional;
bool skipped = false;

} // namespace

ScopedNetworkWaitWindow::ScopedNetworkWaitWindow(NetworkWaitWindow &installed)
    : previous_(window)
{
    window = &installed;
}

ScopedNetworkWaitWindow::~ScopedNetworkWaitWindow()
{
    window = previous_;
}

ScopedRequiredNetworkWait::ScopedRequiredNetworkWait()
    : previous_(kind)
{
    kind = NetworkWaitKind::Required;
}

ScopedRequiredNetworkWait::~ScopedRequiredNetworkWait()
{
    kind = previous_;
}

NetworkWaitKind CurrentNetworkWaitKind()
{
    return kind;
}

bool OptionalNetworkSkipped()
{
    return skipped;
}

void ResetNetworkWaitSkip()
{
    skipped = false;
}

NetworkWaitSkipped::NetworkWaitSkipped()
    : Error(QStringLiteral("Skipped by the player"))
{
}

NetworkWaitEnd WaitForNetwork(const std::function<bool(std::chrono::milliseconds)> &waitFor)
{
    // Polled before the skip is looked at, so an answer already there is used even after a skip.
    if (waitFor(std::chrono::milliseconds(0)))
        return NetworkWaitEnd::Answered;
    if (kind == NetworkWaitKind::Optional && skipped)
        return NetworkWaitEnd::Skipped;
    if (waitFor(NetworkWaitWindowDelay))
        return NetworkWaitEnd::Answered;
    if (!window) {
        while (!waitFor(std::chrono::milliseconds(100))) {
        }
        return NetworkWaitEnd::Answered;
    }
    log::Info(QStringLiteral("Waiting for the network: \"Checking for updates...\" shown"));
    // The window gets a zero-length poll, which returns at once and so does not hold up its
    // events.
    const NetworkWaitEnd end = window->showWait(kind, [&waitFor] { return waitFor(std::chrono::milliseconds(0)); });
    switch (end) {
    case NetworkWaitEnd::Answered:
        log::Info(QStringLiteral("Waiting for the network: answered"));
        break;
    case NetworkWaitEnd::Skipped:
        // Outlasts this wait: later Optional waits without an answer end at the check above, while
        // Required ones still wait.
        skipped = true;
        log::Info(QStringLiteral("Waiting for the network: skipped by the player; the start goes on as offline "
                                 "for the version lists and update checks"));
        break;
    case NetworkWaitEnd::Cancelled:
        log::Info(QStringLiteral("Waiting for the network: cancelled by the player"));
        break;
    }
    return end;
}

} // namespace vyo
