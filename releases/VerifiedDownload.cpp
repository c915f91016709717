#include "VerifiedDownload.h"

#include "download/HttpDownloader.h"
#include "download/Mirrors.h"
#include "download/PartialDownload.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/UserPrompt.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace vyo {

namespace {

// The 32 bytes of a "sha256:<64 hex digits>" digest; nothing for any other form.
std::optional<QByteArray> Sha256Of(const QString &digest)
{
    static const QString prefix = QStringLiteral("sha256:");
    if (!digest.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QString hex = digest.mid(prefix.size());
    if (hex.size() != 64)
        return std::nullopt;
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex.toLatin1());
}

// Raises the verifier's errors unless `sha256` is the hash `digest` names.
void CheckSha256(const QByteArray &sha256, const QString &digest, const QString &name)
{
    const std::optional<QByteArray> expected = Sha256Of(digest);
    if (!expected)
        throw Error(
            QStringLiteral("Downloaded file cannot be verified: unsupported checksum \"%1\" for %2").arg(digest, name));
    if (sha256 != *expected)
        throw Error(QStringLiteral("Downloaded file is damaged: checksum mismatch for %1").arg(name));
}

} // namespace

const ReleaseEntry &SelectRelease(const ReleaseList &list, const QString &selectedName)
{
    const QString url = SelectReleaseUrl(list, selectedName);
    if (!selectedName.isEmpty()) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->Name == selectedName && it->Url == url)
                return *it;
        }
    }
    return list.front();
}

void VerifySha256Digest(const QString &path, const QString &digest, const QString &name)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (Sha256Of(digest) && (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)))
        throw UnreadableFile(file);
    CheckSha256(hash.result(), digest, name);
}

QString DownloadFolder()
{
    return JoinPath(CacheDir(VendorFolderName, ApplicationFolderName), QStringLiteral("downloads"));
}

int PruneDownloadFolder(const std::function<bool(const QString &url)> &wanted)
{
    return PrunePartialDownloads(DownloadFolder(), wanted);
}

QString DownloadPathFor(const QString &url)
{
    const QByteArray key = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return JoinPath(DownloadFolder(), QString::fromLatin1(key) + QStringLiteral(".download"));
}

DownloadedArchive::DownloadedArchive(QString path, QString name)
    : path_(std::move(path))
    , name_(std::move(name))
{
}

DownloadedArchive::DownloadedArchive(DownloadedArchive &&other) noexcept
    : path_(std::exchange(other.path_, QString()))
    , name_(std::move(other.name_))
    , kept_(other.kept_)
{
}

DownloadedArchive::~DownloadedArchive()
{
    if (path_.isEmpty() || kept_)
        return;
    // A kill between the two leaves a file that the next start prunes.
    const QString record = PartialRecordPathFor(path_);
    if (QFileInfo::exists(record) && !QFile::remove(record))
        log::Warning(QStringLiteral("Could not remove %1").arg(QDir::toNativeSeparators(record)));
    if (QFileInfo::exists(path_) && !QFile::remove(path_))
        log::Warning(QStringLiteral("Could not remove %1").arg(QDir::toNativeSeparators(path_)));
}

namespace {

// Whether a failure is the player's or this computer's: no other source
// would do better.
bool FailureIsLocal(const QString &failure)
{
    return failure == QStringLiteral("Download terminated by user") ||
           failure.startsWith(QStringLiteral("Unable to ")) ||
           failure.startsWith(QStringLiteral("Not enough free space")) ||
           failure.startsWith(QStringLiteral("Downloaded file cannot be verified"));
}

// The download and the check from one source; raises what failed.
DownloadedArchive DownloadFrom(const QString &component, const DownloadSource &source, const QString &name,
                               const std::optional<QString> &digest)
{
    const QString path = DownloadPathFor(source.url);
    try {
        if (!QDir().mkpath(DownloadFolder()))
            throw Error(
                QStringLiteral("Unable to create folder \"%1\"").arg(QDir::toNativeSeparators(DownloadFolder())));
        // The digest is computed while the bytes arrive (after the bytes of
        // a continued partial file), not by reading the file again.
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        DownloadFileResumable(QStringLiteral("Downloading %1...").arg(component), source.url, path,
                              digest ? &sha256 : nullptr);
        // From here the file is whole, and removed when `archive` goes: also
        // when it fails verification, so the next try starts clean.
        DownloadedArchive archive(path, name);
        if (digest)
            CheckSha256(sha256.result(), *digest, name);
        return archive;
    } catch (const Error &) {
        // An interrupted download keeps its partial data for the next try
        // when it has a record to continue from; anything else is of no use.
        if (!QFileInfo::exists(PartialRecordPathFor(path)))
            QFile::remove(path);
        throw;
    }
}

} // namespace

std::optional<DownloadedArchive> DownloadArchive(const QString &component, const QString &url,
                                                 const std::optional<QString> &digest)
{
    const QString name = LastPathSegment(url);
    // The primary source first, then each mirror, each after the one
    // before failed after its own retries.
    SourceFailures failures;
    for (const DownloadSource &source : SourcesFor(url, MirrorPathOf(url))) {
        try {
            DownloadedArchive archive = DownloadFrom(component, source, name, digest);
            log::Info(QStringLiteral("%1 served by %2").arg(name, source.name));
            return archive;
        } catch (const Error &failure) {
            if (FailureIsLocal(failure.message())) {
                failures = {};
                failures.add(source, failure.message());
                break;
            }
            if (source.mirror && IsNoCopy(failure.message())) {
                log::Info(QStringLiteral("%1 has no copy of %2").arg(source.name, name));
                continue;
            }
            log::Warning(QStringLiteral("%1 from %2 failed: %3").arg(name, source.name, failure.message()));
            NoteSourceFailed(source);
            failures.add(source, failure.message());
        }
    }
    // Like every box that tells a failure, it says where the log is.
    Prompt().showMessage(QStringLiteral("Could not download %1: %2").arg(component, failures.text(name)) +
                         DetailsLine());
    return std::nullopt;
}

} // namespace vyo
