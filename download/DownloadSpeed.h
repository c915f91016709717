#pragma once

#include <QString>

#include <deque>
#include <optional>
#include <utility>

namespace vyo {

// The transfer rate as a moving average over the last few seconds, from
// samples of the stored count taken by a window at its refreshes.
class SpeedMeter
{
public:
    // The span the average covers.
    static constexpr qint64 WindowMs = 5000;
    // No rate is given before the samples span this long.
    static constexpr qint64 SettleMs = 1000;

    // A sample: `bytes` stored at `ms` (any monotonic clock). A count below
    // the last one (the download started over) starts the meter over.
    void add(qint64 ms, qint64 bytes);
    // Forgets every sample (e.g. after a wait for a retry).
    void reset() { samples_.clear(); }

    // Bytes per second over the samples of the last WindowMs; nothing until
    // the samples span SettleMs.
    std::optional<double> bytesPerSecond() const;

private:
    std::deque<std::pair<qint64, qint64>> samples_; // (ms, bytes), oldest first
};

// The line under the status text: "12.3 MB/s, about 4 min left" for a known
// total, only the rate ("12.3 MB/s") for an unknown one (`total` 0), a
// complete one or no rate at all, and
// "calculating..." while there is no rate yet. Rates in B/s, kB/s, MB/s or
// GB/s (powers of 1000); the time left in seconds, minutes, or hours and
// minutes, rounded up.
QString DownloadSpeedText(std::optional<double> bytesPerSecond, qint64 bytesStored, qint64 total);

// What the speed line ends with while the player's cap holds archive
// downloads: " (limited to N KiB/s)"; empty for no cap (`kibPerSecond` 0).
QString SpeedLimitSuffix(qint64 kibPerSecond);

} // namespace vyo
