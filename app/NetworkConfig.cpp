/*
 * Overlays the given settings with limits from environment variables, leaving a field as it came
 * when its variable is missing or out of range.
 */
#include "NetworkConfig.h"

#include <optional>

namespace vyo {

namespace {

// A positive whole number of the environment variable `name`.
std::optional<qint64> PositiveVariable(const char *name)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

NetworkSettings NetworkLimitsFromEnvironment(NetworkSettings base)
{
    // The milliseconds variable wins over the seconds one, which is scaled up: 5 gives 5000.
    if (const auto ms = PositiveVariable("VYO_STALL_TIMEOUT_MS"))
        base.StallLimitMs = *ms;
    else if (const auto seconds = PositiveVariable("VYO_STALL_TIMEOUT"))
        base.StallLimitMs = *seconds * 1000;
    if (const auto ms = PositiveVariable("VYO_REQUEST_DEADLINE_MS"))
        base.RequestDeadlineMs = *ms;
    bool ok = false;
    const double scale = qEnvironmentVariable("VYO_RETRY_TIME_SCALE").toDouble(&ok);
    // 1 passes; 0 and 1.5 leave the scale of base.
    if (ok && scale > 0 && scale <= 1)
        base.RetryTimeScale = scale;
    return base;
}

} // namespace vyo
