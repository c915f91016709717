#pragma once

#include "platform/process/Elevation.h"

#include <QString>

#include <functional>
#include <optional>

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

// The box shown when the launcher cannot write to the game folder: the folder
// and the system's reason; with `offerRestart` the restart as administrator
// is offered beside another folder.
QString GameFolderNotWritableText(const QString &folder, const QString &reason, bool offerRestart);
inline constexpr auto RestartAsAdministratorButton = u"Restart as administrator";
inline constexpr auto ChooseAnotherFolderButton = u"Choose another folder";

// What the writability check of the game folder needs from outside.
struct GameFolderWriteCheck
{
    // Nothing when files can be made in the folder, else the reason.
    std::function<std::optional<QString>(const QString &folder)> writeProblem;
    // Whether the restart as administrator is offered (Windows, not elevated).
    bool canRestartAsAdministrator = false;
    // Starts the launcher again with administrator rights; raises vyo::Error
    // when Windows cannot.
    std::function<RestartOutcome()> restartAsAdministrator;
};

enum class GameFolderWriteOutcome {
    Writable,                  // `rtwDir` (perhaps picked anew) can be written
    KeptNotWritable,           // the player cancelled; `rtwDir` is unchanged
    RestartingAsAdministrator, // the elevated launcher is starting; this one ends
};

// Checks, after SettleGameFolder, that files can be made in `rtwDir`. When
// they cannot, one box names the folder and the reason and offers a restart
// as administrator (when `check` allows it) or another folder. A folder the
// player picks must hold "RomeTW.exe"; it becomes `rtwDir`, is saved, and is
// checked in turn. A folder without it, a cancelled chooser, Windows' consent
// prompt refused or a restart that failed (its error shown) bring the box
// back. Cancel leaves everything as it was.
GameFolderWriteOutcome CheckGameFolderWritable(QString &rtwDir, const std::function<void()> &saveConfig,
                                               const GameFolderWriteCheck &check);

} // namespace vyo
