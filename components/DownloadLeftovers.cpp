#include "DownloadLeftovers.h"

#include "components/VYO.Veyra.h"
#include "releases/Releases.h"
#include "releases/VerifiedDownload.h"

#include <QSet>
#include <QString>

namespace vyo {

int PruneDownloads(const QString &rtwDir)
{
    // Once the base installation is in place, its archive is of no more use
    // (a kill after the commit, before the archive went, leaves it).
    QSet<QString> wanted;
    if (!IsVeyraInstalled(rtwDir))
        wanted.insert(BaseArchiveUrl());
    for (QString &url : CachedAssetUrls())
        wanted.insert(std::move(url));
    return PruneDownloadFolder([&wanted](const QString &url) { return wanted.contains(url); });
}

} // namespace vyo
