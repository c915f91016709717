#pragma once

#include "releases/Releases.h"

#include <QString>

#include <functional>
#include <optional>

namespace vyo {

// The entry of `list` whose Url SelectReleaseUrl(list, selectedName) picks:
// the last entry named `selectedName`, else (no match, or an empty name) the
// first. Raises vyo::Error on an empty list, as SelectReleaseUrl does.
const ReleaseEntry &SelectRelease(const ReleaseList &list, const QString &selectedName);

// Checks the file at `path` against a release asset's `digest`, "sha256:"
// and 64 hex digits (letter case ignored). `name` is how the messages call
// the file (the asset's name). Raises vyo::Error
//   "Downloaded file is damaged: checksum mismatch for <name>"
//   "Downloaded file cannot be verified: unsupported checksum "<digest>" for <name>"
//   "Unable to read "<path>": <reason>"
void VerifySha256Digest(const QString &path, const QString &digest, const QString &name);

// The folder where downloads are kept until they are installed: "downloads"
// in the launcher's cache folder.
QString DownloadFolder();

// The file in DownloadFolder() that a download of `url` is written to. Its
// name is the launcher's own, made from a digest of the address: nothing the
// server says names a file. Its partial-download record lies beside it
// (PartialRecordPathFor).
QString DownloadPathFor(const QString &url);

// For start-up: removes from DownloadFolder() what earlier runs left there
// (PrunePartialDownloads): partial data older than 30 days, for an address
// `wanted` does not want, or without a record, and every finished archive
// left behind. Returns how many files went.
int PruneDownloadFolder(const std::function<bool(const QString &url)> &wanted);

// A downloaded archive, removed from the download folder with its record
// when this goes, unless keep() was called. A process killed while it is in
// use leaves both, and the next download of the address takes the file as
// it is (DownloadFileResumable).
class DownloadedArchive
{
public:
    DownloadedArchive(QString path, QString name);
    ~DownloadedArchive();
    DownloadedArchive(DownloadedArchive &&other) noexcept;
    DownloadedArchive &operator=(DownloadedArchive &&) = delete;
    DownloadedArchive(const DownloadedArchive &) = delete;
    DownloadedArchive &operator=(const DownloadedArchive &) = delete;

    const QString &path() const { return path_; }
    // The asset's name, for messages ("REX.7z").
    const QString &name() const { return name_; }
    // Leaves the file and its record in the download folder for the next
    // try: the archive is sound, and what failed was not its fault.
    void keep() { kept_ = true; }

private:
    QString path_;
    QString name_;
    bool kept_ = false;
};

// The download step of an installer: fetches `url` through the download
// window (DownloadFileResumable) titled "Downloading <component>..." into DownloadPathFor(url), continuing the
// partial data an earlier attempt left there, and, when `digest` is given,
// verifies the whole file against it (the messages of VerifySha256Digest).
// Returns the archive, ready to unpack. On a failure it shows "Could not
// download <component>: <reason>" in a plain box, with the log's place
// (DetailsLine) like every box that tells a failure, and returns nothing; what happens next is the
// caller's failure path. A download that failed or was cancelled keeps its
// partial data and record for the next try (unless the server gave no
// validator to continue from); a file that fails verification is removed.
std::optional<DownloadedArchive> DownloadArchive(const QString &component, const QString &url,
                                                 const std::optional<QString> &digest);

} // namespace vyo
