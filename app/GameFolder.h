#pragma once

#include <QString>

#include <functional>

namespace vyo {

// Texts of the game-folder step.
inline constexpr auto GameFolderNotFoundText =
    u"Steam installation of Rome: Total War not found.\r\nWould you like to browse for the Rome: Total War directory?";
inline constexpr auto NoValidGameFolderText =
    u"No valid Rome: Total War directory found.\r\nPlease install RTW and try again.";
inline constexpr auto GameFolderChooserTitle = u"Select Rome: Total War directory";

// The game-folder step of start-up. On entry `rtwDir` holds the folder read
// from the settings. When it is empty, Steam's folder is taken instead (and
// saved at once when it exists). A folder that exists is accepted without
// further checks. Otherwise the folder is cleared and saved, and the player
// may pick a folder holding "RomeTW.exe" (saved when accepted); when that
// does not happen, the final error box is shown.
//
// `saveConfig` stores the settings; it is called after `rtwDir` has been
// changed, so it sees the new value. `findSteamGameDir` is asked at most
// once, and only when `rtwDir` is empty on entry.
//
// Returns true when `rtwDir` names an existing folder; false when the
// program must end (the caller asks the application to terminate).
bool SettleGameFolder(QString &rtwDir, const std::function<void()> &saveConfig,
                      const std::function<QString()> &findSteamGameDir);

} // namespace vyo
