#include "DownloadProgress.h"

namespace vyo {

DownloadProgress::DownloadProgress(QObject *parent)
    : QObject(parent)
{
}

void DownloadProgress::publish(qint64 bytes, qint64 announcedTotal)
{
    if (firstPublished_) {
        bytesStored_.store(bytes, std::memory_order_release);
        return;
    }
    firstPublished_ = true;
    announcedTotal_.store(announcedTotal, std::memory_order_relaxed);
    bytesStored_.store(bytes, std::memory_order_release);
    // Queued: the signal is emitted on the thread this object lives on.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT firstBlockArrived(); }, Qt::QueuedConnection);
}

void DownloadProgress::finish()
{
    if (ended_)
        return;
    ended_ = true;
    Q_EMIT ended();
}

} // namespace vyo
