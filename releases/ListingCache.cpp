#include "ListingCache.h"

#include "platform/Error.h"
#include "platform/Identity.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/Paths.h"
#include "platform/SmallFile.h"
#include "platform/WholeFile.h"

#include <QDir>

namespace vyo {

namespace {

// Listings are capped in size when they are fetched; a cached one larger
// than that is not one of ours.
constexpr qint64 CachedListingLimit = 8 * 1024 * 1024;

QString CacheFolder()
{
    return JoinPath(CacheDir(VendorFolderName, ApplicationFolderName), QStringLiteral("listings"));
}

QString CacheFile(const QString &owner, const QString &repository)
{
    // Owner and repository names hold only letters, digits, '-', '_' and '.'.
    return JoinPath(CacheFolder(), owner + u'_' + repository + QStringLiteral(".json"));
}

} // namespace

std::optional<QByteArray> CachedListing(const QString &owner, const QString &repository)
{
    try {
        return ReadSmallFile(CacheFile(owner, repository), CachedListingLimit);
    } catch (const Error &error) {
        log::Warning(error.message());
        return std::nullopt;
    }
}

void StoreListing(const QString &owner, const QString &repository, const QByteArray &body)
{
    QString error;
    if (!QDir().mkpath(CacheFolder()))
        error = QStringLiteral("the folder cannot be created");
    else if (WriteWholeFile(CacheFile(owner, repository), body, &error))
        return;
    log::Warning(QStringLiteral("Release listing of %1/%2 not cached: %3").arg(owner, repository, error));
}

} // namespace vyo
