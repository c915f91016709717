#pragma once

#include "platform/process/ProcessLauncher.h"

#include <QString>
#include <QStringList>

namespace vyo {

// How a Windows program is started on Linux: the program to run, its
// arguments and what its environment gets on top of the launcher's.
struct GameCommand
{
    QString program;
    QStringList arguments;
    EnvironmentChanges environment;

    friend bool operator==(const GameCommand &, const GameCommand &) = default;
};

// The command that starts the Windows program `executable` of the game in
// `gameDir` (Steam app `appId`) with `arguments` on Linux. `runner` is the
// player's setting (config.ini "[Linux] Runner"); "wine" and "proton" match
// regardless of case:
//
//   (empty)    Proton when FindProton finds the game's own Steam prefix and
//              an installed Proton; otherwise the program itself, which
//              StartProcess hands to "wine" from PATH when the system cannot
//              run it.
//   wine       "wine" from PATH: wine <executable> <arguments>.
//   proton     Proton as FindProton finds it, the prefix need not exist yet
//              (Proton makes it).
//   <path>     that program (a leading "~/" is the home folder; a name
//              without a folder is looked up on PATH). One whose file name
//              is "proton" is used as Proton with the Steam setup
//              FindProton finds; any other runs like wine, the executable
//              as its first argument.
//
// Proton runs as: <proton> run <executable> <arguments>, with
// STEAM_COMPAT_DATA_PATH, STEAM_COMPAT_CLIENT_INSTALL_PATH, SteamAppId and
// SteamGameId set (replacing the player's own).
//
// Every command sets WINEDLLOVERRIDES to DxvkDllOverrides() of the
// launcher's own value, so that Wine and Proton use the DXVK libraries in
// the game folder.
//
// Raises vyo::Error when a forced runner cannot be found or Proton cannot
// be set up; the text names the setting and the reason. Nothing is started.
GameCommand LinuxGameCommand(const QString &executable, const QStringList &arguments, const QString &gameDir,
                             const QString &runner, const QString &appId, const QStringList &steamRoots);

} // namespace vyo
