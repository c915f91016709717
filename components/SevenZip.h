#pragma once

#include <QString>

namespace vyo {

// The archive formats the launcher unpacks through 7-Zip's library.
enum class ArchiveFormat {
    SevenZip, // 7-Zip class {23170F69-40C1-278A-1000-000110070000}
    Zip,      // 7-Zip class {23170F69-40C1-278A-1000-000110010000}
};

// Unpacks every item of the archive at `archivePath` into `targetFolder`
// with 7-Zip's archive library, loaded by its full path (SevenZipLibraryPath()).
//
// Missing folders on the way to a file are created and existing files are
// replaced. Folder items give no output, so an empty folder in the archive is
// not created. An item whose path is absolute or climbs out of
// `targetFolder` through ".." is skipped: nothing is written for it.
// Item results (such as a CRC mismatch) are not examined.
//
// Raises vyo::Error:
//   "Error loading library <path>"        the library cannot be loaded;
//   "<path> is not a 7z library"          it lacks the export CreateObject;
//   "<path> is not a Format library"      it lacks GetHandlerProperty;
//   the text of the result code           creating the handler, Open or
//                                         Extract gives anything but S_OK
//                                         ("Incorrect function." for S_FALSE,
//                                         which Open answers for a file that
//                                         is not in the chosen format);
//   a text naming the file                a file or folder of the target
//                                         cannot be created or written.
// Files written before an error stay. Thread-safe: each call loads and
// releases its own library handle, handler and files.
void Extract7z(const QString &archivePath, ArchiveFormat format, const QString &targetFolder);

// The same with the library at `libraryPath` instead of SevenZipLibraryPath().
void Extract7z(const QString &archivePath, ArchiveFormat format, const QString &targetFolder,
               const QString &libraryPath);

// File name of the archive library beside the program: "7z.dll" on Windows,
// "7z.so" elsewhere.
QString SevenZipLibraryName();

// The library Extract7z loads: RuntimeFilesDir() (where the launcher writes
// its runtime files) joined with SevenZipLibraryName(), unless
// SetSevenZipLibraryPath() chose another file.
QString SevenZipLibraryPath();

// Test seam: makes the three-argument Extract7z load `path` instead of the
// library beside the program; an empty path restores the default.
void SetSevenZipLibraryPath(const QString &path);

} // namespace vyo
