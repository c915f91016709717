#pragma once

#include "releases/Releases.h"

#include <QString>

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
// server says names a file.
QString DownloadPathFor(const QString &url);

// A downloaded archive, removed from the download folder when this goes.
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

private:
    QString path_;
    QString name_;
};

// The download step of an installer: fetches `url` through the download
// window (DownloadFile) into a new file at DownloadPathFor(url) and, when
// `digest` is given, verifies it with VerifySha256Digest. Returns the
// archive, ready to unpack. On a failure of either step it shows the error's
// text in a plain box, removes the file and returns nothing; what happens
// next is the caller's failure path.
std::optional<DownloadedArchive> DownloadArchive(const QString &caption, const QString &url,
                                                 const std::optional<QString> &digest);

} // namespace vyo
