#pragma once

#include <QByteArray>
#include <QString>

namespace vyo {

// True for an archive entry that is one of DXVK's 64-bit libraries: its
// stored path contains "x64" and ends with ".dll" (both case-sensitive).
bool IsDxvkLibraryEntry(const QByteArray &path);

// Unpacks the 64-bit libraries of a DXVK release archive (a gzip-compressed
// tar file) into `rtwDir`, each under its file name alone; of two libraries
// with the same name the later one in the archive is kept.
//
// Every library is first written to a temporary file in `rtwDir`; only
// when the whole archive has been read and its gzip checks have passed is
// each one renamed over the old library. So damaged or cut-short data
// changes no library, a failed rename leaves each library either as it was
// or wholly replaced, and no temporary file stays behind. Raises vyo::Error
// on every failure. Returns the number of libraries installed.
int InstallDxvkArchive(const QString &archivePath, const QString &rtwDir);

} // namespace vyo
