#pragma once

#include "platform/files/StagedInstall.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vyo {

// What RemoveLeftovers did.
struct LeftoversReport
{
    // Installations whose commit an earlier run left unfinished.
    std::vector<RecoveredInstall> recovered;
    // What was removed, and what could not be (tried again at the next
    // start).
    QStringList removed;
    QStringList notRemoved;
};

// Puts right, at the start of the launcher, what earlier runs left behind:
//   - in the game folder `gameDir` and its modification folder, an
//     interrupted installation is finished (or undone) and every staging
//     folder, commit record and temporary record is removed
//     (RecoverStagedInstalls);
//   - archives that earlier versions of the launcher downloaded into the game
//     folder under their asset's name and may have left there, partial or
//     whole: "REX.7z", "Veyra1.2_VYO.7z" and "dxvk-<version>.tar.gz" (regular
//     files only; a link is the player's);
//   - temporary files of the settings file `configFile` ("config.ini.XXXXXX",
//     six letters or digits, not all of them small letters), left by a write
//     that was cut short.
// Raises vyo::Error when an interrupted installation can be neither finished
// nor undone (see RecoverStagedInstalls).
LeftoversReport RemoveLeftovers(const QString &gameDir, const QString &configFile);

} // namespace vyo
