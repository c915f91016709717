#include "HttpDownloader.h"

#include "download/HttpRequest.h"
#include "platform/Error.h"
#include "platform/Terminate.h"

#include <QAbstractEventDispatcher>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <limits>
#include <memory>
#include <utility>

namespace vyo {

namespace {

// The window refreshes at display rate: about 60 times a second at most.
constexpr int DisplayIntervalMs = 16;

QString TerminatedText()
{
    return QStringLiteral("Download terminated by user");
}

std::function<void(THttpDownloader &)> &WindowObserver()
{
    static std::function<void(THttpDownloader &)> observer;
    return observer;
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

// --- THttpDownloader --------------------------------------------------------

THttpDownloader::THttpDownloader(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("HttpDownloader"));
    setFixedSize(512, 128);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    StatusPanel = new QLabel(QStringLiteral("Waiting for connection"), this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    StatusPanel->setLineWidth(1);
    StatusPanel->setAlignment(Qt::AlignCenter);
    StatusPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 0); // indeterminate: animates until the first block
    ProgressBar->setTextVisible(false);

    auto *buttonRow = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttonRow->setObjectName(QStringLiteral("ButtonRow"));
    connect(buttonRow, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(StatusPanel, 1);
    layout->addWidget(ProgressBar);
    layout->addWidget(buttonRow);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void THttpDownloader::setWindowObserver(std::function<void(THttpDownloader &)> observer)
{
    WindowObserver() = std::move(observer);
}

// --- THttpDownloaderThread ---------------------------------------------------

THttpDownloaderThread::THttpDownloaderThread(THttpDownloader *window, const QString &url, QIODevice *target)
    : SourceUrl(url)
    , Target(target)
    , Window(window)
{
    // `this` lives on the GUI thread, so these run there.
    connect(this, &QThread::finished, this, [this] {
        workerEnded_ = true;
        if (joinLoop_)
            joinLoop_->quit();
    });
    displayTimer_.setInterval(DisplayIntervalMs);
    connect(&displayTimer_, &QTimer::timeout, this, &THttpDownloaderThread::refresh);
    displayTimer_.start();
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
        Window->ErrorMessage = e.message();
    } catch (const std::exception &e) {
        Client = nullptr;
        Window->ErrorMessage = QString::fromLocal8Bit(e.what());
    }
    // The last act: the GUI thread closes the window; wait until it has.
    QMetaObject::invokeMethod(this, &THttpDownloaderThread::CloseWindow, Qt::BlockingQueuedConnection);
}

bool THttpDownloaderThread::cancelTakesEffect() const
{
    if (!isInterruptionRequested())
        return false;
    // A body known to be complete is kept: a cancel after the last block
    // changes nothing.
    const qint64 total = announcedLength_.load(std::memory_order_relaxed);
    return !(total > 0 && writtenBytes_.load(std::memory_order_relaxed) >= total);
}

void THttpDownloaderThread::publish(qint64 written)
{
    if (!firstBlockPublished_) {
        firstBlockPublished_ = true;
        announcedLength_.store(AnnouncedContentLength(Client->headerLines()), std::memory_order_relaxed);
        writtenBytes_.store(written, std::memory_order_release);
        // The first block is shown at once, not at the next display tick.
        QMetaObject::invokeMethod(this, &THttpDownloaderThread::refresh, Qt::QueuedConnection);
        return;
    }
    writtenBytes_.store(written, std::memory_order_release);
}

void THttpDownloaderThread::refresh()
{
    // Once the modal run has ended (cancel, or closed), the screen keeps
    // what it showed.
    if (!Window->isVisible())
        return;
    if (writtenBytes_.load(std::memory_order_acquire) != shownBytes_)
        UpdateProgress();
}

void THttpDownloaderThread::UpdateProgress()
{
    const qint64 bytes = writtenBytes_.load(std::memory_order_acquire);
    if (Window->ProgressBar->minimum() == 0 && Window->ProgressBar->maximum() == 0) {
        // First update: the bar leaves its indeterminate style.
        ContentLength = announcedLength_.load(std::memory_order_relaxed);
        // The bar counts in int: sizes beyond its range are scaled down.
        barShift_ = 0;
        while ((ContentLength >> barShift_) > std::numeric_limits<int>::max())
            ++barShift_;
        Window->ProgressBar->setRange(0, ContentLength > 0 ? int(ContentLength >> barShift_) : 1);
        Window->ProgressBar->setVisible(ContentLength > 0);
    }
    QString text;
    if (ContentLength > 0) {
        const qint64 percent = bytes * 100 / ContentLength;
        text = QStringLiteral("Download @ %1% (%2 of %3 bytes)")
                   .arg(QString::number(percent), QString::number(bytes), QString::number(ContentLength));
        Window->ProgressBar->setValue(int(std::min(bytes, ContentLength) >> barShift_));
    } else {
        text = QStringLiteral("Downloaded %1 bytes").arg(bytes);
    }
    shownBytes_ = bytes;
    Window->StatusPanel->setText(text);
    Q_EMIT Window->statusShown(text);
}

void THttpDownloaderThread::CloseWindow()
{
    displayTimer_.stop();
    // A transfer still on screen shows its final count before it closes.
    refresh();
    Window->close();
}

void THttpDownloaderThread::Join()
{
    requestInterruption();
    displayTimer_.stop();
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
    if (Thread->isInterruptionRequested())
        throw Error(TerminatedText());
    const qint64 result = Target->write(buffer, count);
    Thread->publish(Thread->BytesReceived);
    return result;
}

// --- DownloadFile ------------------------------------------------------------

void DownloadToStream(const QString &caption, const QString &url, QIODevice &target)
{
    const auto window = std::make_unique<THttpDownloader>();
    window->setWindowTitle(caption);
    if (WindowObserver())
        WindowObserver()(*window);
    auto worker = std::make_unique<THttpDownloaderThread>(window.get(), url, &target);

    // A pending request to terminate the application ends the modal run
    // after each batch of events; Qt's quit() does not reach a modal run
    // that starts after it was called.
    THttpDownloader *const w = window.get();
    const auto endOnTerminate = [w] {
        if (TerminateRequested() && w->isVisible())
            w->reject();
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, w, endOnTerminate);
    QTimer::singleShot(0, w, endOnTerminate);

    window->exec(); // the result is not used
    worker->Join();
    const QString error = window->ErrorMessage;
    worker.reset();
    if (!error.isEmpty())
        throw Error(error);
}

void DownloadFile(const QString &caption, const QString &url, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Unable to create file \"%1\": %2").arg(path, file.errorString()));
    DownloadToStream(caption, url, file); // the file closes with `file`, on every path
}

} // namespace vyo
