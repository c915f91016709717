#include "HttpDownloader.h"

#include "download/DownloadProgress.h"
#include "download/DownloadWindow.h"
#include "download/HttpRequest.h"
#include "platform/Error.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QThread>

namespace vyo {

namespace {

QString TerminatedText()
{
    return QStringLiteral("Download terminated by user");
}

// The worker of one download. Starts at once on creation and publishes the
// count into Progress after every block; the window refreshes from there at
// its own pace. The worker never waits for the GUI thread except for its
// last act, CloseWindow.
class THttpDownloaderThread : public QThread
{
public:
    THttpDownloaderThread(DownloadProgress &progress, const QString &url, QIODevice *target,
                          QCryptographicHash *digest);
    // Asks the worker to stop and waits for it (see Join).
    ~THttpDownloaderThread() override;
    THttpDownloaderThread(const THttpDownloaderThread &) = delete;
    THttpDownloaderThread &operator=(const THttpDownloaderThread &) = delete;

    const QString SourceUrl;
    qint64 BytesReceived = 0;         // worker thread: bytes handed over, also a refused block
    QIODevice *const Target;          // not owned
    QCryptographicHash *const Digest; // not owned; null when not asked for
    HttpClient *Client = nullptr;     // worker thread, while Execute runs
    DownloadProgress &Progress;       // not owned; its cancel request is the terminate flag
    QString ErrorMessage;             // written by the worker, read after it has ended

    // Worker thread: called after every block stored in Target.
    void publish(qint64 written);
    // GUI thread: the worker's last act; tells the window the download ended.
    void CloseWindow();
    // GUI thread: sets the terminate flag, then waits for the worker to end
    // while still carrying out what it hands over, so it cannot deadlock.
    void Join();

protected:
    void run() override;

private:
    void Execute();
    // Worker thread, from libcurl's transfer-info callback.
    bool cancelTakesEffect() const;

    bool workerEnded_ = false;         // GUI thread: finished() has arrived
    QEventLoop *joinLoop_ = nullptr;   // GUI thread: the loop Join runs
    bool firstBlockPublished_ = false; // worker thread
};

// The body's destination for the HTTP client: counts each block, refuses it
// with "Download terminated by user" once the worker's terminate flag is
// set, writes it to the target (and the digest, when asked for) and
// publishes the progress.
class THttpDownloaderStreamProxy
{
public:
    THttpDownloaderStreamProxy(THttpDownloaderThread *thread, QIODevice *target);

    // Returns what the target's write returned.
    qint64 Write(const char *buffer, qint64 count);

private:
    THttpDownloaderThread *const Thread;
    QIODevice *const Target;
};

// --- THttpDownloaderThread ---------------------------------------------------

THttpDownloaderThread::THttpDownloaderThread(DownloadProgress &progress, const QString &url, QIODevice *target,
                                             QCryptographicHash *digest)
    : SourceUrl(url)
    , Target(target)
    , Digest(digest)
    , Progress(progress)
{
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
        THttpDownloaderStreamProxy proxy(this, Target);
        HttpClient client;
        Client = &client;
        // Bounded cancel: the check also runs while connecting and while
        // the connection is silent, not only when a block arrives.
        client.setAbortCheck([this] { return cancelTakesEffect(); }, TerminatedText());
        client.get(SourceUrl, [&proxy](const char *data, qint64 size) { return proxy.Write(data, size); });
        Client = nullptr;
    } catch (const Error &e) {
        Client = nullptr;
        ErrorMessage = e.message();
    } catch (const std::exception &e) {
        Client = nullptr;
        ErrorMessage = QString::fromLocal8Bit(e.what());
    }
    // The last act: the GUI thread tells the window; wait until it has.
    QMetaObject::invokeMethod(this, &THttpDownloaderThread::CloseWindow, Qt::BlockingQueuedConnection);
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

void THttpDownloaderThread::publish(qint64 written)
{
    // The header lines are read once, with the first block.
    const qint64 total = firstBlockPublished_ ? 0 : AnnouncedContentLength(Client->headerLines());
    firstBlockPublished_ = true;
    Progress.publish(written, total);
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

THttpDownloaderStreamProxy::THttpDownloaderStreamProxy(THttpDownloaderThread *thread, QIODevice *target)
    : Thread(thread)
    , Target(target)
{
}

qint64 THttpDownloaderStreamProxy::Write(const char *buffer, qint64 count)
{
    Thread->BytesReceived += count;
    // A refused block is counted but neither written nor shown.
    if (Thread->Progress.cancelRequested())
        throw Error(TerminatedText());
    const qint64 result = Target->write(buffer, count);
    // The digest sees what the target holds: nothing of a failed write, the
    // stored part of a short one.
    if (Thread->Digest && result > 0)
        Thread->Digest->addData(QByteArrayView(buffer, result));
    Thread->publish(Thread->BytesReceived);
    return result;
}

// --- DownloadToStream ----------------------------------------------------------

// DownloadFile for a device already open for writing.
void DownloadToStream(const QString &caption, const QString &url, QIODevice &target, QCryptographicHash *digest)
{
    DownloadProgress progress;
    // Declared after `progress`, so it is joined before `progress` goes, also
    // when the window raises.
    THttpDownloaderThread worker(progress, url, &target, digest);
    DownloadWindowInUse().showProgress(caption, progress);
    worker.Join();
    if (!worker.ErrorMessage.isEmpty())
        throw Error(worker.ErrorMessage);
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

void DownloadFile(const QString &caption, const QString &url, const QString &path, QCryptographicHash *digest)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Unable to create file \"%1\": %2").arg(path, file.errorString()));
    DownloadToStream(caption, url, file, digest); // the file closes with `file`, on every path
}

} // namespace vyo
