#include "HttpDownloaderWindow.h"

#include "download/DownloadProgress.h"
#include "download/DownloadStatus.h"
#include "platform/Terminate.h"

#include <QAbstractEventDispatcher>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace vyo {

namespace {

// The window refreshes at display rate: about 60 times a second at most.
constexpr int DisplayIntervalMs = 16;

} // namespace

THttpDownloader::THttpDownloader(const QString &caption, DownloadProgress &download, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
    , download_(download)
{
    setObjectName(QStringLiteral("HttpDownloader"));
    setWindowTitle(caption);
    setFixedSize(512, 128);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    StatusPanel = new QLabel(DownloadStatusText(0, 0), this);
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

    // Cancel, Escape and the close box all end in reject(); so does the
    // close at the end of the download, which must not cancel anything.
    connect(this, &QDialog::rejected, this, [this] {
        if (!download_.hasEnded())
            download_.requestCancel();
    });
    connect(&download_, &DownloadProgress::firstBlockArrived, this, &THttpDownloader::refresh);
    connect(&download_, &DownloadProgress::ended, this, &THttpDownloader::CloseWindow);
    displayTimer_.setInterval(DisplayIntervalMs);
    connect(&displayTimer_, &QTimer::timeout, this, &THttpDownloader::refresh);
}

void THttpDownloader::ShowModal()
{
    if (download_.hasEnded())
        return;
    const auto endOnTerminate = [this] {
        if (TerminateRequested() && isVisible())
            reject();
    };
    connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, endOnTerminate);
    QTimer::singleShot(0, this, endOnTerminate);
    displayTimer_.start();
    exec(); // the result is not used
    displayTimer_.stop();
}

void THttpDownloader::refresh()
{
    // Once the modal run has ended (cancel, or closed), the screen keeps
    // what it showed.
    if (!isVisible())
        return;
    if (download_.bytesStored() != shownBytes_)
        UpdateProgress();
}

void THttpDownloader::UpdateProgress()
{
    const qint64 bytes = download_.bytesStored();
    const qint64 total = download_.announcedTotal();
    if (!scale_) {
        // First update: the bar leaves its indeterminate style.
        scale_.emplace(total);
        ProgressBar->setRange(0, scale_->maximum());
        ProgressBar->setVisible(scale_->shown());
    }
    if (scale_->shown())
        ProgressBar->setValue(scale_->value(bytes));
    const QString text = DownloadStatusText(bytes, total);
    shownBytes_ = bytes;
    StatusPanel->setText(text);
    Q_EMIT statusShown(text);
}

void THttpDownloader::CloseWindow()
{
    displayTimer_.stop();
    // A transfer still on screen shows its final count before it closes.
    refresh();
    close();
}

void QtDownloadWindow::showProgress(const QString &caption, DownloadProgress &download)
{
    THttpDownloader window(caption, download);
    window.ShowModal();
}

} // namespace vyo
