/*
 * Shows the progress of an unpack that runs elsewhere, by polling its state from a timer. The call
 * blocks in a local event loop, which keeps the dialog painted, and returns once a poll finds the
 * unpack ended. The dialog stays hidden until the delay has passed, so a short unpack shows no
 * window.
 */
#include "UnpackProgressWindow.h"

#include "app/LauncherUpdateStage.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vyo {

namespace {

// A dialog that the player cannot close: it goes when the unpack is over.
class UnpackDialog final : public QDialog
{
public:
    UnpackDialog()
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
    }
    void reject() override {} // Escape

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

void QtUnpackWindow::showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs)
{
    if (progress.state().ended)
        return;

    UnpackDialog dialog;
    dialog.setObjectName(QStringLiteral("unpackWindow"));
    dialog.setWindowTitle(caption);
    dialog.setModal(true);
    auto *layout = new QVBoxLayout(&dialog);
    auto *bar = new QProgressBar(&dialog);
    bar->setObjectName(QStringLiteral("unpackBar"));
    // The bar counts in thousandths because QProgressBar takes int values, which a large byte
    // count could overflow.
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setMinimumWidth(360);
    auto *file = new QLabel(&dialog);
    file->setObjectName(QStringLiteral("unpackFile"));
    file->setMinimumWidth(360);
    layout->addWidget(bar);
    layout->addWidget(file);

    QEventLoop loop;
    const auto refresh = [&] {
        const UnpackProgress::State state = progress.state();
        if (state.ended) {
            loop.quit();
            return;
        }
        // A total of zero would divide by zero, so the bar keeps its value until the total is
        // known.
        if (state.total > 0) {
            // For example, 1500 of 6000 bytes gives 0.25 and a bar value of 250; a count beyond
            // the total stops at 1000.
            const double part =
                static_cast<double>(std::min(state.completed, state.total)) / static_cast<double>(state.total);
            bar->setValue(static_cast<int>(part * 1000.0));
        }
        // A long path keeps its end, where the file's own name is.
        file->setText(file->fontMetrics().elidedText(state.file, Qt::ElideMiddle, file->width()));
    };
    QTimer ticker;
    ticker.setInterval(100);
    QObject::connect(&ticker, &QTimer::timeout, &dialog, refresh);
    // With the dialog as context, the timer dies with it: if the call returns before the delay is
    // over, the lambda cannot run on destroyed locals.
    QTimer::singleShot(showAfterMs, &dialog, [&] {
        if (progress.state().ended)
            return;
        refresh();
        ReportLauncherStartedWhenShown();
        dialog.show();
    });
    ticker.start();
    loop.exec();
    // A close() would be refused by closeEvent; hide() does not ask it.
    dialog.hide();
}

} // namespace vyo
