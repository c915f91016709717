#pragma once

#include <QObject>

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

    // Asks the worker to stop. A cancel that comes after the last block of a
    // body of known length changes nothing; otherwise the download fails
    // with "Download terminated by user". Safe from any thread.
    void requestCancel() { cancelRequested_.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const { return cancelRequested_.load(std::memory_order_relaxed); }

    // The worker's side. Worker thread: records `bytes` stored so far; the
    // first call also records `announcedTotal` and emits firstBlockArrived
    // on the GUI thread.
    void publish(qint64 bytes, qint64 announcedTotal);
    // GUI thread: the worker has ended; emits ended once.
    void finish();

Q_SIGNALS:
    // The first block has been stored (emitted on the GUI thread), so a
    // window can show it at once rather than at its next refresh.
    void firstBlockArrived();
    // The worker has ended. Emitted once, on the GUI thread.
    void ended();

private:
    std::atomic<qint64> bytesStored_{0};
    std::atomic<qint64> announcedTotal_{0}; // stored before the first count
    std::atomic<bool> cancelRequested_{false};
    bool firstPublished_ = false; // worker thread
    bool ended_ = false;          // GUI thread
};

} // namespace vyo
