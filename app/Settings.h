// config.ini, the player's settings file: every section and key the
// launcher keeps is read and written here, and nowhere else.
//
//   [Main]       RTW Directory, Engine, Mode           the player's choices
//   [Options]    Windowed, No Movies, Show Errors,     (PlayerChoices)
//                Censored: "1" or "0"
//   [Linux]      Runner, set by the player, never written
//   [Installed]  REX, EDU, DXVK and "<name> Date"       (InstalledVersions)
//   [Launcher]   Declined, Notified, Highest Version    the launcher's update
//   [Network]    Proxy, Max Download Speed, Mirrors     (NetworkSettings)
//
// Each read takes the file as it is now; each change reads it, sets its
// keys and writes the whole file at once (IniFile::save: beside it, then
// renamed over it), so that a kill at any instant leaves the old file or the
// new one, and keeps what the launcher does not know byte for byte. A
// missing file reads as empty; a file that cannot be read or written raises
// vyo::Error.
#pragma once

#include "app/InstalledVersions.h"
#include "app/PlayerChoices.h"
#include "download/NetworkSettings.h"

#include <QDate>
#include <QString>

namespace vyo {

// [Main], [Options] and [Linux]: reads the choices into `choices`. The game
// folder and the options are always taken from the file (missing means
// empty or off); an engine or mode text the launcher does not know leaves
// that choice as it was.
void LoadPlayerChoices(const QString &configFile, PlayerChoices &choices);

// Stores the choices, keeping everything else in the file (the runner
// setting too, which only the player writes). Engine and mode are written as
// their table texts, never as a control's label.
void SavePlayerChoices(const QString &configFile, const PlayerChoices &choices);

// [Installed]: the record; empty texts where there is none.
InstalledVersions LoadInstalledVersions(const QString &configFile);

// Records that RecordedVersion(`version`) of `component` was installed on
// `date`.
void RecordInstalled(const QString &configFile, Component component, const QString &version,
                     const QDate &date = QDate::currentDate());

// [Launcher]: the versions the launcher's own update remembers.
enum class LauncherRecord {
    Declined, // "Declined Version": the player said No to it
    Notified, // "Notified Version": the player was told where its package is
    Highest,  // "Highest Version": the highest this launcher updated itself to
};
// "[Launcher] Highest Version", for messages about a value.
QString LauncherRecordName(LauncherRecord record);
QString ReadLauncherRecord(const QString &configFile, LauncherRecord record);
void WriteLauncherRecord(const QString &configFile, LauncherRecord record, const QString &version);

// [Network]: `base` with the player's settings over it:
//   Proxy = system | none | <address>   empty or "system": the system's proxy
//   Max Download Speed = <KiB/s>        archive downloads capped; empty or 0: none
//   Mirrors = <https address> ...       mirror base addresses, in order
// A value that does not read is logged and left out (the rest stays as in
// `base`); a missing file or section changes nothing, and a file that
// cannot be read leaves `base` with a warning in the log.
NetworkSettings ReadNetworkSettings(const QString &configFile, NetworkSettings base);

} // namespace vyo
