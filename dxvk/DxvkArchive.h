#pragma once

#include "platform/files/StagedInstall.h"

#include <QByteArray>
#include <QString>

namespace vyo {

// True for an archive entry that is one of DXVK's own 64-bit libraries: its
// stored path contains "x64" and its file name is "d3d8.dll", "d3d9.dll",
// "d3d10core.dll", "d3d11.dll" or "dxgi.dll" (all case-sensitive).
bool IsDxvkLibraryEntry(const QByteArray &path);

// Unpacks the 64-bit libraries of a DXVK release archive (a gzip-compressed
// tar file) into `rtwDir`, each under its file name alone; of two libraries
// with the same name the later one in the archive is kept. Messages name the
// archive `archiveName` (empty: the file's own name).
//
// The libraries are replaced as one set: each is written, closed and checked
// in a staging folder in `rtwDir` (StagingFolder), and only when the whole
// archive has been read and its gzip checks have passed are they committed,
// "d3d9.dll" (where the installed version is read) last. So damaged or
// cut-short data changes no library, a failed move puts every library back,
// and a process killed in the middle leaves a record that the next start
// (RecoverStagedInstalls) finishes. Before anything is written, the
// archive's unpacked size (from the gzip trailer) is weighed against the free
// space (RequireFreeSpace). An archive that holds no such library is refused
// ("<archive> lacks DXVK's 64-bit libraries ...") and changes nothing, and
// so is one that holds a link, hard or symbolic, anywhere ("<archive> holds a
// link ...").
// Raises vyo::Error on every failure. Returns the
// number of libraries installed. `stepHook` is the commit's test seam.
int InstallDxvkArchive(const QString &archivePath, const QString &rtwDir, const QString &archiveName = QString(),
                       const StagingFolder::StepHook &stepHook = {});

} // namespace vyo
