#include "ListingCache.h"

#include "download/Endpoints.h"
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

// The API base address the listing came from, on one line.
QString BaseFile(const QString &owner, const QString &repository)
{
    return JoinPath(CacheFolder(), owner + u'_' + repository + QStringLiteral(".base"));
}

constexpr qint64 BaseLimit = 4096;

bool RemoveIfThere(const QString &path)
{
    return !(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) || QFile::remove(path);
}

// Whether the cached listing of {owner}/{repository} came from the API base
// address in use: a listing of another server (a mirror, a test server,
// GitHub itself) never stands in for this one's. A cache kept before the
// address was recorded counts as missing.
bool FromThisBase(const QString &owner, const QString &repository)
{
    std::optional<QByteArray> base;
    try {
        base = ReadSmallFile(BaseFile(owner, repository), BaseLimit);
    } catch (const Error &error) {
        log::Warning(error.message());
        return false;
    }
    if (base && QString::fromUtf8(base->trimmed()) == endpoints::ApiBase())
        return true;
    log::Info(QStringLiteral("Cached listing of %1/%2 not used: it is not from %3")
                  .arg(owner, repository, endpoints::ApiBase()));
    return false;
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
    if (!body || !FromThisBase(owner, repository))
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
    const QString baseFile = BaseFile(owner, repository);
    QString error;
    // The ETag and the address go first and come back last: a store cut
    // short leaves a body that is no cached listing, or one without an ETag.
    if (!QDir().mkpath(CacheFolder()))
        error = QStringLiteral("the folder cannot be created");
    else if (!RemoveIfThere(etagFile))
        error = QStringLiteral("the old ETag cannot be removed");
    else if (!RemoveIfThere(baseFile))
        error = QStringLiteral("the old address cannot be removed");
    else if (WriteWholeFile(CacheFile(owner, repository), body, &error) &&
             WriteWholeFile(baseFile, endpoints::ApiBase().toUtf8() + '\n', &error)) {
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
