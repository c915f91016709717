#include "DownloadLeftovers.h"

#include "components/VYO.Veyra.h"
#include "releases/Releases.h"
#include "releases/VerifiedDownload.h"

#include <QSet>
#include <QString>

namespace vyo {

int PruneDownloads()
{
    QSet<QString> wanted{BaseArchiveUrl()};
    for (QString &url : CachedAssetUrls())
        wanted.insert(std::move(url));
    return PruneDownloadFolder([&wanted](const QString &url) { return wanted.contains(url); });
}

} // namespace vyo
