#include "ActivationChannel.h"

#include "platform/Log.h"
#include "platform/WindowsError.h"
#include "platform/WindowsHandle.h"

#include <QWinEventNotifier>

#include <windows.h>

namespace vyo {

namespace {

std::wstring PipeName(const QString &name)
{
    return QString(QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
}

} // namespace

struct ActivationListener::State
{
    OwnedHandle pipe;
    OwnedHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    bool connectedAtOnce = false; // a start connected before the wait began
    bool waiting = false;         // a wait for a start is under way
    std::unique_ptr<QWinEventNotifier> notifier;

    ~State()
    {
        // The pending wait for a client must end before its OVERLAPPED goes.
        // Its outcome (cancelled, or a start that came just now) no longer
        // matters.
        if (waiting) {
            CancelIoEx(pipe.get(), &overlapped);
            DWORD ignored = 0;
            (void)GetOverlappedResult(pipe.get(), &overlapped, &ignored, TRUE);
        }
    }

    // Waits for the next start to connect. False when the pipe failed.
    bool arm()
    {
        ResetEvent(event.get());
        overlapped = {};
        overlapped.hEvent = event.get();
        connectedAtOnce = false;
        waiting = false;
        if (ConnectNamedPipe(pipe.get(), &overlapped)) {
            connectedAtOnce = true;
            return SetEvent(event.get()) != 0;
        }
        switch (GetLastError()) {
        case ERROR_IO_PENDING:
            waiting = true;
            return true;
        case ERROR_PIPE_CONNECTED: // connected before the call
        case ERROR_NO_DATA:        // connected and gone again before the call
            connectedAtOnce = true;
            return SetEvent(event.get()) != 0;
        default:
            log::Warning(
                QStringLiteral("The channel for later starts failed (%1)").arg(WindowsErrorText(GetLastError())));
            return false;
        }
    }
};

ActivationListener::ActivationListener(const QString &name, std::function<void()> onRequest)
{
    auto state = std::make_unique<State>();
    if (!state->event) {
        log::Warning(QStringLiteral("No channel for later starts (%1)").arg(WindowsErrorText(GetLastError())));
        return;
    }
    const std::wstring pipeName = PipeName(name);
    state->pipe.reset(CreateNamedPipeW(pipeName.c_str(),
                                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0, nullptr));
    if (!state->pipe) {
        log::Warning(QStringLiteral("No channel for later starts (%1)").arg(WindowsErrorText(GetLastError())));
        return;
    }
    if (!state->arm())
        return;
    State *raw = state.get();
    state->notifier = std::make_unique<QWinEventNotifier>(state->event.get());
    QObject::connect(state->notifier.get(), &QWinEventNotifier::activated, state->notifier.get(),
                     [raw, onRequest = std::move(onRequest)] {
                         DWORD ignored = 0;
                         if (!raw->connectedAtOnce &&
                             !GetOverlappedResult(raw->pipe.get(), &raw->overlapped, &ignored, FALSE) &&
                             GetLastError() == ERROR_IO_INCOMPLETE)
                             return; // still waiting
                         // A start connected; one that has left again already
                         // (the wait ends with an error then) asked all the
                         // same. The pipe is made free for the next start.
                         raw->waiting = false;
                         DisconnectNamedPipe(raw->pipe.get());
                         onRequest();
                         if (!raw->arm())
                             raw->notifier->setEnabled(false);
                     });
    state_ = std::move(state);
}

ActivationListener::~ActivationListener() = default;

bool ActivationListener::listening() const
{
    return state_ != nullptr;
}

bool RequestActivation(const QString &name, qint64 runningProcessId)
{
    // Windows lets the program the player just started take the foreground;
    // the running launcher gets that right before it is asked to use it.
    if (runningProcessId > 0 && !AllowSetForegroundWindow(DWORD(runningProcessId)))
        log::Info(QStringLiteral("The running launcher may not come to the front by itself (%1)")
                      .arg(WindowsErrorText(GetLastError())));
    const std::wstring pipeName = PipeName(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OwnedHandle pipe(
            CreateFileW(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (pipe)
            return true;
        // Another start is connected just now: wait for the pipe to be free.
        if (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipeName.c_str(), 2000))
            return false;
    }
    return false;
}

} // namespace vyo
