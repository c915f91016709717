#include "VerifiedDownload.h"

#include "download/HttpDownloader.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/Paths.h"
#include "platform/UserPrompt.h"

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
    const std::optional<QByteArray> expected = Sha256Of(digest);
    if (!expected)
        throw Error(
            QStringLiteral("Downloaded file cannot be verified: unsupported checksum \"%1\" for %2").arg(digest, name));
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw Error(
            QStringLiteral("Unable to read \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    if (hash.result() != *expected)
        throw Error(QStringLiteral("Downloaded file is damaged: checksum mismatch for %1").arg(name));
}

QString DownloadFolder()
{
    return JoinPath(CacheDir(QString::fromUtf16(LauncherVendor), QString::fromUtf16(LauncherName)),
                    QStringLiteral("downloads"));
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
{
}

DownloadedArchive::~DownloadedArchive()
{
    // An unpacker may have removed it already.
    if (!path_.isEmpty())
        QFile::remove(path_);
}

std::optional<DownloadedArchive> DownloadArchive(const QString &caption, const QString &url,
                                                 const std::optional<QString> &digest)
{
    const QString name = LastPathSegment(url);
    try {
        if (!QDir().mkpath(DownloadFolder()))
            throw Error(
                QStringLiteral("Unable to create folder \"%1\"").arg(QDir::toNativeSeparators(DownloadFolder())));
        DownloadedArchive archive(DownloadPathFor(url), name);
        // A file left by an earlier attempt, or anything else of that name,
        // is never written through: the download creates a new file.
        QFile::remove(archive.path());
        DownloadFile(caption, url, archive.path());
        if (digest)
            VerifySha256Digest(archive.path(), *digest, name);
        return archive;
    } catch (const Error &failure) {
        Prompt().showMessage(failure.message());
        return std::nullopt;
    }
}

} // namespace vyo
