/*
 * Formats byte counts as status lines and scales them to a progress bar's int range, with one
 * shift chosen at construction and applied to both the maximum and the value.
 */
#include "DownloadStatus.h"

#include <algorithm>
#include <limits>

namespace vyo {

QString DownloadStatusText(qint64 bytesStored, qint64 announcedTotal)
{
    if (bytesStored <= 0)
        return QStringLiteral("Waiting for connection");
    if (announcedTotal > 0) {
        const qint64 percent = bytesStored * 100 / announcedTotal;
        return QStringLiteral("Download @ %1% (%2 of %3 bytes)")
            .arg(QString::number(percent), QString::number(bytesStored), QString::number(announcedTotal));
    }
    return QStringLiteral("Downloaded %1 bytes").arg(bytesStored);
}

QString RetryStatusText(int secondsLeft, int attempt)
{
    return QStringLiteral("Connection lost, retrying in %1 s (attempt %2 of %3)")
        .arg(secondsLeft)
        .arg(attempt)
        .arg(RetryLimit);
}

ProgressBarScale::ProgressBarScale(qint64 announcedTotal)
    : total_(std::max<qint64>(announcedTotal, 0))
{
    // A total of 4294967296 ends up shifted by 2, to 1073741824, because a shift by 1 still
    // exceeds int by one.
    while ((total_ >> shift_) > std::numeric_limits<int>::max())
        ++shift_;
}

int ProgressBarScale::maximum() const
{
    return total_ > 0 ? int(total_ >> shift_) : 1;
}

int ProgressBarScale::value(qint64 bytesStored) const
{
    if (total_ <= 0)
        return 0;
    // Clamping before the shift keeps the result within int and equal to maximum() once the count
    // reaches the total.
    return int(std::clamp<qint64>(bytesStored, 0, total_) >> shift_);
}

} // namespace vyo
