#pragma once

// The worker of one download (THttpDownloaderThread): the thread that runs
// the requests of one URL with their retries, stores the body in the target
// file (and its digest), keeps the partial-download record in step with the
// answer, and publishes the progress the download window shows. Used by
// HttpDownloader.cpp only.

#include "download/DownloadProgress.h"
#include "download/PartialDownload.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

class QCryptographicHash;
class QEventLoop;
class QFile;

namespace vyo {

class HttpClient;

// Where the worker stores the body.
struct DownloadTarget
{
    QFile *file = nullptr;                   // open for writing at its end; not owned
    QString recordPath;                      // empty: no record is kept
    QCryptographicHash *digest = nullptr;    // not owned; null when not asked for
    std::optional<PartialRecord> resumeFrom; // the record of the partial data continued
};

// The worker of one download. Starts at once on creation and publishes the
// count into Progress after every block; the window refreshes from there at
// its own pace. The worker never waits for the GUI thread except for its
// last act, CloseWindow.
class THttpDownloaderThread : public QThread
{
public:
    THttpDownloaderThread(DownloadProgress &progress, const QString &url, DownloadTarget target);
    // Asks the worker to stop and waits for it (see Join).
    ~THttpDownloaderThread() override;
    THttpDownloaderThread(const THttpDownloaderThread &) = delete;
    THttpDownloaderThread &operator=(const THttpDownloaderThread &) = delete;

    const QString SourceUrl;
    qint64 BytesReceived = 0;     // worker thread: bytes handed over, also a refused block
    const DownloadTarget Target;  // the file is used by the worker only while it runs
    HttpClient *Client = nullptr; // worker thread, while an attempt runs
    DownloadProgress &Progress;   // not owned; its cancel request is the terminate flag
    QString ErrorMessage;         // written by the worker, read after it has ended

    // Worker thread: stores one block of the body (the stream proxy's write).
    qint64 store(const char *buffer, qint64 count);
    // Worker thread: writes what store() collected; a failure raises "Unable
    // to write" with the system's reason.
    void writePending();
    // GUI thread: the worker's last act; tells the window the download ended.
    void CloseWindow();
    // GUI thread: sets the terminate flag, then waits for the worker to end
    // while still carrying out what it hands over, so it cannot deadlock.
    void Join();

protected:
    void run() override;

private:
    void Execute();
    // Feeds the digest the bytes already in a continued file.
    void hashExistingPart();
    // One request; raises its failure.
    void attempt();
    // The first block of a response: decides whether it continues the file.
    void beginResponse();
    // Raises "Not enough free space on ..." when the disk of the file has
    // less than `bytes` free; nothing for an unknown size (0).
    void requireSpaceFor(qint64 bytes) const;
    // Empties the file and the digest: the next request asks for everything.
    void startOver();
    // Waits `nominalMs` (scaled for tests) before retry `retry`, showing the
    // countdown; a cancel ends the wait with "Download terminated by user".
    void waitBeforeRetry(int retry, qint64 nominalMs);
    // The body is complete: the file's last flush and close, then the record
    // names the whole size.
    void finishFile();
    // Worker thread, from libcurl's transfer-info callback.
    bool cancelTakesEffect() const;
    // Writes `size` bytes at `data` to the file (and the digest); `size` is
    // already counted in offset_, and what is not written is taken off it.
    void writeOut(const char *data, qsizetype size);

    bool workerEnded_ = false;       // GUI thread: finished() has arrived
    QEventLoop *joinLoop_ = nullptr; // GUI thread: the loop Join runs
    // Worker thread:
    qint64 offset_ = 0;    // bytes in the file
    QByteArray validator_; // of the answer the file's bytes came from
    qint64 total_ = 0;     // the whole file's size, 0 when unknown
    // Stored but not yet written: the first pendingSize_ bytes of a block
    // of PendingLimit bytes, allocated once and reused for every write.
    std::unique_ptr<char[]> pending_;
    qsizetype pendingSize_ = 0;
    bool responseBegun_ = false;
    bool discardPartial_ = false; // the answer does not continue the file
};

} // namespace vyo
