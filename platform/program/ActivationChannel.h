#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vyo {

// How a later start of the launcher asks the running one to come to the
// front: the running launcher listens on a local channel named after its
// single-instance lock file; a later start that finds the lock held
// connects to it. Linux: a socket in the abstract namespace (no file to
// leave behind). Windows: a named pipe; the later start, which Windows lets
// take the foreground as the program the player just started, passes that
// right on to the running launcher first (AllowSetForegroundWindow).

// The channel's name for the lock file at `lockFile`: the same path gives
// the same name, another path another one.
QString ActivationChannelName(const QString &lockFile);

// Listens on the channel `name` for as long as it lives, and calls
// `onRequest` on the thread that made it (which needs a Qt event loop) for
// each later start that connects. When the channel cannot be made the
// launcher runs on without it (logged); listening() says so.
class ActivationListener
{
public:
    ActivationListener(const QString &name, std::function<void()> onRequest);
    ~ActivationListener();
    ActivationListener(const ActivationListener &) = delete;
    ActivationListener &operator=(const ActivationListener &) = delete;

    bool listening() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Asks the launcher listening on `name` to come to the front. On Windows
// the process `runningProcessId` (from the lock file; 0 when unknown) is let
// take the foreground. True when the running launcher was reached.
bool RequestActivation(const QString &name, qint64 runningProcessId);

} // namespace vyo
