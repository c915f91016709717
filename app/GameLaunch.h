#pragma once

#include "app/PlayerChoices.h"
#include "components/GameFolderLayout.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vyo {

// What PLAY needs: the game folder and the player's choices.
struct GameLaunchState
{
    GameFolderLayout layout;
    Engine engine = Engine::Rex;
    Mode mode = Mode::VeyraOnline;
    std::uint32_t options = 0;
    QString runner; // Linux: the "[Linux] Runner" setting
};

// The state PLAY works from for `choices`.
GameLaunchState LaunchStateOf(const PlayerChoices &choices);

// The game's arguments: "-mod:veyra", then "-ne", "-nm" and "-show_error"
// for the windowed, no-movies and show-errors bits, in that order.
QStringList GameArguments(std::uint32_t options);

// The program PLAY starts: the selected engine's executable in the game
// folder.
QString GameExecutable(const GameLaunchState &state);

// Puts the modification's files in place for the chosen mode, engine and
// modesty option: the mode's EDU set onto the data folder (for engine BI the
// "bi" folder beside the set's "common" folder after it, so its files win),
// then the censored or default modesty variant onto the modification folder.
// A missing source copies nothing. Raises vyo::Error, and copies nothing,
// when a part of the EDU set or the modesty folder exists but is not a
// folder ("The EDU set "vyo game edu backup" is not a folder: ... The game was
// not started."); raises "Unable to copy ... The game was not started." when
// a file of an existing source cannot be copied (the others are still
// copied).
void CopyGameFiles(const GameLaunchState &state);

// PLAY: CopyGameFiles, then starts GameExecutable() in the game folder with
// GameArguments() and returns without waiting for the game. On Linux the
// program is started as LinuxGameCommand() says for the runner setting
// (Proton, wine or the program itself, with Wine told to use the DXVK
// libraries). Throws vyo::Error when the files cannot be copied (the game is
// then not started) or when the game cannot be started (the files are copied
// all the same).
void LaunchGame(const GameLaunchState &state);

} // namespace vyo
