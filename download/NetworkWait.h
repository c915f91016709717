#pragma once

#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>

namespace vyo {

// What a start-up wait on the network is for.
enum class NetworkWaitKind {
    // Answers the start can do without (the version lists, the DXVK update
    // check, the launcher's own update): the player may skip them.
    Optional,
    // A required install waits (REX, DXVK or the base installation
    // missing): the player may cancel it, as they would its download.
    Required,
};

// How a wait ended.
enum class NetworkWaitEnd { Answered, Skipped, Cancelled };

// The window shown while the start-up waits on the network. The program
// installs one that shows "Checking for updates..."; without one installed
// the wait has no window and lasts until the answer comes.
class NetworkWaitWindow
{
public:
    virtual ~NetworkWaitWindow() = default;

    // Shows the wait until `answered()` is true (Answered) or the player
    // gives up: Skipped for an Optional wait, Cancelled for a Required one.
    // Runs on the GUI thread and keeps its events flowing.
    virtual NetworkWaitEnd showWait(NetworkWaitKind kind, const std::function<bool()> &answered) = 0;
};

// Installs a wait window for the lifetime of this object and restores the
// previous one afterwards.
class ScopedNetworkWaitWindow
{
public:
    explicit ScopedNetworkWaitWindow(NetworkWaitWindow &window);
    ~ScopedNetworkWaitWindow();
    ScopedNetworkWaitWindow(const ScopedNetworkWaitWindow &) = delete;
    ScopedNetworkWaitWindow &operator=(const ScopedNetworkWaitWindow &) = delete;

private:
    NetworkWaitWindow *previous_;
};

// The waits made while this lives are Required (Optional otherwise).
class ScopedRequiredNetworkWait
{
public:
    ScopedRequiredNetworkWait();
    ~ScopedRequiredNetworkWait();
    ScopedRequiredNetworkWait(const ScopedRequiredNetworkWait &) = delete;
    ScopedRequiredNetworkWait &operator=(const ScopedRequiredNetworkWait &) = delete;

private:
    NetworkWaitKind previous_;
};

NetworkWaitKind CurrentNetworkWaitKind();

// Whether the player has skipped a wait in this start: from then on every
// Optional wait that has no answer yet ends as Skipped at once, so the start
// goes on as an offline one would for those answers.
bool OptionalNetworkSkipped();
// Forgets a skip; for tests that run several start-ups in one process.
void ResetNetworkWaitSkip();

// A wait that is answered within this long shows no window.
inline constexpr std::chrono::milliseconds NetworkWaitWindowDelay{1000};

// What a wait the player skipped raises: the start treats the answer as an
// offline start would, and tells nothing.
class NetworkWaitSkipped : public Error
{
public:
    NetworkWaitSkipped();
};

// Waits on the GUI thread for an answer of the network. `waitFor(d)` waits
// up to `d` for the answer and says whether it has come. Answered within
// NetworkWaitWindowDelay, nothing shows; past it the installed window shows
// until the answer comes or the player ends the wait (a skip is noted for
// OptionalNetworkSkipped). Logs a wait the player ended.
NetworkWaitEnd WaitForNetwork(const std::function<bool(std::chrono::milliseconds)> &waitFor);

// The answer of `answer`, a request running on a thread of its own that
// stops soon after `abandon` becomes true, waited for with WaitForNetwork.
// A wait the player ended abandons the request, waits for its thread and
// raises NetworkWaitSkipped (Optional) or "Download terminated by user"
// (Required). A deferred `answer` (no thread could be had) runs here.
template <class T> T AwaitNetworkAnswer(std::future<T> &answer, std::atomic_bool &abandon)
{
    if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::deferred)
        return answer.get();
    const NetworkWaitEnd end = WaitForNetwork(
        [&answer](std::chrono::milliseconds wait) { return answer.wait_for(wait) == std::future_status::ready; });
    if (end == NetworkWaitEnd::Answered)
        return answer.get();
    abandon = true;
    try {
        static_cast<void>(answer.get());
    } catch (const std::exception &) {
        // The request ended for the abandon; nobody wants its answer.
    }
    if (end == NetworkWaitEnd::Skipped)
        throw NetworkWaitSkipped();
    throw Error(QStringLiteral("Download terminated by user"));
}

} // namespace vyo
