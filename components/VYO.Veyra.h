#pragma once

#include "components/UnpackWindow.h"
#include "releases/Releases.h"

#include <QString>
#include <QThread>

#include <optional>

namespace vyo {

// True exactly when `rtwDir` joined with "veyra" is an existing folder
// (links followed), whatever it holds; a file of that name does not count.
bool IsVeyraInstalled(const QString &rtwDir);

// True exactly when the modification folder `modDir` holds the EDU set
// "vyo game edu backup" as a folder (links followed).
bool IsEduInstalled(const QString &modDir);

// The address of the base archive: the file server's "/veyra/Veyra1.2_VYO.7z".
QString BaseArchiveUrl();

// Installs the modification's base installation into the game folder
// `rtwDir`: downloads the base archive (the file server's
// "/veyra/Veyra1.2_VYO.7z", window "Downloading Veyra...") with
// DownloadArchive (into the launcher's download folder), unpacks it on a
// TVeyraThread into a staging folder inside the game folder while the plain
// box "Unpacking the Veyra installation may take a few minutes. ..." is open;
// after OK, an unpack still going shows its progress in the unpack window
// ("Unpacking Veyra...") until it ends. Then what the archive held is
// committed into the game folder (StagingFolder::commit), "veyra" last.
// Returns when that is done.
//
// A failed download shows its text in a plain box, asks the application to
// terminate and returns (partial data is kept to be continued). A failed
// unpacking or move shows the error's text in an error box, leaves the game
// folder as it was (no "veyra" appears, so the next start installs again),
// asks the application to terminate and returns. The complete archive stays
// in the download folder until the commit is done, so the next start
// unpacks it again without downloading it (a kill, a full disk); only an
// archive the unpack found damaged or foreign goes, and names itself
// ("Veyra1.2_VYO.7z is damaged (...). Please try again.").
void InstallVeyra(const QString &rtwDir);

// Installs an EDU release into the modification folder `modDir` (the game
// folder joined with "veyra").
//
// Without a `list` it builds one with GetEduVersions() for this call only;
// a given list stays the caller's. The release is the one SelectReleaseUrl
// picks for `selectedName`. Its asset is downloaded through the window
// "Downloading EDU..." with DownloadArchive, checked against the entry's SHA-256 digest when the listing gave one, and
// unpacked as Zip into a staging folder inside `modDir` (RunUnpack, window
// "Unpacking EDU..." when it takes more than a second). Only then is the old
// "vyo game edu backup" replaced as a whole by what the archive held (other
// entries are merged, files of the same name replaced). The archive is
// removed on every path.
//
// Returns the release it installed. A failed download or checksum shows the
// failure's text in a plain box and returns nothing; nothing else changes and
// the launcher keeps running. Raises vyo::Error for an empty list or a failed
// listing (before anything is downloaded), for an archive without the folder
// "vyo game edu backup" ("<archive> lacks the folder ..."), and for a failed
// unpacking or move, all of which leave the installed set as it was.
std::optional<ReleaseEntry> InstallEdu(const QString &modDir, const ReleaseList *list, const QString &selectedName);

// The worker that unpacks the base archive: unpacks the whole of
// ArchivePath as 7z into TargetFolder; the archive stays, for its owner to
// remove once the unpacked files are committed. Messages
// name the archive `archiveName` (empty: the file's own name); `progress`,
// when given, is told how the unpack goes and finished at the end. It starts
// on construction; destroying it waits for it to end. It never looks at a
// stop request and touches no window; a failure ends the body and is kept
// in errorMessage().
class TVeyraThread final : public QThread
{
public:
    TVeyraThread(const QString &archivePath, const QString &targetFolder, const QString &archiveName = QString(),
                 UnpackProgress *progress = nullptr);
    ~TVeyraThread() override;
    TVeyraThread(const TVeyraThread &) = delete;
    TVeyraThread &operator=(const TVeyraThread &) = delete;

    const QString ArchivePath;
    const QString TargetFolder;

    // The text of the error that ended the body; empty after a success.
    // Read it only after the worker has ended.
    const QString &errorMessage() const { return errorMessage_; }
    // Whether that error was the target's (too little space, a file that
    // could not be written), not the archive's.
    bool failedInTarget() const { return failedInTarget_; }

protected:
    void run() override;

private:
    const QString archiveName_;
    UnpackProgress *const progress_;
    QString errorMessage_;
    bool failedInTarget_ = false;
};

} // namespace vyo
