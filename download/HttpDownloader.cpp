#include "HttpDownloader.h"

#include "download/DownloadProgress.h"
#include "download/DownloadStatus.h"
#include "download/DownloadWindow.h"
#include "download/HttpRequest.h"
#include "download/NetworkSettings.h"
#include "download/PartialDownload.h"
#include "download/ReceivePacer.h"
#include "download/RedactUrl.h"
#include "download/ResponseHeaders.h"
#include "platform/Error.h"
#include "platform/FreeSpace.h"
#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace vyo {

namespace {

QString TerminatedText()
{
    return QStringLiteral("Download terminated by user");
}

QString WriteFailureText(const QString &path, const QFileDevice &file)
{
    return QStringLiteral("Unable to write \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
}

// The waits before the retries, in ms, before jitter.
constexpr qint64 RetryWaitsMs[RetryLimit] = {1000, 4000, 15000};
// Blocks are collected up to this size and written together: one write for
// many of libcurl's 4 KiB blocks.
constexpr qsizetype PendingLimit = 256 * 1024;
// The longest Retry-After waited for.
constexpr qint64 RetryAfterLimitSeconds = 60;

// Where the worker stores the body.
struct DownloadTarget
{
    QFile *file = nullptr;                   // open for writing at its end; not owned
    QString recordPath;                      // empty: no record is kept
    QCryptographicHash *digest = nullptr;    // not owned; null when not asked for
    std::optional<PartialRecord> resumeFrom; // the record of the partial data continued
};

// The worker of one download. Starts at once on creation and publishes the
// count into Progress after every block; the window refreshes from there at
// its own pace. The worker never waits for the GUI thread except for its
// last act, CloseWindow.
class THttpDownloaderThread : public QThread
{
public:
    THttpDownloaderThread(DownloadProgress &progress, const QString &url, DownloadTarget target);
    // Asks the worker to stop and waits for it (see Join).
    ~THttpDownloaderThread() override;
    THttpDownloaderThread(const THttpDownloaderThread &) = delete;
    THttpDownloaderThread &operator=(const THttpDownloaderThread &) = delete;

    const QString SourceUrl;
    qint64 BytesReceived = 0;     // worker thread: bytes handed over, also a refused block
    const DownloadTarget Target;  // the file is used by the worker only while it runs
    HttpClient *Client = nullptr; // worker thread, while an attempt runs
    DownloadProgress &Progress;   // not owned; its cancel request is the terminate flag
    QString ErrorMessage;         // written by the worker, read after it has ended

    // Worker thread: stores one block of the body (the stream proxy's write).
    qint64 store(const char *buffer, qint64 count);
    // Worker thread: writes what store() collected; a failure raises "Unable
    // to write" with the system's reason.
    void writePending();
    // GUI thread: the worker's last act; tells the window the download ended.
    void CloseWindow();
    // GUI thread: sets the terminate flag, then waits for the worker to end
    // while still carrying out what it hands over, so it cannot deadlock.
    void Join();

protected:
    void run() override;

private:
    void Execute();
    // Feeds the digest the bytes already in a continued file.
    void hashExistingPart();
    // One request; raises its failure.
    void attempt();
    // The first block of a response: decides whether it continues the file.
    void beginResponse();
    // Raises "Not enough free space on ..." when the disk of the file has
    // less than `bytes` free; nothing for an unknown size (0).
    void requireSpaceFor(qint64 bytes) const;
    // Empties the file and the digest: the next request asks for everything.
    void startOver();
    // Waits `nominalMs` (scaled for tests) before retry `retry`, showing the
    // countdown; a cancel ends the wait with "Download terminated by user".
    void waitBeforeRetry(int retry, qint64 nominalMs);
    // The body is complete: the file's last flush and close, then the record
    // names the whole size.
    void finishFile();
    // Worker thread, from libcurl's transfer-info callback.
    bool cancelTakesEffect() const;

    bool workerEnded_ = false;       // GUI thread: finished() has arrived
    QEventLoop *joinLoop_ = nullptr; // GUI thread: the loop Join runs
    // Worker thread:
    qint64 offset_ = 0;    // bytes in the file
    QByteArray validator_; // of the answer the file's bytes came from
    qint64 total_ = 0;     // the whole file's size, 0 when unknown
    QByteArray pending_;   // stored but not yet written (at most PendingLimit)
    bool responseBegun_ = false;
    bool discardPartial_ = false; // the answer does not continue the file
};

// The body's destination for the HTTP client: counts each block, refuses it
// with "Download terminated by user" once the worker's terminate flag is
// set, writes it to the target (and the digest, when asked for) and
// publishes the progress.
class THttpDownloaderStreamProxy
{
public:
    explicit THttpDownloaderStreamProxy(THttpDownloaderThread *thread);

    // Returns the count stored; a write that fails raises.
    qint64 Write(const char *buffer, qint64 count);

private:
    THttpDownloaderThread *const Thread;
};

// --- THttpDownloaderThread ---------------------------------------------------

THttpDownloaderThread::THttpDownloaderThread(DownloadProgress &progress, const QString &url, DownloadTarget target)
    : SourceUrl(url)
    , Target(std::move(target))
    , Progress(progress)
{
    if (Target.resumeFrom) {
        offset_ = Target.file->size();
        validator_ = Target.resumeFrom->Validator;
        total_ = Target.resumeFrom->Size;
    }
    // `this` lives on the GUI thread, so this runs there.
    connect(this, &QThread::finished, this, [this] {
        workerEnded_ = true;
        if (joinLoop_)
            joinLoop_->quit();
    });
    start();
}

THttpDownloaderThread::~THttpDownloaderThread()
{
    Join();
}

void THttpDownloaderThread::run()
{
    Execute();
}

void THttpDownloaderThread::Execute()
{
    try {
        if (Target.resumeFrom) {
            log::Info(QStringLiteral("GET %1: continuing at %2 of %3 bytes")
                          .arg(RedactUrl(SourceUrl))
                          .arg(offset_)
                          .arg(total_));
            hashExistingPart();
            // The window starts at the resumed percentage.
            Progress.publishResponse(offset_, total_);
        }
        int retries = 0;
        int startsOver = 0; // answers that did not continue the file
        for (;;) {
            HttpClient client;
            Client = &client;
            try {
                attempt();
                Client = nullptr;
                break;
            } catch (const Error &failure) {
                Client = nullptr;
                const bool refusedRange = offset_ > 0 && !validator_.isEmpty() && client.status() == 416;
                if ((discardPartial_ || refusedRange) && !Progress.cancelRequested() && startsOver++ <= RetryLimit) {
                    // Not a failure of the connection: the partial data is
                    // of no use, the next request asks for the whole body.
                    log::Info(QStringLiteral("GET %1: partial data discarded (%2)")
                                  .arg(RedactUrl(SourceUrl), failure.message()));
                    startOver();
                    continue;
                }
                if (Progress.cancelRequested() || !client.failureIsTransient() || retries == RetryLimit)
                    throw;
                qint64 waitMs = RetryWaitsMs[retries] * QRandomGenerator::global()->bounded(80, 121) / 100;
                if (const std::optional<QByteArray> header = HeaderValue(client.headerLines(), "retry-after")) {
                    const std::optional<qint64> seconds = ParseRetryAfter(*header, QDateTime::currentDateTimeUtc());
                    if (seconds && *seconds > RetryAfterLimitSeconds)
                        throw;
                    if (seconds)
                        waitMs = std::max<qint64>(*seconds * 1000, 1);
                }
                ++retries;
                log::Info(QStringLiteral("GET %1: retry %2 of %3 in %4 ms after: %5")
                              .arg(RedactUrl(SourceUrl))
                              .arg(retries)
                              .arg(RetryLimit)
                              .arg(waitMs)
                              .arg(failure.message()));
                // The next request continues from what the file holds.
                writePending();
                waitBeforeRetry(retries, waitMs);
                // Without a validator the bytes so far cannot be continued.
                if (validator_.isEmpty())
                    startOver();
            }
        }
        finishFile();
    } catch (const Error &e) {
        ErrorMessage = e.message();
    } catch (const std::exception &e) {
        ErrorMessage = QString::fromLocal8Bit(e.what());
    }
    if (!ErrorMessage.isEmpty() && Target.file->isOpen()) {
        // What arrived stays in the file for a later resume. The failure
        // reported is the first one; after a second the partial data is
        // shorter than counted, which a later resume reads off the file.
        try {
            writePending();
        } catch (const Error &e) {
            log::Warning(e.message());
        }
    }
    // The last act: the GUI thread tells the window; wait until it has.
    QMetaObject::invokeMethod(this, &THttpDownloaderThread::CloseWindow, Qt::BlockingQueuedConnection);
}

void THttpDownloaderThread::hashExistingPart()
{
    if (!Target.digest)
        return;
    QFile existing(Target.file->fileName());
    if (!existing.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to read \"%1\": %2")
                        .arg(QDir::toNativeSeparators(existing.fileName()), existing.errorString()));
    QByteArray buffer;
    for (qint64 done = 0; done < offset_;) {
        if (Progress.cancelRequested())
            throw Error(TerminatedText());
        buffer = existing.read(std::min<qint64>(offset_ - done, 1 << 20));
        if (buffer.isEmpty())
            throw Error(QStringLiteral("Unable to read \"%1\": %2")
                            .arg(QDir::toNativeSeparators(existing.fileName()), existing.errorString()));
        Target.digest->addData(buffer);
        done += buffer.size();
    }
}

void THttpDownloaderThread::attempt()
{
    responseBegun_ = false;
    discardPartial_ = false;
    THttpDownloaderStreamProxy proxy(this);
    // Bounded cancel: the check also runs while connecting and while
    // the connection is silent, not only when a block arrives.
    Client->setAbortCheck([this] { return cancelTakesEffect(); }, TerminatedText());
    const qint64 cap = CurrentNetworkSettings().MaxDownloadKiBps * 1024;
    Client->setMaxReceiveSpeed(cap);
    if (offset_ > 0 && !validator_.isEmpty())
        Client->setRange(offset_, validator_);
    Client->get(SourceUrl, PacedBlocks(
                               cap, [&proxy](const char *data, qint64 size) { return proxy.Write(data, size); },
                               [this] { return cancelTakesEffect(); }));
    if (!responseBegun_) {
        beginResponse(); // an empty body
        Progress.publishResponse(offset_, total_);
    }
    if (total_ > 0 && offset_ != total_)
        throw Error(QStringLiteral("Connection closed before the download was complete"));
}

void THttpDownloaderThread::beginResponse()
{
    responseBegun_ = true;
    const QList<QByteArray> &lines = Client->headerLines();
    if (Client->status() == 206) {
        if (!ContinuesPartialFile(HeaderValue(lines, "content-range"), offset_, total_)) {
            discardPartial_ = true;
            throw Error(QStringLiteral("the Content-Range does not continue the file"));
        }
        total_ = ParseContentRange(*HeaderValue(lines, "content-range"))->total;
        requireSpaceFor(total_ - offset_);
        log::Info(
            QStringLiteral("GET %1: continued at %2 of %3 bytes").arg(RedactUrl(SourceUrl)).arg(offset_).arg(total_));
    } else {
        // The whole body: what the file held is of another version, or the
        // server ignored the range.
        if (offset_ > 0)
            startOver();
        validator_ = ResumeValidator(lines).value_or(QByteArray());
        total_ = AnnouncedContentLength(lines);
        try {
            requireSpaceFor(total_);
        } catch (const Error &) {
            // Nothing of this answer is kept: a record of an earlier answer
            // would name data the file no longer holds.
            if (!Target.recordPath.isEmpty() && QFile::exists(Target.recordPath) && !QFile::remove(Target.recordPath))
                log::Warning(QStringLiteral("Could not remove %1").arg(QDir::toNativeSeparators(Target.recordPath)));
            throw;
        }
        if (!Target.recordPath.isEmpty()) {
            if (!validator_.isEmpty())
                WritePartialRecord(Target.recordPath, PartialRecord{SourceUrl, validator_, total_});
            else if (QFile::exists(Target.recordPath) && !QFile::remove(Target.recordPath))
                throw Error(QStringLiteral("Unable to remove \"%1\"").arg(QDir::toNativeSeparators(Target.recordPath)));
        }
    }
}

void THttpDownloaderThread::requireSpaceFor(qint64 bytes) const
{
    // Checked before the first byte of an answer is stored, so a download
    // that cannot fit writes nothing; the writes themselves are checked too.
    if (bytes > 0)
        RequireFreeSpace(QFileInfo(Target.file->fileName()).absolutePath(), std::uint64_t(bytes));
}

void THttpDownloaderThread::startOver()
{
    pending_.clear();
    QFile &file = *Target.file;
    if (!file.resize(0) || !file.seek(0))
        throw Error(WriteFailureText(file.fileName(), file));
    if (Target.digest)
        Target.digest->reset();
    offset_ = 0;
    validator_.clear();
    total_ = 0;
}

void THttpDownloaderThread::waitBeforeRetry(int retry, qint64 nominalMs)
{
    const double scale = RetryTimeScale();
    const qint64 realMs = qint64(double(nominalMs) * scale);
    QElapsedTimer clock;
    clock.start();
    Progress.publishRetry(retry, std::max(1, int(std::ceil(double(nominalMs) / 1000.0))));
    for (;;) {
        if (Progress.cancelRequested()) {
            Progress.publishRetry(0, 0);
            throw Error(TerminatedText());
        }
        const qint64 left = realMs - clock.elapsed();
        if (left <= 0)
            break;
        const int seconds = int(std::ceil(double(left) / scale / 1000.0));
        Progress.publishRetry(retry, std::max(seconds, 1));
        QThread::msleep(ulong(std::min<qint64>(left, 20)));
    }
    Progress.publishRetry(0, 0);
}

void THttpDownloaderThread::finishFile()
{
    writePending();
    QFile &file = *Target.file;
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw Error(WriteFailureText(file.fileName(), file));
    if (Target.recordPath.isEmpty())
        return;
    // A complete file keeps its record, which now names its whole size: a
    // later download of the address finds it complete and fetches nothing.
    // Whoever uses the file removes both once done with it.
    if (!validator_.isEmpty())
        WritePartialRecord(Target.recordPath, PartialRecord{SourceUrl, validator_, offset_});
    else if (QFile::exists(Target.recordPath) && !QFile::remove(Target.recordPath))
        log::Warning(QStringLiteral("Could not remove %1").arg(QDir::toNativeSeparators(Target.recordPath)));
}

bool THttpDownloaderThread::cancelTakesEffect() const
{
    if (!Progress.cancelRequested())
        return false;
    // A body known to be complete is kept: a cancel after the last block
    // changes nothing.
    const qint64 total = Progress.announcedTotal();
    return !(total > 0 && Progress.bytesStored() >= total);
}

qint64 THttpDownloaderThread::store(const char *buffer, qint64 count)
{
    BytesReceived += count;
    // A refused block is counted but neither written nor shown.
    if (Progress.cancelRequested())
        throw Error(TerminatedText());
    const bool first = !responseBegun_;
    if (first)
        beginResponse();
    pending_.append(buffer, qsizetype(count));
    offset_ += count;
    if (pending_.size() >= PendingLimit)
        writePending();
    // The first block of a response shows its count with its total, which
    // a response that started over has changed.
    if (first)
        Progress.publishResponse(offset_, total_);
    else
        Progress.publish(offset_, total_);
    return count;
}

void THttpDownloaderThread::writePending()
{
    QFile &file = *Target.file;
    // A short write is tried again for the rest: only a write that stores
    // nothing carries the system's reason (a full disk, a size limit).
    qsizetype done = 0;
    while (done < pending_.size()) {
        const qint64 result = file.write(pending_.constData() + done, pending_.size() - done);
        if (result <= 0) {
            // What was not written is not counted: the file holds the rest.
            offset_ -= pending_.size() - done;
            pending_.clear();
            throw Error(WriteFailureText(file.fileName(), file));
        }
        // The digest sees what the file holds.
        if (Target.digest)
            Target.digest->addData(QByteArrayView(pending_.constData() + done, qsizetype(result)));
        done += qsizetype(result);
    }
    pending_.clear();
}

void THttpDownloaderThread::CloseWindow()
{
    Progress.finish();
}

void THttpDownloaderThread::Join()
{
    Progress.requestCancel();
    if (!workerEnded_ && isRunning()) {
        // Not QThread::wait() alone: the worker hands CloseWindow to this
        // thread and waits for it, so events must keep flowing.
        QEventLoop loop;
        joinLoop_ = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        joinLoop_ = nullptr;
    }
    wait();
}

// --- THttpDownloaderStreamProxy ----------------------------------------------

THttpDownloaderStreamProxy::THttpDownloaderStreamProxy(THttpDownloaderThread *thread)
    : Thread(thread)
{
}

qint64 THttpDownloaderStreamProxy::Write(const char *buffer, qint64 count)
{
    return Thread->store(buffer, count);
}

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
        throw Error(
            QStringLiteral("Unable to read \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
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
    bool ok = false;
    const double scale = qEnvironmentVariable("VYO_RETRY_TIME_SCALE").toDouble(&ok);
    return ok && scale > 0 && scale <= 1 ? scale : 1.0;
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
