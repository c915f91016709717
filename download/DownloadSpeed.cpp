/*
 * Turns stored byte counts into the text of a download's speed line. SpeedMeter keeps a sliding
 * queue of timed counts, and its rate is the slope between the oldest and the newest sample.
 * DownloadSpeedText formats that rate and, when the total allows it, appends the time left.
 */
#include "DownloadSpeed.h"

#include <cmath>

namespace vyo {

void SpeedMeter::add(qint64 ms, qint64 bytes)
{
    // An equal count is kept, so a stalled download pulls the average down towards zero. A falling
    // count or a clock going back would make a difference negative.
    if (!samples_.empty() && (bytes < samples_.back().second || ms < samples_.back().first))
        samples_.clear();
    samples_.emplace_back(ms, bytes);
    // Keep one sample at or before the start of the window, so the average
    // always spans it once it is full.
    while (samples_.size() > 2 && samples_[1].first <= ms - WindowMs)
        samples_.pop_front();
}

std::optional<double> SpeedMeter::bytesPerSecond() const
{
    if (samples_.size() < 2)
        return std::nullopt;
    const auto &[firstMs, firstBytes] = samples_.front();
    const auto &[lastMs, lastBytes] = samples_.back();
    const qint64 span = lastMs - firstMs;
    // This also keeps a zero span out of the division below.
    if (span < SettleMs)
        return std::nullopt;
    return double(lastBytes - firstBytes) * 1000.0 / double(span);
}

namespace {

QString RateText(double bytesPerSecond)
{
    if (bytesPerSecond < 1000)
        return QStringLiteral("%1 B/s").arg(qint64(bytesPerSecond));
    const char *units[] = {"kB/s", "MB/s", "GB/s"};
    double value = bytesPerSecond / 1000;
    int unit = 0;
    // One decimal; a value that would round to 1000.0 moves up a unit.
    while (unit < 2 && value >= 999.95) {
        // 999950 B/s arrives here as 999.95 and becomes 1.0 MB/s instead of 1000.0 kB/s.
        value /= 1000;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString TimeLeftText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("about %1 s left").arg(std::max<qint64>(seconds, 1));
    // Rounded up before the split into hours: 3541 s gives 60 minutes, shown as 1 h 0 min.
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

} // namespace

QString DownloadSpeedText(std::optional<double> bytesPerSecond, qint64 bytesStored, qint64 total)
{
    if (!bytesPerSecond)
        return QStringLiteral("calculating...");
    const double rate = std::max(0.0, *bytesPerSecond);
    QString text = RateText(rate);
    const qint64 left = total - bytesStored;
    // A rate below 1 B/s gets no estimate, which also rules out dividing by zero.
    if (total > 0 && left > 0 && rate >= 1)
        text += QStringLiteral(", ") + TimeLeftText(qint64(std::ceil(double(left) / rate)));
    return text;
}

QString SpeedLimitSuffix(qint64 kibPerSecond)
{
    if (kibPerSecond <= 0)
        return {};
    return QStringLiteral(" (limited to %1 KiB/s)").arg(kibPerSecond);
}

} // namespace vyo
