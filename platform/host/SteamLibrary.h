#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// Where a Linux Steam installation keeps its files for the current user, in
// the order they are searched: $XDG_DATA_HOME/Steam (when set),
// ~/.local/share/Steam and ~/.steam/steam. Only folders that exist are
// listed, each once (~/.steam/steam is usually a link to one of the others).
QStringList SteamRootFolders();

// The library folders of one Steam installation, read from its
// "steamapps/libraryfolders.vdf": the installation folder itself and every
// library listed there, in file order, each once. Empty when the file is
// missing or damaged.
QStringList SteamLibraryFolders(const QString &steamRoot);

// The install folder of Steam app `appId` as text:
// "<library>/steamapps/common/<installdir>" for the first library (over all
// `steamRoots`, in order) holding "steamapps/appmanifest_<appId>.acf" with a
// non-empty "installdir". Empty text when there is no such library. The
// folder itself is not checked.
QString FindSteamAppFolder(const QString &appId, const QStringList &steamRoots);

} // namespace vyo
