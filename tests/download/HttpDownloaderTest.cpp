// DownloadFile, its worker and the stream proxy against the local HTTPS
// server, seen through the download window interface: a scripted window that
// records what a window would show and cancels where the test says, and the
// headless window used when none is installed.
#include "download/HttpDownloader.h"
#include "download/DownloadProgress.h"
#include "download/DownloadWindow.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "support/ErrorText.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/StatusTexts.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using vyo::DownloadFile;
using vyo::DownloadProgress;
using vyo::test::PatternBytes;
using vyo::test::ReadFile;
using vyo::test::ScriptedDownloadWindow;
using vyo::test::TestServer;

namespace {

// Runs DownloadFile against the local HTTPS server and compares the error text, what the window
// was shown, and the bytes and digest of the target file. This fixture installs a scripted window
// for each test, which can cancel on a status text or some time after it is shown. A second
// fixture installs none, so that the headless window and the process-wide terminate request come
// into play. The other tests drive the choice of window, DownloadProgress and the Content-Length
// parser directly, without a server.
class Download : public testing::Test
{
protected:
    QString target() const { return folder.filePath(QStringLiteral("file.bin")); }

    vyo::test::TempHome home;
    QTemporaryDir folder;
    TestServer server;
    ScriptedDownloadWindow window;
    // Must stay below window: members are destroyed in reverse order, so the window is uninstalled
    // before it ceases to exist.
    vyo::ScopedDownloadWindow installed{window};
};

// Transfers that end on their own: what the window was shown, and what the
// file holds.
struct OutcomeCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    const char *path;  // on the test server, or a whole URL
    const char *error; // "" for success
    QStringList statuses;
    qint64 fileSize; // of the pattern
};

// googletest finds this overload by the argument's type; without it a failing row would be printed
// as raw bytes.
void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadOutcome : public Download, public testing::WithParamInterface<OutcomeCase>
{
};

using vyo::test::Counts;
using vyo::test::Repeated;

// The file is checked after success and failure alike: DownloadFile creates it before it sends the
// request and leaves it in place when the transfer fails.
TEST_P(DownloadOutcome, ShowsAndStoresWhatArrived)
{
    const OutcomeCase &c = GetParam();
    if (vyo::test::BodyUnreadableUnderWine(c.path))
        GTEST_SKIP() << vyo::test::WineCloseReason;
    // A path that starts with a slash is joined to the test server's address, whose port is known
    // only at run time. UnknownHost gives a whole URL, which is used as it is.
    QString url = QString::fromUtf8(c.path);
    if (url.startsWith(u'/'))
        url = server.url(url);
    const QString error = vyo::test::ErrorText([&] { DownloadFile(QStringLiteral("Downloading..."), url, target()); });

    // An empty error in the table stands for NoError, the text ErrorText gives when nothing is
    // thrown.
    EXPECT_EQ(error, *c.error ? QString::fromUtf8(c.error) : vyo::test::NoError);
    // The window is opened once per call, even when no byte arrives or the transfer is tried
    // several times.
    EXPECT_EQ(window.captions(), QStringList{QStringLiteral("Downloading...")});
    EXPECT_EQ(Counts(window.statuses()), c.statuses);
    EXPECT_TRUE(QFileInfo::exists(target())) << "the file is never deleted here";
    EXPECT_EQ(ReadFile(target()), PatternBytes(c.fileSize));
}

const QString P60 = QStringLiteral("Download @ 60% (600 of 1000 bytes)");
const QString P100 = QStringLiteral("Download @ 100% (1000 of 1000 bytes)");

// The 400 ms pause keeps the two blocks apart, so that the window shows 600 and then 1000; without
// it both could be counted in one text. The NoContentLength and Chunked rows announce no total, so
// their texts have no percentage. Of 3000000000 bytes, 1000 round down to 0%, and four tries with
// two texts each give eight.
const OutcomeCase outcomeCases[] = {
    {"NotFound", "/status/404", "Unexpected response status code: 404", {}, 0},
    {"UnknownHost",
     "https://no-such-host.invalid/file.bin",
     "Host name resolution for \"no-such-host.invalid\" failed.",
     {},
     0},
    {"EmptyBody", "/bytes/0", "", {}, 0},
    {"SixteenRedirects", "/redirect/16?to=/bytes/1000", "", {P100}, 1000},
    {"BlocksOf600And400", "/bytes/1000?blocks=600,400&pause=400", "", {P60, P100}, 1000},
    {"HeaderNameInCapitals", "/bytes/1000?blocks=600,400&pause=400&lengthname=CONTENT-LENGTH", "", {P60, P100}, 1000},
    {"NoContentLength",
     "/bytes/1000?close=1&blocks=600,400&pause=400",
     "",
     {QStringLiteral("Downloaded 600 bytes"), QStringLiteral("Downloaded 1000 bytes")},
     1000},
    {"Chunked",
     "/bytes/1000?chunked=1&blocks=600,400&pause=400",
     "",
     {QStringLiteral("Downloaded 600 bytes"), QStringLiteral("Downloaded 1000 bytes")},
     1000},
    // Cut short: tried four times, each time from the start (the answer
    // has no validator to continue from).
    {"ContentLengthAbove2GiB", "/bytes/1000?length=3000000000&blocks=600,400&pause=400&abort=1",
     "Connection closed before the download was complete",
     Repeated({QStringLiteral("Download @ 0% (600 of 3000000000 bytes)"),
               QStringLiteral("Download @ 0% (1000 of 3000000000 bytes)")},
              4),
     1000},
};

// Names each test after its row instead of its index, so a failure can be found in the table and
// run alone by a filter.
INSTANTIATE_TEST_SUITE_P(Worker, DownloadOutcome, testing::ValuesIn(outcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase> &info) { return info.param.name; });

// The target is emptied before the answer is known, so a refused status leaves an empty file and
// not the old content.
TEST_F(Download, ExistingFileIsTruncatedEvenWhenTheDownloadFails)
{
    vyo::test::WriteFile(target(), "old content that must go");
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/status/500")), target());
              }),
              QStringLiteral("Unexpected response status code: 500"));
    EXPECT_TRUE(QFileInfo::exists(target()));
    EXPECT_EQ(QFileInfo(target()).size(), 0);
}

// The missing parent folder makes opening the target fail. That the window and the server have
// seen nothing fixes the order: first the file, then the window and the request.
TEST_F(Download, FileThatCannotBeCreatedFailsBeforeAnyWindowOrRequest)
{
    const QString path = folder.filePath(QStringLiteral("missing-folder/file.bin"));
#ifdef Q_OS_WIN
    // Windows words the reason its own way ("The system cannot find the
    // path specified."); the file and the form are the same.
    const QString message = vyo::test::ErrorText(
        [&] { DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/10")), path); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to create file \"%1\": ").arg(path)))
        << message.toStdString();
    // The prefix alone would pass the check above, so some text of the system must follow it.
    EXPECT_GT(message.size(), QStringLiteral("Unable to create file \"%1\": ").arg(path).size());
#else
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/10")), path);
              }),
              QStringLiteral("Unable to create file \"%1\": No such file or directory").arg(path));
#endif
    EXPECT_TRUE(window.captions().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---------------------------------------------------------------------------
// Cancel.

TEST_F(Download, CancelWhileBlocksArriveKeepsWholeBlocksAndEndsPromptly)
{
    // 200 blocks of 1000 bytes, one every 50 ms: 10 s if never cancelled.
    const qint64 size = 200000;
    QElapsedTimer sinceCancel;
    // Cancels once three texts have been recorded and starts the clock at that moment, so that the
    // time the blocks took until then is not measured.
    window.cancelOnStatus = [&](const QString &) {
        if (window.statuses().size() < 3)
            return false;
        sinceCancel.start();
        return true;
    };
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."),
                               server.url(QStringLiteral("/bytes/%1?block=1000&pause=50").arg(size)), target());
              }),
              QStringLiteral("Download terminated by user"));
    // If no cancel took place the timer was not started, and its elapsed time would mean nothing.
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 3000);
    EXPECT_EQ(window.cancels(), 1);

    const QByteArray file = ReadFile(target());
    EXPECT_GT(file.size(), 0);
    EXPECT_LT(file.size(), size);
    // Each block the server sends has 1000 bytes, so a remainder would mean that the cancel had
    // split one.
    EXPECT_EQ(file.size() % 1000, 0) << "whole blocks only";
    EXPECT_EQ(file, PatternBytes(file.size()));
    // The last text shown counts no more than the file holds.
    ASSERT_FALSE(window.statuses().isEmpty());
    // Takes the count out of the text: "Download @ 1% (3000 of 200000 bytes)" gives "3000 of
    // 200000 bytes)" after the bracket, and its first word is 3000.
    const qint64 shown = window.statuses().last().section(u'(', 1).section(u' ', 0, 0).toLongLong();
    EXPECT_GT(shown, 0);
    // The worker can store another block after the last text was shown, so the file may hold more
    // than the text says, but not less.
    EXPECT_LE(shown, file.size());
}

// Once all announced bytes are stored, a cancel comes too late to matter: the window has asked for
// it, yet DownloadFile returns without an error and the file is whole.
TEST_F(Download, CancelAfterTheLastBlockOfAKnownLengthChangesNothing)
{
    window.cancelOnStatus = [](const QString &text) { return text == P100; };
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/1000")), target());
              }),
              vyo::test::NoError);
    EXPECT_EQ(window.cancels(), 1);
    EXPECT_EQ(ReadFile(target()), PatternBytes(1000));
}

// A cancel while nothing arrives ends the download promptly.
TEST_F(Download, CancelWhileNothingArrivesEndsWithinASecond)
{
    vyo::test::SilentPort silent;
    const struct
    {
        const char *name;
        QString url;
        qint64 before; // bytes that arrive before the cancel
    } cases[] = {
        {"server never answers", server.url(QStringLiteral("/hang")), 0},
        {"waiting for data", server.url(QStringLiteral("/bytes/3000?blocks=1000,1000&pause=20000")), 1000},
        {"connecting", QStringLiteral("https://127.0.0.1:%1/file.bin").arg(silent.port()), 0},
    };
    // No caption is named, so the window of each row is cancelled, 300 ms after it is shown. Set
    // once for the whole loop, which makes the three cancels counted at the end.
    window.cancelWhenShown(QString(), 300);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(vyo::test::ErrorText([&] { DownloadFile(QStringLiteral("Downloading..."), c.url, target()); }),
                  QStringLiteral("Download terminated by user"));
        // 300 ms until the cancel and at most 3 s to end. The second row's pause alone would last
        // 20 s, so data cannot be what ends the wait.
        EXPECT_LT(timer.elapsed(), 300 + 3000);
        // The rows share one target, so this also shows that each download starts with an emptied
        // file: the last row leaves 0 bytes where the row before it left 1000.
        EXPECT_EQ(ReadFile(target()), PatternBytes(c.before));
    }
    EXPECT_EQ(window.cancels(), 3);
}

TEST_F(Download, OnlyTheCaptionNamedIsCancelled)
{
    // Only the second download has this caption. The first must run to its end, and the second
    // asks for a path that gives no answer, so its message comes from the cancel.
    window.cancelWhenShown(QStringLiteral("Downloading EDU..."));
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading REX..."), server.url(QStringLiteral("/bytes/100")),
                               target());
              }),
              vyo::test::NoError);
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading EDU..."), server.url(QStringLiteral("/hang")), target());
              }),
              QStringLiteral("Download terminated by user"));
    EXPECT_EQ(window.captions(),
              (QStringList{QStringLiteral("Downloading REX..."), QStringLiteral("Downloading EDU...")}));
    EXPECT_EQ(window.cancels(), 1);
}

// ---------------------------------------------------------------------------
// No window installed: the headless window.

class HeadlessDownload : public testing::Test
{
protected:
    // The terminate request belongs to the whole process. It is cleared before and after each
    // test, since one left over would cancel the next headless download.
    HeadlessDownload() { vyo::ResetTerminateRequest(); }
    ~HeadlessDownload() override { vyo::ResetTerminateRequest(); }
    QString target() const { return folder.filePath(QStringLiteral("file.bin")); }

    vyo::test::TempHome home;
    QTemporaryDir folder;
    TestServer server;
};

// The blocks are 100 ms apart and the file is read right after the call, so a DownloadFile that
// returned early would leave it short.
TEST_F(HeadlessDownload, WaitsForTheDownloadToEnd)
{
    DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/5000?blocks=1000&pause=100")),
                 target());
    EXPECT_EQ(ReadFile(target()), PatternBytes(5000));
}

TEST_F(HeadlessDownload, ATerminateRequestCancelsTheDownload)
{
    // Requested before the download, and while blocks arrive.
    const struct
    {
        const char *name;
        int requestAfterMs; // -1: before DownloadFile
        bool someArrived;
    } cases[] = {{"before", -1, false}, {"while blocks arrive", 500, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The request of the row before is still set and would cancel this download at its start.
        vyo::ResetTerminateRequest();
        // A single-shot timer needs a running event loop on this thread. Nothing in the test runs
        // one, so the second row also shows that DownloadFile does while it waits.
        if (c.requestAfterMs < 0)
            vyo::RequestTerminate();
        else
            QTimer::singleShot(c.requestAfterMs, [] { vyo::RequestTerminate(); });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(vyo::test::ErrorText([&] {
                      DownloadFile(QStringLiteral("Downloading..."),
                                   server.url(QStringLiteral("/bytes/200000?block=1000&pause=50")), target());
                  }),
                  QStringLiteral("Download terminated by user"));
        // All 200 blocks, 50 ms apart, would take about 10 s.
        EXPECT_LT(timer.elapsed(), 3000);
        const QByteArray file = ReadFile(target());
        EXPECT_EQ(file, PatternBytes(file.size()));
        // A request made beforehand leaves the file empty but still created; one made after 500 ms
        // finds some blocks stored, and these stay.
        EXPECT_EQ(file.size() > 0, c.someArrived);
    }
}

// The interface itself, without a network.

class RecordingWindow : public vyo::DownloadWindow
{
public:
    void showProgress(const QString &caption, DownloadProgress &) override { shown.append(caption); }
    QStringList shown;
};

// Installed windows nest like a stack: the end of each scope puts back the window that was in use
// before it, so scopes must end in the reverse order of their start. Addresses are compared, which
// also shows that the headless window is the same object before and after.
TEST(DownloadWindowInUse, IsTheInstalledWindowElseTheHeadlessOne)
{
    vyo::DownloadWindow *const headless = &vyo::DownloadWindowInUse();
    EXPECT_NE(dynamic_cast<vyo::HeadlessDownloadWindow *>(headless), nullptr);
    RecordingWindow outer, inner;
    {
        vyo::ScopedDownloadWindow installOuter(outer);
        EXPECT_EQ(&vyo::DownloadWindowInUse(), &outer);
        {
            vyo::ScopedDownloadWindow installInner(inner);
            EXPECT_EQ(&vyo::DownloadWindowInUse(), &inner);
        }
        EXPECT_EQ(&vyo::DownloadWindowInUse(), &outer);
    }
    EXPECT_EQ(&vyo::DownloadWindowInUse(), headless);
}

TEST(HeadlessDownloadWindow, ReturnsWhenTheDownloadEndsWithoutCancelling)
{
    DownloadProgress progress;
    // The timer can fire only if showProgress runs an event loop. With progress as its context,
    // the callback runs on that object's thread and is dropped if the object is gone.
    QTimer::singleShot(50, &progress, [&] { progress.finish(); });
    vyo::HeadlessDownloadWindow().showProgress(QStringLiteral("Downloading..."), progress);
    EXPECT_TRUE(progress.hasEnded());
    EXPECT_FALSE(progress.cancelRequested());
}

TEST(HeadlessDownloadWindow, ATerminateRequestCancelsAndReturns)
{
    vyo::ResetTerminateRequest();
    DownloadProgress progress;
    QTimer::singleShot(50, &progress, [] { vyo::RequestTerminate(); });
    vyo::HeadlessDownloadWindow().showProgress(QStringLiteral("Downloading..."), progress);
    // Cleared before the checks, so that the request cannot reach a later test in this process.
    vyo::ResetTerminateRequest();
    // Nothing calls finish() here: a requested cancel and an ended download are separate states,
    // and the window returns on the first without waiting for the second.
    EXPECT_FALSE(progress.hasEnded());
    EXPECT_TRUE(progress.cancelRequested());
}

TEST(DownloadProgress, TheWorkersCountsArriveWithOneFirstBlockSignalOnTheObjectsThread)
{
    DownloadProgress progress;
    int firstBlockSignals = 0, endedSignals = 0;
    bool onOwnThread = false;
    QObject::connect(&progress, &DownloadProgress::firstBlockArrived, [&] {
        ++firstBlockSignals;
        onOwnThread = QThread::currentThread() == progress.thread();
    });
    QObject::connect(&progress, &DownloadProgress::ended, [&] { ++endedSignals; });
    std::thread worker([&] {
        progress.publish(600, 1000);
        progress.publish(1000, 5); // the total counts only with the first block
    });
    // With the worker joined both counts are surely published, yet the signal has not been seen:
    // its delivery waits for this thread to process events.
    worker.join();
    EXPECT_EQ(firstBlockSignals, 0) << "emitted on the object's thread, not the worker's";
    QCoreApplication::processEvents();
    EXPECT_EQ(firstBlockSignals, 1);
    EXPECT_TRUE(onOwnThread);
    // The later count replaces the earlier one, while the total stays that of the first call, 1000
    // and not 5.
    EXPECT_EQ(progress.bytesStored(), 1000);
    EXPECT_EQ(progress.announcedTotal(), 1000);
    // Ending twice is allowed and emits the signal once. It arrives at once, as no events are
    // processed before the check.
    progress.finish();
    progress.finish();
    EXPECT_EQ(endedSignals, 1);
    EXPECT_TRUE(progress.hasEnded());
}

// ---------------------------------------------------------------------------
// The digest computed while the bytes stream in.

QByteArray Sha256Hex(QCryptographicHash &hash)
{
    return hash.result().toHex();
}

// The digest covers the body alone, not its framing: a million bytes sent in chunks of 3000 must
// give the same digest as with a length. The file is hashed again on its own, so that a correct
// digest beside a wrong file fails as well.
TEST_F(Download, DigestSeesExactlyTheBytesOfTheFile)
{
    // Known digests: the FIPS 180-2 examples "abc" and one million "a".
    server.addFile(QStringLiteral("abc.bin"), "abc");
    server.addFile(QStringLiteral("million-a.bin"), QByteArray(1000000, 'a'));
    const QByteArray abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const QByteArray millionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    const QByteArray empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const struct
    {
        const char *path;
        QByteArray digest;
    } cases[] = {
        {"/files/abc.bin", abc},
        {"/files/million-a.bin", millionA},
        {"/files/million-a.bin?chunked=1&block=3000", millionA},
        {"/files/million-a.bin?close=1", millionA},
        {"/bytes/0", empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        if (vyo::test::BodyUnreadableUnderWine(c.path))
            continue; // see WineCloseReason
        // A new object for each row, so that no bytes of the row before are counted.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        DownloadFile(QStringLiteral("Downloading..."), server.url(QString::fromUtf8(c.path)), target(), &hash);
        EXPECT_EQ(Sha256Hex(hash), c.digest);
        EXPECT_EQ(QCryptographicHash::hash(ReadFile(target()), QCryptographicHash::Sha256).toHex(), c.digest);
    }
}

// The cut-off answer is tried again from the start, which empties the file each time. The digest
// must start over with it: if it went on adding, it would cover several times the 1000 bytes that
// the file holds.
TEST_F(Download, DigestOfAnEndedTransferCoversWhatTheFileHolds)
{
    // Cut off by the server after 1000 bytes, and cancelled after a few blocks.
    const struct
    {
        const char *name;
        const char *path;
        int cancelAfterStatuses; // 0: not cancelled
    } cases[] = {
        {"cut off", "/bytes/1000?length=3000&blocks=600,400&pause=100&abort=1", 0},
        {"cancelled", "/bytes/200000?block=1000&pause=50", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window.cancelOnStatus = [&](const QString &) {
            // The test for 0 is needed: any number of texts is >= 0, so the cut-off row would be
            // cancelled at its first text.
            return c.cancelAfterStatuses > 0 && window.statuses().size() >= c.cancelAfterStatuses;
        };
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The rows fail for different reasons, so only the fact that they fail is checked here.
        EXPECT_NE(vyo::test::ErrorText([&] {
                      DownloadFile(QStringLiteral("Downloading..."), server.url(QString::fromUtf8(c.path)), target(),
                                   &hash);
                  }),
                  vyo::test::NoError);
        const QByteArray file = ReadFile(target());
        EXPECT_GT(file.size(), 0);
        EXPECT_EQ(file, PatternBytes(file.size()));
        EXPECT_EQ(Sha256Hex(hash), QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
    }
}

// ---------------------------------------------------------------------------

TEST(AnnouncedContentLength, ReadsTheFirstContentLengthAs64Bits)
{
    struct Case
    {
        QList<QByteArray> lines;
        // 0 also means that there is no usable length: the line is missing, or its value is empty,
        // negative, followed by other characters or too large for 64 bits.
        qint64 expected;
    };
    // 2147483648 is one more than an int can hold. X-Content-Length shows that the whole name must
    // match, not just its end, and of two lengths the first counts, 7 and not 9.
    const Case cases[] = {
        {{"Content-Length: 1000"}, 1000},
        {{"CONTENT-LENGTH: 1000"}, 1000},
        {{"content-length:    42"}, 42},
        {{"Content-Length: 3000000000"}, 3000000000},
        {{"Content-Length: 2147483648"}, 2147483648},
        {{"Content-Type: text/plain", "Content-Length: 7", "Content-Length: 9"}, 7},
        {{"Content-Length: 0"}, 0},
        {{"Content-Length: -5"}, 0},
        {{"Content-Length: 12abc"}, 0},
        {{"Content-Length: "}, 0},
        {{"Content-Length: 99999999999999999999999"}, 0},
        {{"X-Content-Length: 5"}, 0},
        {{}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vyo::AnnouncedContentLength(c.lines), c.expected)
            << (c.lines.isEmpty() ? "" : c.lines.last().constData());
}

} // namespace
