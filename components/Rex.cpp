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
    const QString archivePath = JoinPath(rtwDir, LastPathSegment(release.Url));

    if (!DownloadArchive(QStringLiteral("Downloading REX..."), release.Url, archivePath, release.Digest)) {
        RequestTerminate();
        return std::nullopt;
    }
    Extract7z(archivePath, ArchiveFormat::SevenZip, rtwDir);
    QFile::remove(archivePath);
    return release;
}

} // namespace vyo
