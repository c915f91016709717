#pragma once

#include "components/SevenZip.h"

#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>

namespace vyo {

// How an unpack is going: told by the thread that unpacks (as its
// UnpackObserver), read by the window that shows it. Thread-safe.
class UnpackProgress final : public UnpackObserver
{
public:
    struct State
    {
        std::uint64_t total = 0;     // bytes to write; 0 while unknown
        std::uint64_t completed = 0; // bytes written so far
        QString file;                // the file being written (its path in the archive)
        bool ended = false;          // the unpack is over, well or not
    };

    void unpackTotal(std::uint64_t bytes) override;
    void unpackCompleted(std::uint64_t bytes) override;
    void unpackFile(const QString &path) override;
    // Marks the unpack as over; the window then closes.
    void finish();

    State state() const;

private:
    mutable QMutex mutex_;
    State state_;
};

// The window that shows a running unpack. The program installs one that
// shows a real window; tests install one that records what it was shown.
// Without one installed, HeadlessUnpackWindow is used.
class UnpackWindow
{
public:
    virtual ~UnpackWindow() = default;

    // Shows `progress` under the title `caption` ("Unpacking Veyra...") once
    // `showAfterMs` milliseconds have passed and the unpack is still going:
    // a bar of the completed bytes against the total, and the file being
    // written. It offers no Cancel: an unpack is never interrupted. Runs on
    // the GUI thread and keeps its events flowing; returns once the unpack
    // has ended (progress.state().ended), closing the window.
    virtual void showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs) = 0;
};

// No window: waits, processing events, until the unpack ends.
class HeadlessUnpackWindow : public UnpackWindow
{
public:
    void showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs) override;
};

// The window in use: the installed one, else a HeadlessUnpackWindow.
UnpackWindow &UnpackWindowInUse();

// Installs an unpack window for the lifetime of this object and restores the
// previous one afterwards.
class ScopedUnpackWindow
{
public:
    explicit ScopedUnpackWindow(UnpackWindow &window);
    ~ScopedUnpackWindow();
    ScopedUnpackWindow(const ScopedUnpackWindow &) = delete;
    ScopedUnpackWindow &operator=(const ScopedUnpackWindow &) = delete;

private:
    UnpackWindow *previous_;
};

// Runs `unpack` on a thread of its own, telling it an UnpackProgress, while
// the window in use shows that progress from `showAfterMs` milliseconds on.
// Returns when the unpack is over; raises what it raised.
void RunUnpack(const QString &caption, int showAfterMs, const std::function<void(UnpackObserver &)> &unpack);

} // namespace vyo
