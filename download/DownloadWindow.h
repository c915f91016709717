#pragma once

#include <QString>

namespace vyo {

class DownloadProgress;

// The window that shows a running download. The program installs one that
// shows a real progress window; tests install one that records what it was
// shown and cancels where the test says. Without one installed, the
// headless window below is used.
class DownloadWindow
{
public:
    virtual ~DownloadWindow() = default;

    // Shows the progress of `download` under the title `caption` and returns
    // once the download has ended (download.hasEnded()) or the player has
    // cancelled. Runs on the GUI thread and keeps its events flowing. A
    // window that returns before the download ended has cancelled it: the
    // caller asks the worker to stop and waits for it.
    virtual void showProgress(const QString &caption, DownloadProgress &download) = 0;
};

// No window: waits, processing events, until the download ends or the
// application is asked to terminate (then cancels it).
class HeadlessDownloadWindow : public DownloadWindow
{
public:
    void showProgress(const QString &caption, DownloadProgress &download) override;
};

// The window in use: the installed one, else a HeadlessDownloadWindow.
DownloadWindow &DownloadWindowInUse();

// Installs a download window for the lifetime of this object and restores
// the previous one afterwards.
class ScopedDownloadWindow
{
public:
    explicit ScopedDownloadWindow(DownloadWindow &window);
    ~ScopedDownloadWindow();
    ScopedDownloadWindow(const ScopedDownloadWindow &) = delete;
    ScopedDownloadWindow &operator=(const ScopedDownloadWindow &) = delete;

private:
    DownloadWindow *previous_;
};

} // namespace vyo
