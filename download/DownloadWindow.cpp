#include "DownloadWindow.h"

#include "download/DownloadProgress.h"
#include "platform/Terminate.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

namespace vyo {

namespace {
DownloadWindow *current = nullptr;
}

void HeadlessDownloadWindow::showProgress(const QString &, DownloadProgress &download)
{
    if (download.hasEnded())
        return;
    QEventLoop loop;
    QObject::connect(&download, &DownloadProgress::ended, &loop, &QEventLoop::quit);
    // A request to terminate the application ends the wait after each batch
    // of events, as it ends the modal run of a real window.
    const auto endOnTerminate = [&loop] {
        if (TerminateRequested())
            loop.quit();
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                     endOnTerminate);
    QTimer::singleShot(0, &loop, endOnTerminate);
    loop.exec();
    if (!download.hasEnded())
        download.requestCancel();
}

DownloadWindow &DownloadWindowInUse()
{
    static HeadlessDownloadWindow headless;
    return current ? *current : headless;
}

ScopedDownloadWindow::ScopedDownloadWindow(DownloadWindow &window)
    : previous_(current)
{
    current = &window;
}

ScopedDownloadWindow::~ScopedDownloadWindow()
{
    current = previous_;
}

} // namespace vyo
