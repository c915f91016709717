#include "HttpDownloaderWindow.h"

#include "app/LauncherUpdateStage.h"

#include "download/DownloadProgress.h"
#include "download/DownloadSpeed.h"
#include "download/DownloadStatus.h"
#include "download/NetworkSettings.h"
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

// At most 10 refreshes a second: painting more often costs a busy machine
// more than the transfer itself.
constexpr int DisplayIntervalMs = 100;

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

    shownStatus_ = DownloadStatusText(0, 0);
    limitSuffix_ = SpeedLimitSuffix(CurrentNetworkSettings().MaxDownloadKiBps);
    StatusPanel = new QLabel(shownStatus_, this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
    StatusPanel->setLineWidth(1);
    StatusPanel->setAlignment(Qt::AlignCenter);
    StatusPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    SpeedPanel = new QLabel(this);
    SpeedPanel->setObjectName(QStringLiteral("SpeedPanel"));
    SpeedPanel->setAlignment(Qt::AlignCenter);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 0); // indeterminate: animates until the first block
    ProgressBar->setTextVisible(false);

    auto *buttonRow = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttonRow->setObjectName(QStringLiteral("ButtonRow"));
    connect(buttonRow, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(StatusPanel, 1);
    layout->addWidget(SpeedPanel);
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
    clock_.start();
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
    // Once blocks arrive every tick refreshes, for the rate.
    if (download_.bytesStored() != shownBytes_ || download_.statusText() != shownStatus_ || scale_)
        UpdateProgress();
}

void THttpDownloader::UpdateProgress()
{
    const QString text = download_.statusText();
    const qint64 bytes = download_.bytesStored();
    const qint64 total = download_.announcedTotal();
    if (bytes > 0 && (!scale_ || total != scaleTotal_)) {
        // First update (or a download that started over with another
        // size): the bar leaves its indeterminate style.
        scale_.emplace(total);
        scaleTotal_ = total;
        ProgressBar->setRange(0, scale_->maximum());
        ProgressBar->setVisible(scale_->shown());
    }
    if (scale_ && scale_->shown())
        ProgressBar->setValue(scale_->value(bytes));
    if (download_.retryAttempt() > 0) {
        // The rate starts anew after the wait.
        speed_.reset();
        SpeedPanel->clear();
    } else if (bytes > 0) {
        speed_.add(clock_.elapsed(), bytes);
        SpeedPanel->setText(DownloadSpeedText(speed_.bytesPerSecond(), bytes, total) + limitSuffix_);
    }
    shownBytes_ = bytes;
    if (text == shownStatus_)
        return;
    shownStatus_ = text;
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
    ReportLauncherStartedWhenShown();
    window.ShowModal();
}

} // namespace vyo
