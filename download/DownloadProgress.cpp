/*
 * Carries a worker's byte counts and retry countdown to the GUI thread through atomics, without
 * locks, and turns them into one status line.
 */
#include "DownloadProgress.h"

#include "download/DownloadStatus.h"

namespace vyo {

DownloadProgress::DownloadProgress(QObject *parent)
    : QObject(parent)
{
}

void DownloadProgress::publish(qint64 bytes, qint64 announcedTotal)
{
    // After publishResponse(500, 9000), publish(700, 0) stores 700 and leaves the total at 9000.
    if (firstPublished_) {
        bytesStored_.store(bytes, std::memory_order_release);
        return;
    }
    announcedTotal_.store(announcedTotal, std::memory_order_relaxed);
    // Release pairs with the acquire in bytesStored(): whoever reads this count also sees the
    // total stored above.
    bytesStored_.store(bytes, std::memory_order_release);
    announceFirstBlock();
}

void DownloadProgress::publishResponse(qint64 bytes, qint64 total)
{
    announcedTotal_.store(total, std::memory_order_relaxed);
    bytesStored_.store(bytes, std::memory_order_release);
    if (!firstPublished_)
        announceFirstBlock();
}

void DownloadProgress::announceFirstBlock()
{
    firstPublished_ = true;
    // Queued: the signal is emitted on the thread this object lives on.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT firstBlockArrived(); }, Qt::QueuedConnection);
}

void DownloadProgress::publishRetry(int attempt, int secondsLeft)
{
    retrySecondsLeft_.store(secondsLeft, std::memory_order_relaxed);
    retryAttempt_.store(attempt, std::memory_order_relaxed);
}

QString DownloadProgress::statusText() const
{
    if (const int attempt = retryAttempt())
        return RetryStatusText(retrySecondsLeft(), attempt);
    // The total is stored before the count that goes with it.
    const qint64 bytes = bytesStored();
    // Loading both counts inside the call would leave their order unspecified.
    return DownloadStatusText(bytes, announcedTotal());
}

void DownloadProgress::finish()
{
    if (ended_)
        return;
    // Set before emitting, so a slot that calls finish() again returns at once.
    ended_ = true;
    Q_EMIT ended();
}

} // namespace vyo
