/*
 * Stands in for a download window by running a nested event loop until the download ends, the
 * script cancels it or termination is requested. These ways out all go through one stop function,
 * whose flag lets only the first take effect. A cancel plan has to be set before the download is
 * shown, because it is looked up once, just before the loop starts.
 */
#include "ScriptedDownloadWindow.h"

#include "download/DownloadProgress.h"
#include "download/DownloadStatus.h"
#include "platform/Terminate.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

namespace vyo::test {

void ScriptedDownloadWindow::cancelWhenShown(const QString &caption, int afterMs)
{
    plan_ = CancelPlan{caption, afterMs};
}

void ScriptedDownloadWindow::showProgress(const QString &caption, DownloadProgress &download)
{
    captions_.append(caption);
    if (download.hasEnded())
        return;

    QEventLoop loop;
    bool over = false; // after a cancel or the end nothing more is recorded
    qint64 shownBytes = 0;
    QString shownText = DownloadStatusText(0, 0);
    const auto stop = [&](bool cancel) {
        if (over)
            return;
        over = true;
        if (cancel)
            download.requestCancel();
        loop.quit();
    };
    const auto cancelByScript = [&] {
        if (over)
            return;
        ++cancels_;
        stop(true);
    };
    const auto show = [&] {
        const qint64 bytes = download.bytesStored();
        const QString text = download.statusText();
        if (over || (bytes == shownBytes && text == shownText))
            return;
        shownBytes = bytes;
        // More bytes can still give the same text; then only the byte count is updated.
        if (text == shownText)
            return;
        shownText = text;
        statuses_.append(text);
        if (cancelOnStatus && cancelOnStatus(text))
            cancelByScript();
    };

    // The loop is the context object of these connections, so they end with it and no lambda
    // outlives the locals it captures.
    QObject::connect(&download, &DownloadProgress::firstBlockArrived, &loop, show);
    QObject::connect(&download, &DownloadProgress::ended, &loop, [&] {
        // The final text has to be recorded before the flag is set, since show() records nothing
        // after that.
        show();
        stop(false);
    });
    QTimer tick;
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, &loop, show);
    tick.start();
    if (plan_ && (plan_->caption.isEmpty() || plan_->caption == caption))
        QTimer::singleShot(plan_->afterMs, &loop, cancelByScript);
    const auto endOnTerminate = [&] {
        if (TerminateRequested())
            stop(true);
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     endOnTerminate);
    QTimer::singleShot(0, &loop, endOnTerminate);

    loop.exec();
}

} // namespace vyo::test
