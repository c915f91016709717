#pragma once

#include <QObject>
#include <QString>

#include <atomic>

namespace vyo {

// One running download as a download window sees it. The object lives on
// the GUI thread (the thread that called DownloadFile). The worker publishes
// the counts from its own thread; everything else happens on the GUI thread.
class DownloadProgress : public QObject
{
    Q_OBJECT

public:
    explicit DownloadProgress(QObject *parent = nullptr);

    // Bytes of the body stored in the target so far; 0 before the first block.
    qint64 bytesStored() const { return bytesStored_.load(std::memory_order_acquire); }
    // The body's total as its "Content-Length" announced it, 0 when unknown.
    // Set with the first block, so read it once bytesStored() is above 0.
    qint64 announcedTotal() const { return announcedTotal_.load(std::memory_order_relaxed); }
    // True once the worker has ended: completed, failed or stopped.
    bool hasEnded() const { return ended_; }
    // While the worker waits before trying again: the retry it waits for
    // (1 to RetryLimit) and the whole seconds left; 0 otherwise.
    int retryAttempt() const { return retryAttempt_.load(std::memory_order_relaxed); }
    int retrySecondsLeft() const { return retrySecondsLeft_.load(std::memory_order_relaxed); }

    // What a window shows as its status line now (DownloadStatusText, or
    // RetryStatusText while a retry is pending).
    QString statusText() const;

    // Asks the worker to stop. A cancel that comes after the last block of a
    // body of known length changes nothing; otherwise the download fails
    // with "Download terminated by user". Safe from any thread.
    void requestCancel() { cancelRequested_.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const { return cancelRequested_.load(std::memory_order_relaxed); }

    // The worker's side. Worker thread: records `bytes` stored so far; the
    // first call also records `announcedTotal` and emits firstBlockArrived
    // on the GUI thread.
    void publish(qint64 bytes, qint64 announcedTotal);
    // Worker thread: a new response starts storing at `bytes` (a resumed
    // download starts above 0, a restarted one at 0) of a body of `total`
    // bytes (0: unknown); unlike publish, both are recorded every time.
    void publishResponse(qint64 bytes, qint64 total);
    // Worker thread: waiting for retry `attempt` with `secondsLeft`; (0, 0)
    // when the wait is over.
    void publishRetry(int attempt, int secondsLeft);
    // GUI thread: the worker has ended; emits ended once.
    void finish();

Q_SIGNALS:
    // The first block has been stored (emitted on the GUI thread), so a
    // window can show it at once rather than at its next refresh.
    void firstBlockArrived();
    // The worker has ended. Emitted once, on the GUI thread.
    void ended();

private:
    void announceFirstBlock();

    std::atomic<qint64> bytesStored_{0};
    std::atomic<qint64> announcedTotal_{0}; // stored before the first count
    std::atomic<bool> cancelRequested_{false};
    std::atomic<int> retryAttempt_{0};
    std::atomic<int> retrySecondsLeft_{0};
    bool firstPublished_ = false; // worker thread
    bool ended_ = false;          // GUI thread
};

} // namespace vyo
