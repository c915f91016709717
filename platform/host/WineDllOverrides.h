#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// The Direct3D libraries DXVK replaces, as Wine names them: "d3d9", "d3d11",
// "dxgi", "d3d10core".
QStringList DxvkLibraryNames();

// The value of WINEDLLOVERRIDES to start the game with, given the player's
// own value `current` (empty when unset).
//
// Wine loads its built-in Direct3D libraries unless told otherwise, so the
// DXVK libraries in the game folder would never be used. The value returned
// keeps the player's entries as they are and adds
// "d3d9,d3d11,dxgi,d3d10core=n,b" (native first, then built-in) for the
// libraries the player does not name. A library the player names in an entry
// of their own ("d3d11=b", "d3d9.dll=n" or "dxgi=" with any mode, or even
// none) keeps the player's setting: it is a deliberate choice, such as
// trying Wine's own libraries. Names match regardless of case, with or
// without ".dll" and any folder in front. When the player names all four,
// nothing is added.
//
// Entries are separated by ";", each "name[,name...]=mode"; empty entries of
// the player's value are dropped.
QString DxvkDllOverrides(const QString &current);

} // namespace vyo
