#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vyo {

// What starting a game through Steam's Proton takes.
struct ProtonSetup
{
    QString proton;          // the "proton" program of the chosen Proton
    QString compatDataPath;  // "<library>/steamapps/compatdata/<app>": STEAM_COMPAT_DATA_PATH
    QString steamClientPath; // the Steam installation: STEAM_COMPAT_CLIENT_INSTALL_PATH
};

// The Steam library that holds `gameDir` as "<library>/steamapps/common/<game>"
// (links followed), or empty text when the folder is not inside a library.
QString SteamLibraryHolding(const QString &gameDir);

// The compatibility tool Steam is set to use for `appId`: the "name" under
// "CompatToolMapping"/<appId> in "<steamRoot>/config/config.vdf" (for
// example "proton_9" or "GE-Proton9-1"). Empty when there is none.
QString CompatToolName(const QString &steamRoot, const QString &appId);

// Every installed Proton of `libraries`: "steamapps/common/Proton*/proton",
// files only, each once.
QStringList InstalledProtons(const QStringList &libraries);

// The Proton to use among `protons` (paths of "proton" files) and, for a
// tool Steam names, `customTools` (the same from Steam's
// "compatibilitytools.d"):
// - the one whose folder `toolName` names. Steam's internal names are
//   matched to folder names by their letters and digits after "Proton",
//   with a version ending ".0" taken without it: "proton_9" is
//   "Proton 9.0", "proton_63" is "Proton 6.3", "proton_experimental" is
//   "Proton - Experimental"; a custom tool is named by its folder;
// - otherwise the newest of `protons`: the highest version in the folder
//   name, folders without a version ("Proton - Experimental",
//   "Proton Hotfix") only when no numbered one is installed.
// Empty text when `protons` is empty and no custom tool is named.
QString ChooseProton(const QStringList &protons, const QStringList &customTools, const QString &toolName);

// What the player forced through the runner setting.
struct ProtonRequest
{
    bool prefixOptional = false; // the prefix need not exist yet (Proton makes it)
    QString proton;              // this "proton" program rather than one found
};

// Where Proton comes from for the game in `gameDir` (Steam app `appId`), or
// the reason there is none:
// - the game folder must be inside a Steam library, and unless the request
//   makes it optional, "<library>/steamapps/compatdata/<appId>/pfx" (the
//   player's own prefix, made by Steam the first time the game ran) must
//   exist;
// - the Steam installation is the first of `steamRoots` that lists that
//   library, else the first of them;
// - the Proton is the requested one, else ChooseProton over every library of
//   every Steam root (and the game's library), with the tool that
//   installation's config.vdf maps the app to.
struct ProtonSearch
{
    std::optional<ProtonSetup> setup;
    QString whyNot; // a sentence ending in a full stop, when there is no setup
};
ProtonSearch FindProton(const QString &gameDir, const QString &appId, const QStringList &steamRoots,
                        const ProtonRequest &request = {});

} // namespace vyo
