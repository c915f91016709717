#pragma once

#include "download/NetworkSettings.h"

#include <QString>

namespace vyo {

// `base` with the player's [Network] settings of config.ini `configFile`
// over it:
//   Proxy = system | none | <address>   empty or "system": the system's proxy
//   Max Download Speed = <KiB/s>        archive downloads capped; empty or 0: none
//   Mirrors = <https address> ...       mirror base addresses, in order
// A value that does not read is logged and left out (the rest stays as in
// `base`); a missing file or section changes nothing, and a file that
// cannot be read leaves `base` with a warning in the log.
NetworkSettings ReadNetworkSettings(const QString &configFile, NetworkSettings base);

// `base` with the limits that tests and demos set in the environment:
// VYO_STALL_TIMEOUT_MS (or VYO_STALL_TIMEOUT in whole seconds), how long a
// request may receive nothing; VYO_REQUEST_DEADLINE_MS, a listing's or
// probe's deadline; VYO_RETRY_TIME_SCALE, the factor (above 0, at most 1)
// of the waits before retries. A value that does not read is left out.
NetworkSettings NetworkLimitsFromEnvironment(NetworkSettings base);

} // namespace vyo
