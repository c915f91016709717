#include "ListingCache.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/files/SmallFile.h"
#include "platform/files/WholeFile.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vyo {

namespace {

// Listings are capped in size when they are fetched; a cached one larger
// than that is not one of ours.
constexpr qint64 CachedListingLimit = 8 * 1024 * 1024;
// GitHub's ETags are a few dozen characters.
constexpr qint64 EtagLimit = 1024;

QString CacheFolder()
{
    return JoinPath(CacheDir(VendorFolderName, ApplicationFolderName), QStringLiteral("listings"));
}

// Owner and repository names hold only letters, digits, '-', '_' and '.'.
QString CacheFile(const QString &owner, const QString &repository)
{
    return JoinPath(CacheFolder(), owner + u'_' + repository + QStringLiteral(".json"));
}

QString EtagFile(const QString &owner, const QString &repository)
{
    return JoinPath(CacheFolder(), owner + u'_' + repository + QStringLiteral(".etag"));
}

// An ETag is sent back in a request header: one line of visible characters.
bool IsSendableEtag(const QByteArray &etag)
{
    if (etag.isEmpty())
        return false;
    for (const char c : etag) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

QByteArray ReadEtag(const QString &path)
{
    try {
        const std::optional<QByteArray> text = ReadSmallFile(path, EtagLimit);
        if (!text)
            return {};
        const QByteArray etag = text->trimmed();
        if (IsSendableEtag(etag))
            return etag;
        log::Warning(QStringLiteral("Ignored %1: not an ETag").arg(QDir::toNativeSeparators(path)));
    } catch (const Error &error) {
        log::Warning(error.message());
    }
    return {};
}

} // namespace

std::optional<CachedListingFile> CachedListing(const QString &owner, const QString &repository)
{
    std::optional<QByteArray> body;
    try {
        body = ReadSmallFile(CacheFile(owner, repository), CachedListingLimit);
    } catch (const Error &error) {
        log::Warning(error.message());
    }
    if (!body)
        return std::nullopt;
    return CachedListingFile{*std::move(body), ReadEtag(EtagFile(owner, repository))};
}

std::vector<QByteArray> CachedListingBodies()
{
    std::vector<QByteArray> bodies;
    const QStringList names = QDir(CacheFolder()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        try {
            if (std::optional<QByteArray> body = ReadSmallFile(JoinPath(CacheFolder(), name), CachedListingLimit))
                bodies.push_back(*std::move(body));
        } catch (const Error &error) {
            log::Warning(error.message());
        }
    }
    return bodies;
}

void StoreListing(const QString &owner, const QString &repository, const QByteArray &body, const QByteArray &etag)
{
    const QString etagFile = EtagFile(owner, repository);
    QString error;
    if (!QDir().mkpath(CacheFolder()))
        error = QStringLiteral("the folder cannot be created");
    else if ((QFileInfo::exists(etagFile) || QFileInfo(etagFile).isSymLink()) && !QFile::remove(etagFile))
        error = QStringLiteral("the old ETag cannot be removed");
    else if (WriteWholeFile(CacheFile(owner, repository), body, &error)) {
        // Without its ETag the listing is still a fallback, only never
        // asked for conditionally.
        if (IsSendableEtag(etag) && !WriteWholeFile(etagFile, etag + '\n', &error))
            log::Warning(
                QStringLiteral("ETag of the release listing of %1/%2 not kept: %3").arg(owner, repository, error));
        return;
    }
    log::Warning(QStringLiteral("Release listing of %1/%2 not cached: %3").arg(owner, repository, error));
}

} // namespace vyo
