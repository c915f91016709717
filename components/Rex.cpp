#include "Rex.h"

#include "components/GameFolderLayout.h"
#include "components/SevenZip.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "releases/VerifiedDownload.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace vyo {

bool IsRexInstalled(const QString &rtwDir)
{
    return QFileInfo(GameFolderLayout(rtwDir).rexExecutable()).isFile();
}

std::optional<ReleaseEntry> InstallRex(const QString &rtwDir, const ReleaseList *list, const QString &selectedName)
{
    std::optional<ReleaseList> ownList;
    if (!list)
        list = &ownList.emplace(GetRexVersions());
    const ReleaseEntry &release = SelectRelease(*list, selectedName);
    const std::optional<DownloadedArchive> archive =
        DownloadArchive(QStringLiteral("REX"), release.Url, release.Digest);
    if (!archive) {
        RequestTerminate();
        return std::nullopt;
    }
    Extract7z(archive->path(), ArchiveFormat::SevenZip, rtwDir);
    return release;
}

} // namespace vyo
