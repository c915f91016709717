#include "Rex.h"

#include "components/GameFolderLayout.h"
#include "components/SevenZip.h"
#include "components/UnpackWindow.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "platform/files/StagedInstall.h"
#include "releases/VerifiedDownload.h"

#include <QDir>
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
    // The commit replaces an entry of another kind whole: a folder in REX.exe's
    // place is the player's, and would go with everything in it.
    const QFileInfo executable(GameFolderLayout(rtwDir).rexExecutable());
    if (executable.exists() && !executable.isFile())
        throw Error(QStringLiteral("REX.exe is not a file: \"%1\". REX was not installed; nothing was changed.")
                        .arg(QDir::toNativeSeparators(executable.filePath())));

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

    // Unpacked whole into staging first; REX.exe, the mark of an installed
    // REX, moves last.
    StagingFolder staging(rtwDir);
    RunUnpack(QStringLiteral("Unpacking REX..."), 1000, [&](UnpackObserver &observer) {
        ExtractOptions options;
        options.archiveName = archive->name();
        options.observer = &observer;
        Extract7z(archive->path(), ArchiveFormat::SevenZip, staging.contentPath(), options);
    });
    staging.commit({{}, GameFolderLayout::ExecutableName(Engine::Rex), QStringLiteral("REX ") + release.Name});
    log::Info(QStringLiteral("Installed REX %1 from %2").arg(release.Name, RedactUrl(release.Url)));
    return release;
}

} // namespace vyo
