#pragma once

#include <QString>

namespace vyo {

// What a download window shows, computed from the published counts alone.

// The status line: "Waiting for connection" until the first block has been
// stored (`bytesStored` 0), then "Download @ <percent>% (<bytes> of <total>
// bytes)" for a known total or "Downloaded <bytes> bytes" for an unknown one
// (`announcedTotal` 0). The percentage is rounded down.
QString DownloadStatusText(qint64 bytesStored, qint64 announcedTotal);

// How often a transient failure is tried again.
inline constexpr int RetryLimit = 3;

// The status line while waiting to try again: "Connection lost, retrying in
// <seconds> s (attempt <attempt> of 3)".
QString RetryStatusText(int secondsLeft, int attempt);

// The progress bar counts in int: a total beyond int's range is scaled down
// by the smallest power of two that fits it. Shown only for a known total.
class ProgressBarScale
{
public:
    explicit ProgressBarScale(qint64 announcedTotal);

    bool shown() const { return total_ > 0; }
    // The bar's maximum; 1 for an unknown total (the bar is hidden then).
    int maximum() const;
    // The bar's value for `bytesStored`, never above maximum().
    int value(qint64 bytesStored) const;

private:
    qint64 total_;
    int shift_ = 0; // bar units are bytes >> shift_
};

} // namespace vyo
