#include "VYO.Veyra.h"

#include "components/GameFolderLayout.h"
#include "components/SevenZip.h"
#include "components/StagedInstall.h"
#include "download/Endpoints.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "releases/VerifiedDownload.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace vyo {

namespace {

const QString BaseArchivePath = QStringLiteral("/veyra/Veyra1.2_VYO.7z");

} // namespace

TVeyraThread::TVeyraThread(const QString &archivePath, const QString &targetFolder)
    : ArchivePath(archivePath)
    , TargetFolder(targetFolder)
{
    start();
}

TVeyraThread::~TVeyraThread()
{
    wait();
}

void TVeyraThread::run()
{
    try {
        Extract7z(ArchivePath, ArchiveFormat::SevenZip, TargetFolder);
        QFile::remove(ArchivePath);
    } catch (const Error &failure) {
        errorMessage_ = failure.message();
    } catch (const std::exception &failure) {
        errorMessage_ = QString::fromLocal8Bit(failure.what());
    }
}

bool IsVeyraInstalled(const QString &rtwDir)
{
    return QFileInfo(GameFolderLayout(rtwDir).modDir()).isDir();
}

void InstallVeyra(const QString &rtwDir)
{
    const QString url = endpoints::FileServer() + BaseArchivePath;
    const QString archivePath = JoinPath(rtwDir, LastPathSegment(url));
    // The base archive has no listing and so no digest: TLS alone vouches for it.
    if (!DownloadArchive(QStringLiteral("Downloading Veyra..."), url, archivePath, std::nullopt)) {
        RequestTerminate();
        return;
    }

    QString failure;
    std::optional<StagingFolder> staging;
    try {
        staging.emplace(rtwDir);
        {
            TVeyraThread worker(archivePath, staging->contentPath());
            Prompt().showMessage(QStringLiteral("Unpacking the Veyra installation may take a few minutes.\r\n"
                                                "The launcher will open once installation is complete.\r\n"
                                                "Press OK to continue."));
            worker.wait();
            failure = worker.errorMessage();
        }
        // "veyra" goes last: its presence is what tells a later start that
        // the base installation is complete.
        if (failure.isEmpty())
            staging->commit({{}, GameFolderLayout::ModFolderName()});
    } catch (const Error &error) {
        failure = error.message();
    }
    if (failure.isEmpty())
        return;

    Prompt().showError(failure);
    staging.reset();
    if (QFileInfo::exists(archivePath))
        QFile::remove(archivePath);
    RequestTerminate();
}

std::optional<ReleaseEntry> InstallEdu(const QString &modDir, const ReleaseList *list, const QString &selectedName)
{
    std::optional<ReleaseList> ownList;
    if (!list)
        list = &ownList.emplace(GetEduVersions());
    const ReleaseEntry &release = SelectRelease(*list, selectedName);
    const QString archivePath = JoinPath(modDir, LastPathSegment(release.Url));

    if (!DownloadArchive(QStringLiteral("Downloading EDU..."), release.Url, archivePath, release.Digest))
        return std::nullopt;

    // The installed set is touched only once the new one has unpacked whole.
    StagingFolder staging(modDir);
    Extract7z(archivePath, ArchiveFormat::Zip, staging.contentPath());
    staging.commit({{GameFolderLayout::OnlineEduBackupName()}, {}});
    QFile::remove(archivePath);
    return release;
}

} // namespace vyo
