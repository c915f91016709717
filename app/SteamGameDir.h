#pragma once

#include <QString>

namespace vyo {

// Rome: Total War's app id on Steam: "4760".
QString SteamAppId();

// The Rome: Total War folder that Steam recorded, exactly as recorded, or
// empty text when Steam has no record of the game.
// Windows: the "InstallLocation" value of the uninstall key "Steam App 4760"
// under HKEY_LOCAL_MACHINE, read-only, in the registry's 64-bit view and then
// its 32-bit view (Steam, a 32-bit program, writes it there on 64-bit
// Windows); without it, Steam's own library files, found from "SteamPath"
// under HKEY_CURRENT_USER\Software\Valve\Steam. Linux: Steam's library files
// of the current user.
QString FindSteamGameDir();

// Where the game-folder chooser opens: Linux, the player's home folder;
// Windows, the Steam library's "steamapps\common" (below "SteamPath") when
// Steam is installed and it exists, else the user's folder.
QString GameFolderChooserStart();

#ifdef Q_OS_WIN
// The registry keys FindSteamGameDir reads, below HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER. Tests point them at keys of their own; empty texts
// bring back the real ones.
void OverrideSteamRegistryKeysForTesting(const QString &uninstallKey, const QString &steamKey);
#endif

} // namespace vyo
