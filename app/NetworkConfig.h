#pragma once

#include "download/NetworkSettings.h"

#include <QString>

namespace vyo {

// `base` with the player's [Network] settings of config.ini `configFile`
// over it:
//   Max Download Speed = <KiB/s>        archive downloads capped; empty or 0: none
//   Mirrors = <https address> ...       mirror base addresses, in order
// A value that does not read is logged and left out (the rest stays as in
// `base`); a missing file or section changes nothing.
NetworkSettings ReadNetworkSettings(const QString &configFile, NetworkSettings base);

} // namespace vyo
