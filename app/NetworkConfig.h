// The network limits that tests and demos set in the environment; the
// player's [Network] settings are read with the rest of config.ini
// (app/Settings.h).
#pragma once

#include "download/NetworkSettings.h"

#include <QString>

namespace vyo {

// `base` with the limits that tests and demos set in the environment:
// VYO_STALL_TIMEOUT_MS (or VYO_STALL_TIMEOUT in whole seconds), how long a
// request may receive nothing; VYO_REQUEST_DEADLINE_MS, a listing's or
// probe's deadline; VYO_RETRY_TIME_SCALE, the factor (above 0, at most 1)
// of the waits before retries. A value that does not read is left out.
NetworkSettings NetworkLimitsFromEnvironment(NetworkSettings base);

} // namespace vyo
