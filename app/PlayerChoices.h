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
// window shows it and changes it; the settings file stores it
// (LoadPlayerChoices and SavePlayerChoices in app/Settings.h).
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

} // namespace vyo
