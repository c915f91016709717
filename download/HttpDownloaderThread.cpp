// The download worker's thread: its request loop with retries and starting
// over, the partial-download record, and the writes of the body to the file.

#include "HttpDownloaderThread.h"

#include "download/DownloadStatus.h"
#include "download/HttpDownloader.h"
#include "download/HttpRequest.h"
#include "download/NetworkSettings.h"
#include "download/ReceivePacer.h"
#include "download/RedactUrl.h"
#include "download/ResponseHeaders.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/files/FreeSpace.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

// --- THttpDownloaderStreamProxy ----------------------------------------------

THttpDownloaderStreamProxy::THttpDownloaderStreamProxy(THttpDownloaderThread *thread)
    : Thread(thread)
{
}

qint64 THttpDownloaderStreamProxy::Write(const char *buffer, qint64 count)
{
    return Thread->store(buffer, count);
}

} // namespace

// --- THttpDownloaderThread ---------------------------------------------------

THttpDownloaderThread::THttpDownloaderThread(DownloadProgress &progress, const QString &url, DownloadTarget target)
    : SourceUrl(url)
    , Target(std::move(target))
    , Progress(progress)
    , pending_(new char[PendingLimit])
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
        throw UnreadableFile(existing);
    QByteArray buffer;
    for (qint64 done = 0; done < offset_;) {
        if (Progress.cancelRequested())
            throw Error(TerminatedText());
        buffer = existing.read(std::min<qint64>(offset_ - done, 1 << 20));
        if (buffer.isEmpty())
            throw UnreadableFile(existing);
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
    pendingSize_ = 0;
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
    const auto size = qsizetype(count);
    if (size > PendingLimit - pendingSize_)
        writePending(); // makes room for the block
    offset_ += count;
    if (size > PendingLimit) {
        writeOut(buffer, size);
    } else {
        std::memcpy(pending_.get() + pendingSize_, buffer, size_t(size));
        pendingSize_ += size;
    }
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
    writeOut(pending_.get(), std::exchange(pendingSize_, 0));
}

void THttpDownloaderThread::writeOut(const char *data, qsizetype size)
{
    QFile &file = *Target.file;
    // A short write is tried again for the rest: only a write that stores
    // nothing carries the system's reason (a full disk, a size limit).
    qsizetype done = 0;
    while (done < size) {
        const qint64 result = file.write(data + done, size - done);
        if (result <= 0) {
            // What was not written is not counted: the file holds the rest.
            offset_ -= size - done;
            throw Error(WriteFailureText(file.fileName(), file));
        }
        // The digest sees what the file holds.
        if (Target.digest)
            Target.digest->addData(QByteArrayView(data + done, qsizetype(result)));
        done += qsizetype(result);
    }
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

} // namespace vyo
