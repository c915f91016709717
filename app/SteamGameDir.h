#pragma once

#include <QString>

namespace vyo {

// Rome: Total War's app id on Steam: "4760".
QString SteamAppId();

// The Rome: Total War folder that Steam recorded, exactly as recorded, or
// empty text when Steam has no record of the game.
// Windows: the "InstallLocation" value of the uninstall key "Steam App 4760"
// under HKEY_LOCAL_MACHINE. Linux: Steam's library files of the current user.
QString FindSteamGameDir();

} // namespace vyo
