#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vyo {

// The option bits of the main window.
inline constexpr std::uint32_t OptionWindowed = 1u << 0;
inline constexpr std::uint32_t OptionNoMovies = 1u << 1;
inline constexpr std::uint32_t OptionShowErrors = 1u << 2;
inline constexpr std::uint32_t OptionCensored = 1u << 3;

// What PLAY needs of the main window's state.
struct GameLaunchState
{
    int mode = 0;   // 0 Veyra Online, 1 Single Player, 2 Custom
    int engine = 0; // 0 REX, 1 Rome, 2 BI
    std::uint32_t options = 0;
    QString exePath;
    QString rtwDir;
    QString modDir;
    QString dataDir;
    QString vyoBackupDir;
    QString spBackupDir;
    QString mpBackupDir;
    QString censoredDataDir;
    QString defaultDataDir;
};

// The game's arguments: "-mod:veyra", then "-ne", "-nm" and "-show_error"
// for the windowed, no-movies and show-errors bits, in that order.
QStringList GameArguments(std::uint32_t options);

// The program PLAY starts: the selected engine's executable in the game
// folder, derived from `engine` so that it always matches the selection;
// `exePath` only when `engine` is none of the three.
QString GameExecutable(const GameLaunchState &state);

// Puts the modification's files in place for the chosen mode, engine and
// modesty option: the mode's EDU set onto `dataDir` (for engine BI the "bi"
// folder beside the set's "common" folder after it, so its files win), then
// the censored or default modesty variant onto `modDir`. A missing source
// copies nothing; a file that cannot be copied does not stop the others.
void CopyGameFiles(const GameLaunchState &state);

// PLAY: CopyGameFiles, then starts GameExecutable() in `rtwDir` with
// GameArguments() and returns without waiting for the game. Throws vyo::Error
// when the game cannot be started (the files are copied all the same).
void LaunchGame(const GameLaunchState &state);

} // namespace vyo
