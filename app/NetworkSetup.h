#pragma once

#include <QString>

namespace vyo {

// Hands config.ini's [Network] settings to the network layer
// (UseNetworkSettings) before the first request: the key "Proxy" (empty or
// "system", "none", or a proxy address). A file that cannot be read leaves
// the defaults, with a warning in the log; the settings stage reports the
// file itself.
void UseNetworkSettingsOf(const QString &configFile);

} // namespace vyo
