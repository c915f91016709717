#pragma once

// The download window: DownloadFile fetches one URL into one file on a
// worker thread while a small modal window shows the progress and offers
// Cancel. Runs on the GUI thread.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

class QEventLoop;
class QIODevice;
class QLabel;
class QProgressBar;

namespace vyo {

class HttpClient;
class THttpDownloaderThread;

// Fetches `url` (request profile of HttpClient) into the file `path`, shown
// in a modal progress window titled `caption`. The file is created, or
// truncated, before anything goes on the network ("Unable to create file
// "<path>": <reason>" when that fails, with no window). Returns once the
// transfer has ended and the window is gone; a failed or cancelled transfer
// raises vyo::Error with its text ("Download terminated by user" for a
// cancel). The file is closed on every path and never deleted here: after a
// failure it holds what arrived before it.
void DownloadFile(const QString &caption, const QString &url, const QString &path);

// The same for a device already open for writing; only DownloadFile calls it.
void DownloadToStream(const QString &caption, const QString &url, QIODevice &target);

// The total size announced by the first "Content-Length" line (name in any
// letter case) of `headerLines`: its value with leading blanks skipped, read
// as a 64-bit decimal number. 0 (unknown) when the line is missing, the
// value malformed, negative or out of range.
qint64 AnnouncedContentLength(const QList<QByteArray> &headerLines);

// The progress window: 512 x 128, fixed border, only a close box, centred.
// From top to bottom: StatusPanel, ProgressBar, the button row with Cancel.
// Cancel, Escape and the close box end the modal run with the cancel result.
class THttpDownloader : public QDialog
{
    Q_OBJECT

public:
    explicit THttpDownloader(QWidget *owner = nullptr);

    QLabel *StatusPanel;       // "Waiting for connection" until the first block
    QProgressBar *ProgressBar; // indeterminate until the first block
    QString ErrorMessage;      // the worker's failure text; written by the
                               // worker, read after it has ended

    // Test seam: called on the GUI thread with every download window right
    // after it is built, before its worker starts. Empty by default.
    static void setWindowObserver(std::function<void(THttpDownloader &)> observer);

Q_SIGNALS:
    // Emitted with every text UpdateProgress puts into StatusPanel.
    void statusShown(const QString &text);
};

// The worker of one download. Starts at once on creation. The GUI thread
// refreshes the window from what the worker publishes after every block, at
// display rate (at most about 60 times a second), at the first block, and
// once more before the window closes; the worker never waits for the GUI
// thread except for its last act, CloseWindow.
class THttpDownloaderThread : public QThread
{
    Q_OBJECT

public:
    THttpDownloaderThread(THttpDownloader *window, const QString &url, QIODevice *target);
    // Asks the worker to stop and waits for it (see Join).
    ~THttpDownloaderThread() override;

    const QString SourceUrl;
    qint64 ContentLength = 0;      // GUI thread: the total shown, 0 while unknown
    qint64 BytesReceived = 0;      // worker thread: bytes handed over, also a refused block
    QIODevice *const Target;       // not owned
    HttpClient *Client = nullptr;  // worker thread, while Execute runs
    THttpDownloader *const Window; // not owned

    // GUI thread: refreshes StatusPanel and ProgressBar from the published
    // progress. The first refresh switches the bar to its determinate style
    // and shows it only for a known size.
    void UpdateProgress();
    // GUI thread: the worker's last act; shows the final count of a
    // transfer still on screen, then closes the window.
    void CloseWindow();

    // GUI thread: sets the terminate flag, then waits for the worker to end
    // while still carrying out what it hands over, so it cannot deadlock.
    void Join();

protected:
    void run() override;

private:
    friend class THttpDownloaderStreamProxy;

    void Execute();
    // Worker thread: called after every block stored in Target.
    void publish(qint64 written);
    // GUI thread: UpdateProgress when there is something new to show.
    void refresh();
    // Worker thread, from libcurl's transfer-info callback.
    bool cancelTakesEffect() const;

    QTimer displayTimer_;
    bool workerEnded_ = false;         // GUI thread: finished() has arrived
    QEventLoop *joinLoop_ = nullptr;   // GUI thread: the loop Join runs
    bool firstBlockPublished_ = false; // worker thread
    qint64 shownBytes_ = 0;            // GUI thread: the count on screen
    int barShift_ = 0;                 // GUI thread: bar units are bytes >> barShift_
    // Published by the worker, read by the GUI thread.
    std::atomic<qint64> writtenBytes_{0};
    std::atomic<qint64> announcedLength_{0}; // stored before the first count
};

// The body's destination for the HTTP client: counts each block, refuses it
// with "Download terminated by user" once the worker's terminate flag is
// set, writes it to the target and publishes the progress.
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

} // namespace vyo
