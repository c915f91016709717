// The download entry points: DownloadFile and DownloadFileResumable open the
// target file (continuing a recorded partial download or creating a new one)
// and run the worker (HttpDownloaderThread.h) while the download window
// shows it.

#include "HttpDownloader.h"

#include "download/DownloadProgress.h"
#include "download/DownloadWindow.h"
#include "download/HttpDownloaderThread.h"
#include "download/HttpRequest.h"
#include "download/NetworkSettings.h"
#include "download/PartialDownload.h"
#include "download/RedactUrl.h"
#include "download/ResponseHeaders.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/files/FreeSpace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace vyo {

namespace {

// --- RunDownload ---------------------------------------------------------------

// Runs the worker for `target` while the download window shows it.
void RunDownload(const QString &caption, const QString &url, DownloadTarget target)
{
    DownloadProgress progress;
    // Declared after `progress`, so it is joined before `progress` goes, also
    // when the window raises.
    THttpDownloaderThread worker(progress, url, std::move(target));
    DownloadWindowInUse().showProgress(caption, progress);
    worker.Join();
    if (!worker.ErrorMessage.isEmpty())
        throw Error(worker.ErrorMessage);
}

[[noreturn]] void RaiseCannotCreate(const QString &path, const QFile &file)
{
    throw Error(QStringLiteral("Unable to create file \"%1\": %2").arg(path, file.errorString()));
}

// Adds the whole file at `path` to `digest`; raises when it cannot be read.
void AddFileToDigest(const QString &path, QCryptographicHash &digest)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        throw UnreadableFile(file);
}

} // namespace

qint64 AnnouncedContentLength(const QList<QByteArray> &headerLines)
{
    const std::optional<QByteArray> value = HeaderValue(headerLines, "content-length");
    if (!value)
        return 0;
    bool ok = false;
    const qint64 length = value->toLongLong(&ok, 10);
    return ok && length > 0 ? length : 0;
}

double RetryTimeScale()
{
    const double scale = CurrentNetworkSettings().RetryTimeScale;
    return scale > 0 && scale <= 1 ? scale : 1.0;
}

void DownloadFile(const QString &caption, const QString &url, const QString &path, QCryptographicHash *digest)
{
    QFile file(path);
    // Unbuffered: every block is written at once, so a failure is seen at
    // the write that caused it, with the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        RaiseCannotCreate(path, file);
    RunDownload(caption, url, DownloadTarget{&file, QString(), digest, std::nullopt});
}

void DownloadFileResumable(const QString &caption, const QString &url, const QString &path, QCryptographicHash *digest)
{
    const QString recordPath = PartialRecordPathFor(path);
    std::optional<PartialRecord> record = ReadPartialRecord(recordPath);
    const QFileInfo existing(path);
    const bool recorded = record && record->Url == url && !existing.isSymLink() && existing.isFile();
    // An earlier download finished and its file was not used up yet (an
    // unpack that failed or was killed): nothing is fetched again.
    if (recorded && record->Size > 0 && existing.size() == record->Size) {
        if (digest)
            AddFileToDigest(path, *digest);
        log::Info(QStringLiteral("GET %1: complete from an earlier download (%2 bytes), not fetched again")
                      .arg(RedactUrl(url))
                      .arg(record->Size));
        return;
    }
    const bool resume = recorded && existing.size() > 0 && (record->Size == 0 || existing.size() < record->Size);
    QFile file(path);
    if (resume) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly | QIODevice::Unbuffered))
            RaiseCannotCreate(path, file);
    } else {
        record.reset();
        // Whatever lies there (an older attempt, a link) is never written
        // through: the download creates a new file.
        QFile::remove(recordPath);
        QFile::remove(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            RaiseCannotCreate(path, file);
    }
    RunDownload(caption, url, DownloadTarget{&file, recordPath, digest, std::move(record)});
}

} // namespace vyo
