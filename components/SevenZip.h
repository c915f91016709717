#pragma once

#include <QString>

#include <cstdint>

namespace vyo {

// The archive formats the launcher unpacks through 7-Zip's library.
enum class ArchiveFormat {
    SevenZip, // 7-Zip class {23170F69-40C1-278A-1000-000110070000}
    Zip,      // 7-Zip class {23170F69-40C1-278A-1000-000110010000}
};

// What an unpack tells while it runs. Called on the thread that unpacks.
class UnpackObserver
{
public:
    virtual ~UnpackObserver() = default;
    // The bytes the whole unpack will write, once it is known (before the
    // first file); 0 when the library does not say.
    virtual void unpackTotal(std::uint64_t bytes) = 0;
    // Bytes written so far, as the library counts them.
    virtual void unpackCompleted(std::uint64_t bytes) = 0;
    // The file being written now: its path in the archive.
    virtual void unpackFile(const QString &path) = 0;
};

struct ExtractOptions
{
    // How messages name the archive: the name the player knows it by
    // ("REX.7z"). Empty: the archive file's own name.
    QString archiveName;
    // The archive library to load. Empty: SevenZipLibraryPath().
    QString libraryPath;
    // Told how the unpack goes; may be null.
    UnpackObserver *observer = nullptr;
    // When not null, set to true when the unpack failed for the target's
    // sake (too little free space, a file or folder that could not be
    // created or written), not the archive's: the archive may be sound.
    bool *failedInTarget = nullptr;
};

// Unpacks every item of the archive at `archivePath` into `targetFolder`
// with 7-Zip's archive library, loaded by its full path.
//
// Missing folders on the way to a file are created and existing files are
// replaced. Folder items give no output, so an empty folder in the archive is
// not created. An item whose path is absolute or climbs out of
// `targetFolder` through ".." is skipped: nothing is written for it (its data
// is still checked).
//
// Before anything is written, the archive's total unpacked size is checked
// against the free space of the target's file system
// (RequireFreeSpace). Every item's result and the archive's error flags,
// after opening and after unpacking, are checked: the first failure ends the
// unpack.
//
// Raises vyo::Error, <name> being options.archiveName:
//   "Error loading library <path>"        the library cannot be loaded;
//   "<path> is not a 7z library"          it lacks the export CreateObject;
//   "<path> is not a Format library"      it lacks GetHandlerProperty;
//   "<name> holds a link ("<item>"); archives with links are not installed."
//                                         an item is a symbolic or hard link
//                                         (checked before anything is written);
//   "<name> is not a 7z archive" (or "... a Zip archive")
//                                         the file is not of that format;
//   "<name> is damaged (<what>). Please try again."
//                                         a CRC, data, unsupported-method,
//                                         headers or unexpected-end error,
//                                         <what> naming it and the item
//                                         ("CRC error in REX.exe");
//   "Not enough free space on ..."        see RequireFreeSpace;
//   a text naming the file                the archive cannot be read, or a
//                                         file or folder of the target
//                                         cannot be created, written or
//                                         closed;
//   the text of the result code           any other failure of the library.
// Files written before an error stay. Thread-safe: each call loads and
// releases its own library handle, handler and files.
void Extract7z(const QString &archivePath, ArchiveFormat format, const QString &targetFolder,
               const ExtractOptions &options = {});

// File name of the archive library beside the program: "7z.dll" on Windows,
// "7z.so" elsewhere.
QString SevenZipLibraryName();

// The library Extract7z loads: RuntimeFilesDir() (where the launcher writes
// its runtime files) joined with SevenZipLibraryName(), unless
// SetSevenZipLibraryPath() chose another file.
QString SevenZipLibraryPath();

// Makes Extract7z without a libraryPath load `path` instead of the library
// in RuntimeFilesDir(): the system's own copy for a launcher installed with
// its Linux package (EmbeddedFiles.h), another library in tests. An empty
// path restores the default.
void SetSevenZipLibraryPath(const QString &path);

} // namespace vyo
