/*
 * Runs an unpack on a worker thread while the calling thread shows its progress. RunUnpack() hands
 * one UnpackProgress to both sides: the worker writes to it under a mutex, and the window polls
 * copies of it until finish() sets the ended flag. The window comes from a static pointer that
 * ScopedUnpackWindow swaps and restores, so nested scopes must end in reverse order.
 */
#include "UnpackWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <exception>
#include <memory>

namespace vyo {

namespace {

UnpackWindow *&Installed()
{
    static UnpackWindow *window = nullptr;
    return window;
}

} // namespace

void UnpackProgress::unpackTotal(std::uint64_t bytes)
{
    QMutexLocker lock(&mutex_);
    state_.total = bytes;
}

void UnpackProgress::unpackCompleted(std::uint64_t bytes)
{
    QMutexLocker lock(&mutex_);
    state_.completed = bytes;
}

void UnpackProgress::unpackFile(const QString &path)
{
    QMutexLocker lock(&mutex_);
    state_.file = path;
}

void UnpackProgress::finish()
{
    QMutexLocker lock(&mutex_);
    state_.ended = true;
}

UnpackProgress::State UnpackProgress::state() const
{
    QMutexLocker lock(&mutex_);
    return state_;
}

void HeadlessUnpackWindow::showProgress(const QString &, const UnpackProgress &progress, int)
{
    while (!progress.state().ended) {
        // Returns at once when no events are pending, so the sleep below keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

UnpackWindow &UnpackWindowInUse()
{
    static HeadlessUnpackWindow headless;
    return Installed() ? *Installed() : headless;
}

ScopedUnpackWindow::ScopedUnpackWindow(UnpackWindow &window)
    : previous_(Installed())
{
    // Only the address is kept, so the window must outlive this object.
    Installed() = &window;
}

ScopedUnpackWindow::~ScopedUnpackWindow()
{
    Installed() = previous_;
}

void RunUnpack(const QString &caption, int showAfterMs, const std::function<void(UnpackObserver &)> &unpack)
{
    UnpackProgress progress;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            unpack(progress);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // over to the caller.
            failure = std::current_exception();
        }
        // Reached after a failure as well; otherwise showProgress() would wait forever.
        progress.finish();
    }));
    worker->start();
    try {
        UnpackWindowInUse().showProgress(caption, progress, showAfterMs);
    } catch (...) {
        worker->wait(); // the unpack is never cut off
        throw;
    }
    // The ended flag is set before the thread has finished, and failure may be read only after it
    // has.
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vyo
