#pragma once

#include "components/GameFolderLayout.h"

#include <QString>

#include <cstdint>

namespace vyo {

// The option bits of the main window, in the order of its option items.
inline constexpr std::uint32_t OptionWindowed = 1u << 0;
inline constexpr std::uint32_t OptionNoMovies = 1u << 1;
inline constexpr std::uint32_t OptionShowErrors = 1u << 2;
inline constexpr std::uint32_t OptionCensored = 1u << 3;

// What the player has chosen: the one place the launcher keeps it. The
// window shows it and changes it; the settings file stores it.
struct PlayerChoices
{
    QString gameDir; // "RTW Directory"; empty while unknown
    Engine engine = Engine::Rex;
    Mode mode = Mode::VeyraOnline;
    std::uint32_t options = 0;
    // "[Linux] Runner": how the game is started on Linux (see
    // LinuxGameCommand). Set by the player in the file; never written.
    QString runner;

    GameFolderLayout layout() const { return GameFolderLayout(gameDir); }
};

// Reads the choices from the settings file at `configFile` into `choices`.
// The game folder and the options are always taken from the file (missing
// means empty or off); an engine or mode text the launcher does not know
// leaves that choice as it was. A missing file reads as empty (IniFile::Load).
void LoadPlayerChoices(const QString &configFile, PlayerChoices &choices);

// Stores the choices in the settings file, keeping everything else in it
// (the runner setting too, which only the player writes).
// Engine and mode are written as their table texts, never as a control's
// label. Raises vyo::Error when the file cannot be written.
void SavePlayerChoices(const QString &configFile, const PlayerChoices &choices);

} // namespace vyo
