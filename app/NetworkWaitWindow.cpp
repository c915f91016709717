/*
 * Holds the start-up in a small modal dialog until a callback says the network has answered or the
 * player gives up. showWait builds the dialog and blocks in ShowModal, whose event loop lets a
 * timer call poll. There the callback decides whether to accept, and ShowModal turns the dialog's
 * result and the wait's kind into Answered, Skipped or Cancelled.
 */
#include "NetworkWaitWindow.h"

#include "app/LauncherUpdateStage.h"
#include "platform/Terminate.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace vyo {

namespace {

// How often the window looks for the answer.
constexpr int PollIntervalMs = 50;

} // namespace

TfrmNetworkWait::TfrmNetworkWait(NetworkWaitKind kind, std::function<bool()> answered, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint)
    , kind_(kind)
    , answered_(std::move(answered))
{
    setObjectName(QStringLiteral("NetworkWait"));
    const QString text = QStringLiteral("Checking for updates...");
    setWindowTitle(text);
    setFixedSize(320, 96);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    StatusPanel = new QLabel(text, this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setAlignment(Qt::AlignCenter);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 0); // indeterminate
    ProgressBar->setTextVisible(false);

    btnEnd =
        new QPushButton(kind == NetworkWaitKind::Optional ? QStringLiteral("Skip") : QStringLiteral("Cancel"), this);
    btnEnd->setObjectName(QStringLiteral("btnEnd"));
    btnEnd->setDefault(true);
    btnEnd->setAutoDefault(true);
    connect(btnEnd, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnEnd);

    layout->addWidget(StatusPanel);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttonRow);

    // Centred by hand from the fixed 320 x 96 size: on an available area of 1920 x 1040 at the
    // origin the corner goes to 799, 471.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    pollTimer_.setInterval(PollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &TfrmNetworkWait::poll);
}

void TfrmNetworkWait::poll()
{
    if (!isVisible())
        return;
    // The answer is asked for first, so one that arrives together with a termination request still
    // counts as Answered.
    if (answered_())
        accept();
    else if (TerminateRequested())
        reject();
}

NetworkWaitEnd TfrmNetworkWait::ShowModal()
{
    // An answer that is already there returns without the window ever showing.
    if (answered_())
        return NetworkWaitEnd::Answered;
    pollTimer_.start();
    btnEnd->setFocus();
    // Skip, Cancel, Escape and the close box all end in reject().
    const int result = exec();
    pollTimer_.stop();
    if (result == QDialog::Accepted)
        return NetworkWaitEnd::Answered;
    // A termination request ends here too, so it is reported as Skipped or Cancelled and not as an
    // outcome of its own.
    return kind_ == NetworkWaitKind::Optional ? NetworkWaitEnd::Skipped : NetworkWaitEnd::Cancelled;
}

NetworkWaitEnd QtNetworkWaitWindow::showWait(NetworkWaitKind kind, const std::function<bool()> &answered)
{
    TfrmNetworkWait window(kind, answered);
    // Has to come before ShowModal, which returns only once the wait is over.
    ReportLauncherStartedWhenShown();
    return window.ShowModal();
}

} // namespace vyo
