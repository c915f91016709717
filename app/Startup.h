#pragma once

#include "app/InstalledVersions.h"
#include "app/PlayerChoices.h"
#include "releases/Releases.h"

#include <QString>

#include <optional>
#include <vector>

namespace vyo {

// What the start-up sequence settled, for the window to show.
struct StartupState
{
    QString configFile;                     // the settings file
    bool online = false;                    // probed once for the whole start-up
    PlayerChoices choices;                  // from the settings, game folder settled
    std::optional<ReleaseList> eduVersions; // absent offline or when the listing failed
    std::optional<ReleaseList> rexVersions;
    InstalledVersions installed; // what the launcher recorded installing
    // The start-up ended to let another launcher go on: the updated one, or
    // this one restarted as administrator. Any other end is an error.
    bool handedOver = false;
    // The start-up handed over to the launcher's update: the files beside
    // the program are the new launcher's.
    bool handedOverToUpdate = false;
};

// The start-up sequence, without a window: settings location, runtime files,
// connectivity, settings, the launcher's own update (the installed
// LauncherUpdateStage), game folder, what earlier runs left (in the game
// folder and the download folder), REX, DXVK, the base installation with
// its first EDU set, and the release lists. Every install that completes is
// recorded in the settings file (RecordInstalled). Everything the player is
// asked or told goes through Prompt(). Each stage writes its outcome to the
// log ("Stage REX: done", "Stage DXVK: failed: <message>").
//
// `state` is filled as the stages go. When the launcher must end (the player
// declined, no game folder, a component that could not be installed), the
// sequence asks the application to terminate and returns early. A failure of
// a networked stage is shown and the sequence goes on; any other error is
// raised to the caller, with `state` holding what was settled before it.
void RunStartup(StartupState &state);

// The release listings the start-up reads, in the order its stages read
// them (the launcher's own, DXVK, EDU, REX), for main() to ask for early (EarlyListings).
std::vector<ListingSource> StartupListings();

// The settings file: "config.ini" in the launcher's settings folder.
QString ConfigFilePath();

} // namespace vyo
