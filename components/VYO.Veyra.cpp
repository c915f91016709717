#include "VYO.Veyra.h"

#include "components/GameFolderLayout.h"
#include "components/SevenZip.h"
#include "components/UnpackWindow.h"
#include "download/Endpoints.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/files/StagedInstall.h"
#include "releases/VerifiedDownload.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace vyo {

namespace {

const QString BaseVersion = QStringLiteral("1.2");
const QString BaseArchivePath = QStringLiteral("/veyra/Veyra%1_VYO.7z").arg(BaseVersion);

} // namespace

TVeyraThread::TVeyraThread(const QString &archivePath, const QString &targetFolder, const QString &archiveName,
                           UnpackProgress *progress)
    : ArchivePath(archivePath)
    , TargetFolder(targetFolder)
    , archiveName_(archiveName)
    , progress_(progress)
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
        ExtractOptions options;
        options.archiveName = archiveName_;
        options.observer = progress_;
        options.failedInTarget = &failedInTarget_;
        Extract7z(ArchivePath, ArchiveFormat::SevenZip, TargetFolder, options);
    } catch (const Error &failure) {
        errorMessage_ = failure.message();
    } catch (const std::exception &failure) {
        errorMessage_ = QString::fromLocal8Bit(failure.what());
    }
    if (progress_)
        progress_->finish();
}

QString BaseArchiveUrl()
{
    return endpoints::FileServer() + BaseArchivePath;
}

bool IsVeyraInstalled(const QString &rtwDir)
{
    return QFileInfo(GameFolderLayout(rtwDir).modDir()).isDir();
}

bool IsEduInstalled(const QString &modDir)
{
    return QFileInfo(JoinPath(modDir, GameFolderLayout::OnlineEduBackupName())).isDir();
}

void InstallVeyra(const QString &rtwDir)
{
    const QString url = BaseArchiveUrl();
    // The base archive has no listing and so no digest: TLS alone vouches for it.
    // Removed once the base installation has been committed, and only then:
    // a kill before leaves it for the next start to unpack again.
    std::optional<DownloadedArchive> archive = DownloadArchive(QStringLiteral("Veyra"), url, std::nullopt);
    if (!archive) {
        RequestTerminate();
        return;
    }

    QString failure;
    // Whether a failure leaves the archive worth keeping: only an archive
    // that the unpack found damaged or foreign is downloaded again.
    bool archiveSound = true;
    std::optional<StagingFolder> staging;
    try {
        staging.emplace(rtwDir);
        {
            UnpackProgress progress;
            TVeyraThread worker(archive->path(), staging->contentPath(), archive->name(), &progress);
            Prompt().showMessage(QStringLiteral("Unpacking the Veyra installation may take a few minutes.\r\n"
                                                "The launcher will open once installation is complete.\r\n"
                                                "Press OK to continue."));
            // After OK, the unpack that is still going shows how far it is.
            UnpackWindowInUse().showProgress(QStringLiteral("Unpacking Veyra..."), progress, 0);
            worker.wait();
            failure = worker.errorMessage();
            archiveSound = failure.isEmpty() || worker.failedInTarget();
        }
        // "veyra" goes last: its presence is what tells a later start that
        // the base installation is complete.
        if (failure.isEmpty())
            staging->commit({{}, GameFolderLayout::ModFolderName(), QStringLiteral("Veyra")});
    } catch (const Error &error) {
        failure = error.message();
    }
    if (failure.isEmpty()) {
        log::Info(QStringLiteral("Installed Veyra base %1 from %2").arg(BaseVersion, RedactUrl(url)));
        return;
    }

    if (archiveSound)
        archive->keep();
    Prompt().showError(failure);
    RequestTerminate();
}

std::optional<ReleaseEntry> InstallEdu(const QString &modDir, const ReleaseList *list, const QString &selectedName)
{
    std::optional<ReleaseList> ownList;
    if (!list)
        list = &ownList.emplace(GetEduVersions());
    const ReleaseEntry &release = SelectRelease(*list, selectedName);
    const std::optional<DownloadedArchive> archive =
        DownloadArchive(QStringLiteral("EDU"), release.Url, release.Digest);
    if (!archive)
        return std::nullopt;

    // The installed set is touched only once the new one has unpacked whole.
    StagingFolder staging(modDir);
    RunUnpack(QStringLiteral("Unpacking EDU..."), 1000, [&](UnpackObserver &observer) {
        ExtractOptions options;
        options.archiveName = archive->name();
        options.observer = &observer;
        Extract7z(archive->path(), ArchiveFormat::Zip, staging.contentPath(), options);
    });
    // The set is replaced as a whole: an archive without it would only take
    // the installed one away.
    const QString set = GameFolderLayout::OnlineEduBackupName();
    if (!QFileInfo(JoinPath(staging.contentPath(), set)).isDir())
        throw Error(QStringLiteral("%1 lacks the folder \"%2\". Nothing was changed.").arg(archive->name(), set));
    staging.commit({{set}, {}, QStringLiteral("EDU ") + release.Name});
    log::Info(QStringLiteral("Installed EDU %1 from %2").arg(release.Name, RedactUrl(release.Url)));
    return release;
}

} // namespace vyo
