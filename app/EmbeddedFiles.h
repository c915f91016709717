#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vyo {

// A runtime file the program carries as a Qt resource
// (":/<resourceType>/<resourceName>") and writes beside itself at start.
struct EmbeddedFile
{
    QString resourceType;
    QString resourceName;
    QString fileName;
};

// The embedded files in the order they are handled. Linux: "JosefinSans.ttf"
// and "7z.so". Windows: "JosefinSans.ttf" and "7z.dll".
const std::vector<EmbeddedFile> &EmbeddedFiles();

// Makes the runtime files ready and registers "JosefinSans.ttf" as an
// application font (a failed registration is ignored). A launcher installed
// with its Linux package uses the system's copies where they are (the font
// in PackagedFilesDir(), 7-Zip's library of p7zip-full, which Extract7z is
// then pointed at) and writes nothing. Every other file is written into
// RuntimeFilesDir() (the program folder, or the player's private folder,
// created as needed, when the program folder cannot be written or belongs
// to the package manager) unless a file of its name is already there,
// whatever that file holds; what an earlier start cut short left there
// (temporary copies "<file name>.XXXXXX", write-test files
// ".write-test-<digits>") is removed first. A resource that is missing or a
// file that cannot be written raises vyo::Error; the files handled before it
// stay. GUI thread only.
void ExtractEmbeddedFiles();

// Ends the font registration of ExtractEmbeddedFiles (for FormClose).
// Nothing happens when no font is registered.
void RemoveFontRegistration();

// Deletes the embedded files from RuntimeFilesDir() (for FormDestroy),
// each result ignored: a file in use or already gone is simply left.
void DeleteEmbeddedFiles();

// Where the rule above (an existing file is kept whatever it holds) does
// not hold: a launcher running as administrator, which must not load a
// library any program of the player could have put there, and a launcher
// started by its update, whose runtime files are still the old launcher's
// (its swap record names them, SwapRuntimeFiles). For those files an
// existing file is kept only when its bytes are the embedded file's;
// another is moved aside under a leftover name ("7z.dll.Ab12Cd", removed at
// the next start), waiting out a file in use, and this program's own is
// written, before any is loaded; each replacement is logged. The files
// whose bytes must be the program's own, by file name: every one when
// RunsElevated(), those of the swap record when StartedByUpdate(), none
// otherwise.
QStringList RuntimeFilesThatMustBeOwn();

// The same two steps for another folder than the program's (tests), with
// `mustBeOwn` (file names) as RuntimeFilesThatMustBeOwn() gives them.
void ExtractEmbeddedFiles(const QString &folder, const QStringList &mustBeOwn = {});
void DeleteEmbeddedFiles(const QString &folder);

} // namespace vyo
