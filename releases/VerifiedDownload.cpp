#include "VerifiedDownload.h"

#include "download/HttpDownloader.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/UserPrompt.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void VerifySha256Digest(const QString &path, const QString &digest)
{
    const QString name = LastPathSegment(path);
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

bool DownloadArchive(const QString &caption, const QString &url, const QString &archivePath,
                     const std::optional<QString> &digest)
{
    try {
        DownloadFile(caption, url, archivePath);
        if (digest)
            VerifySha256Digest(archivePath, *digest);
        return true;
    } catch (const Error &failure) {
        Prompt().showMessage(failure.message());
        if (QFileInfo::exists(archivePath))
            QFile::remove(archivePath);
        return false;
    }
}

} // namespace vyo
