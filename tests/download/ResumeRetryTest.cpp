// Downloads that survive faults, against the local HTTPS server: partial
// data continued with range requests, transient failures tried again, and
// every write checked.
#include "download/DownloadStatus.h"
#include "download/HttpDownloader.h"
#include "download/PartialDownload.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "support/ErrorText.h"
#include "support/FileLinks.h"
#include "support/FileSizeLimit.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/ScopedNetworkSettings.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using vyo::DownloadFile;
using vyo::DownloadFileResumable;
using vyo::PartialRecord;
using vyo::test::ErrorText;
using vyo::test::NoError;
using vyo::test::PatternBytes;
using vyo::test::ReadFile;
using vyo::test::ScriptedDownloadWindow;
using vyo::test::TestServer;

namespace {

// Compared as the whole error text, so a reworded message in the downloader fails the
// cut-connection test here. The tables of the retry tests spell the same sentence out again,
// because their fields are plain C strings.
const QString ClosedEarly = QStringLiteral("Connection closed before the download was complete");

// Gives the raw 32 bytes, not hex, which is the form QCryptographicHash::result() returns and the
// tests compare with.
QByteArray Sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Each test gets its own server, folder and window, so request counts and window texts start
// empty. Within one test they pile up: tests that loop over cases on the same server compare
// request counts before and after each case.
class Resume : public testing::Test
{
protected:
    QString target() const { return folder.filePath(QStringLiteral("file.download")); }
    QString record() const { return vyo::PartialRecordPathFor(target()); }

    // Leaves what an interrupted download of `url` would: the first
    // `partial` bytes and a record.
    void leavePartial(const QString &url, qint64 partial, const QByteArray &validator, qint64 size)
    {
        // The byte count is not checked against `size`, and one case leaves more bytes than the
        // record allows. The tests rely on PatternBytes(n) being the first n bytes of every longer
        // pattern; without that, a correctly continued file could not equal PatternBytes(size).
        vyo::test::WriteFile(target(), PatternBytes(partial));
        vyo::WritePartialRecord(record(), PartialRecord{url, validator, size});
    }

    // The Range and If-Range lines of every request, in order.
    QStringList rangeHeaders() const
    {
        // Covers all requests since the server started, so a second download in the same test adds
        // to the list. A continuing request contributes two neighbouring entries, Range and then
        // If-Range, and callers index the list on that basis. A request for the whole file
        // contributes nothing.
        QStringList lines;
        for (const QString &line : server.requestHeaders()) {
            if (line.startsWith(QLatin1String("Range:")) || line.startsWith(QLatin1String("If-Range:")))
                lines.append(line);
        }
        return lines;
    }

    vyo::test::TempHome home;
    QTemporaryDir folder;
    TestServer server;
    ScriptedDownloadWindow window;
    // Must stay below `window`: members are built in order and destroyed in reverse, so the window
    // exists before it is installed and outlives the installation.
    vyo::ScopedDownloadWindow installed{window};
};

// ---------------------------------------------------------------------------
// Continuing partial data left by an earlier run: 40000 of 100000 bytes.

struct ContinueCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores, as GoogleTest demands.
    const char *name;
    const char *query;     // options of /ranged/100000
    // Sent back as it stands in If-Range, so an entity tag keeps its double quotes and a date
    // keeps its HTTP form.
    const char *validator; // in the record
    // 1 when the answer to the range request can be used, be it the rest or the whole file; 2 when
    // that answer has to be dropped and the file asked for again.
    int requests;          // that reach the server
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct, which are mostly pointers.
void PrintTo(const ContinueCase &c, std::ostream *os)
{
    *os << c.name;
}

class ResumeContinue : public Resume, public testing::WithParamInterface<ContinueCase>
{
};

TEST_P(ResumeContinue, EndsWithTheWholeFileAndADigestOfIt)
{
    const ContinueCase &c = GetParam();
    const qint64 size = 100000;
    // The query is filled in last because one of them contains %22, which a further arg() would
    // take for a place marker. The same address goes into the record, so the partial data counts
    // as belonging to this download.
    const QString url = server.url(QStringLiteral("/ranged/%1%2").arg(size).arg(QString::fromUtf8(c.query)));
    leavePartial(url, 40000, c.validator, size);

    // Handed over empty although 40000 bytes are already on disk. To match, the download has to
    // feed it those bytes as well when it continues, and must not leave them in it when it starts
    // over.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target(), &digest); }),
              NoError);

    EXPECT_EQ(ReadFile(target()), PatternBytes(size));
    EXPECT_EQ(digest.result(), Sha256(PatternBytes(size))) << "the digest covers the whole file";
    // A finished download keeps its record, naming the whole size, until
    // its user is done with the file.
    const std::optional<PartialRecord> kept = vyo::ReadPartialRecord(record());
    // Stops the test here, because the lines below read through the optional and that is undefined
    // when it is empty.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Url, url);
    EXPECT_EQ(kept->Size, size);
    EXPECT_EQ(server.requests().size(), c.requests);
    // The first request continues from the partial size with the validator.
    const QStringList ranges = rangeHeaders();
    // Guards the two index accesses below; the exact count is checked after them.
    ASSERT_GE(ranges.size(), 2);
    EXPECT_EQ(ranges[0], QStringLiteral("Range: bytes=40000-"));
    EXPECT_EQ(ranges[1], QStringLiteral("If-Range: ") + QString::fromUtf8(c.validator));
    // A later request (after a refusal or a lie) asks for everything.
    EXPECT_EQ(ranges.size(), 2);
    // The same first text is expected in every case, also where the server then makes the download
    // start over: 40000 of the recorded 100000 bytes is 40%.
    ASSERT_FALSE(window.statuses().isEmpty());
    EXPECT_EQ(window.statuses().first(), QStringLiteral("Download @ 40% (40000 of 100000 bytes)"))
        << "the window starts at the resumed percentage";
    EXPECT_EQ(window.statuses().last(), QStringLiteral("Download @ 100% (100000 of 100000 bytes)"));
}

// With a changed validator, If-Range makes the server send the whole file in the same answer, so
// one request is enough: the record says "v1" while the server's tag is "v2", its quotes written
// as %22. A refused range or a false Content-Range brings no usable body, hence the second
// request.
const ContinueCase continueCases[] = {
    {"RangeHonoured", "?block=20000&pause=200", "\"v1\"", 1},
    {"LastModifiedAsValidator", "?lastmod=1&block=20000&pause=200", "Wed, 21 Oct 2015 07:28:00 GMT", 1},
    {"RangeIgnoredStartsOver", "?ranges=ignore", "\"v1\"", 1},
    {"ValidatorChangedStartsOver", "?etag=%22v2%22", "\"v1\"", 1},
    {"RangeRefusedDiscardsAndStartsOver", "?ranges=refuse", "\"v1\"", 2},
    {"ContentRangeLyingAboutTheStart", "?ranges=badstart", "\"v1\"", 2},
    {"ContentRangeLyingAboutTheTotal", "?ranges=badtotal", "\"v1\"", 2},
};

// The lambda replaces the default numbering, so a case is called, for example,
// Download/ResumeContinue.EndsWithTheWholeFileAndADigestOfIt/RangeHonoured and can be picked by
// that name in a filter.
INSTANTIATE_TEST_SUITE_P(Download, ResumeContinue, testing::ValuesIn(continueCases),
                         [](const testing::TestParamInfo<ContinueCase> &info) { return info.param.name; });

// Partial data that does not belong to the download is never continued.
TEST_F(Resume, PartialDataOfAnotherKindStartsOverWithoutARange)
{
    const QString url = server.url(QStringLiteral("/ranged/5000"));
    const struct
    {
        const char *name;
        // Runs inside the loop and not while the table is built. Each case has to replace the
        // finished file and record that the download of the case before it left behind.
        std::function<void()> leave;
    } cases[] = {
        {"another address", [&] { leavePartial(server.url(QStringLiteral("/ranged/6000")), 1000, "\"v1\"", 6000); }},
        {"longer than the whole", [&] { leavePartial(url, 6000, "\"v1\"", 5000); }},
        {"no record",
         [&] {
             // The preceding case ended in a complete download, which keeps its record, so it has
             // to be removed here for this case to be what its name says.
             QFile::remove(record());
             // These bytes differ from the pattern, so continuing after them would also show in
             // the file's content.
             vyo::test::WriteFile(target(), QByteArray(1000, 'x'));
         }},
        {"unreadable record",
         [&] {
             // A true prefix this time, with a record that has an address and a size but no
             // validator.
             vyo::test::WriteFile(target(), PatternBytes(1000));
             vyo::test::WriteFile(record(), "Url=" + url.toUtf8() + "\nSize=5000\n");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        const int before = server.requests().size();
        EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target()); }), NoError);
        EXPECT_EQ(ReadFile(target()), PatternBytes(5000));
        EXPECT_EQ(server.requests().size(), before + 1);
        // Looks at the requests of all cases so far. It is the check that matters where the
        // leftover is a true prefix: continuing it would give the right content too, and only the
        // headers would tell.
        EXPECT_TRUE(rangeHeaders().isEmpty());
    }
}

TEST_F(Resume, PartialDataBehindALinkIsNotWrittenThrough)
{
    if (vyo::test::RunningUnderWine())
        GTEST_SKIP() << "Wine shows a link to a file as the file itself";
    const QString url = server.url(QStringLiteral("/ranged/5000"));
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.bin"));
    vyo::test::WriteFile(elsewhere, PatternBytes(1000));
    vyo::test::MakeSymbolicLink(elsewhere, target());
    // A fatal assertion inside a helper function returns from that helper only, so the test has to
    // ask whether the preparation failed before it goes on.
    ASSERT_FALSE(HasFailure());
    // The record fits the address, and the 1000 bytes behind the link are a true prefix. The link
    // itself is thus the one thing that keeps the data from being continued.
    vyo::WritePartialRecord(record(), PartialRecord{url, "\"v1\"", 5000});

    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target()); }), NoError);
    EXPECT_FALSE(QFileInfo(target()).isSymLink());
    EXPECT_EQ(ReadFile(target()), PatternBytes(5000));
    // Had the download written through the link, this file would have grown or been replaced by
    // the 5000 bytes.
    EXPECT_EQ(ReadFile(elsewhere), PatternBytes(1000));
}

// A connection cut three times, then the whole download interrupted: every
// retry continues where the last stopped, and so does the next download.
TEST_F(Resume, CutConnectionsAreContinuedByRetriesAndByTheNextDownload)
{
    // Four answers break off after 10000 bytes each: the first request and its three retries bring
    // 4 x 10000 = 40000 bytes and use up both the retries and the cuts. The next download
    // therefore gets the remaining 60000 bytes in one go.
    const QString url = server.url(QStringLiteral("/ranged/100000?cut=10000&cuts=4&block=5000"));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target(), &digest); }),
              ClosedEarly);
    EXPECT_EQ(ReadFile(target()), PatternBytes(40000));
    // Even after a failure the digest matches exactly what is on disk, with nothing counted twice
    // across the retries.
    EXPECT_EQ(digest.result(), Sha256(PatternBytes(40000)));
    EXPECT_EQ(vyo::ReadPartialRecord(record()), (PartialRecord{url, "\"v1\"", 100000}));
    // Three pairs for four requests, since the first one had nothing to continue.
    EXPECT_EQ(rangeHeaders(), (QStringList{QStringLiteral("Range: bytes=10000-"), QStringLiteral("If-Range: \"v1\""),
                                           QStringLiteral("Range: bytes=20000-"), QStringLiteral("If-Range: \"v1\""),
                                           QStringLiteral("Range: bytes=30000-"), QStringLiteral("If-Range: \"v1\"")}));

    QCryptographicHash whole(QCryptographicHash::Sha256);
    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target(), &whole); }),
              NoError);
    EXPECT_EQ(ReadFile(target()), PatternBytes(100000));
    EXPECT_EQ(whole.result(), Sha256(PatternBytes(100000)));
    EXPECT_EQ(server.requests().size(), 5);
    // Skips the six lines of the three retries checked above.
    EXPECT_EQ(rangeHeaders().mid(6),
              (QStringList{QStringLiteral("Range: bytes=40000-"), QStringLiteral("If-Range: \"v1\"")}));
    EXPECT_EQ(vyo::ReadPartialRecord(record()), (PartialRecord{url, "\"v1\"", 100000}));
}

// A download that completed keeps its file and record until its user has
// done with them (an unpack that failed or was killed): the next download of
// the address takes the file as it is, without a request, and hands the
// digest of the whole file. Anything short of that is fetched.
TEST_F(Resume, ACompleteDownloadIsNotFetchedAgain)
{
    const QString url = server.url(QStringLiteral("/ranged/5000"));
    const struct
    {
        const char *name;
        qint64 kept;     // bytes in the file
        QString address; // the record's
        qint64 recorded; // the record's size
        // Whether one request is expected. Only a matching address together with the full recorded
        // size spares it: 4999 of 5000 bytes still needs the server, and so does a full file
        // recorded under an address that differs in its query alone.
        bool fetched;
    } cases[] = {
        {"complete", 5000, url, 5000, false},
        {"one byte short", 4999, url, 5000, true},
        {"complete, of another address", 5000, server.url(QStringLiteral("/ranged/5000?other")), 5000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        leavePartial(c.address, c.kept, "\"v1\"", c.recorded);
        const int before = server.requests().size();
        QCryptographicHash digest(QCryptographicHash::Sha256);

        EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target(), &digest); }),
                  NoError);

        EXPECT_EQ(server.requests().size(), before + (c.fetched ? 1 : 0));
        EXPECT_EQ(ReadFile(target()), PatternBytes(5000));
        // In the case without a request nothing is received, so this digest can come only from
        // reading the kept file.
        EXPECT_EQ(digest.result(), Sha256(PatternBytes(5000)));
        EXPECT_EQ(vyo::ReadPartialRecord(record()), (PartialRecord{url, "\"v1\"", 5000}));
    }
}

// The downloading process of the test below: this test program again,
// started with the address and the file in its environment.
TEST(ChildProcess, DownloadsForAParentTest)
{
    const QString url = qEnvironmentVariable("VYO_CHILD_DOWNLOAD_URL");
    // In an ordinary run of the whole program the variable is unset and this test steps aside; the
    // parent test sets it for the child.
    if (url.isEmpty())
        GTEST_SKIP() << "run only as the child of Resume.AKilledDownloadingProcessIsContinuedByTheNextStart";
    DownloadFileResumable(QStringLiteral("Downloading..."), url, qEnvironmentVariable("VYO_CHILD_DOWNLOAD_FILE"));
}

TEST_F(Resume, AKilledDownloadingProcessIsContinuedByTheNextStart)
{
    // 100 blocks, one every 30 ms while the child downloads; the next start
    // takes the rest at once.
    const qint64 size = 400000;
    const QString url = server.url(QStringLiteral("/ranged/%1?block=4000&pause=30&paced=1").arg(size));
    QProcess child;
    // The child's temporary folder (its home among them) is one of this
    // test's: killed, the child cannot remove what it made there.
    QTemporaryDir childTemp;
    ASSERT_TRUE(childTemp.isValid());
    {
        vyo::test::ScopedEnvironment environment;
        environment.set("VYO_CHILD_DOWNLOAD_URL", url);
        environment.set("VYO_CHILD_DOWNLOAD_FILE", target());
        // Qt takes the temporary folder from TMPDIR on Unix, and Windows looks at TMP and TEMP, so
        // setting all three serves both.
        for (const char *name : {"TMPDIR", "TMP", "TEMP"})
            environment.set(name, QDir::toNativeSeparators(childTemp.path()));
        // Copied after the variables above are set, so the child gets them. It is started within
        // this block, before the scoped changes end.
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // The filter keeps the child to the one downloading test. Without it the child would run
        // the entire suite, this test included.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ChildProcess.DownloadsForAParentTest")});
        ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    }
    QElapsedTimer timer;
    timer.start();
    // Waits for a quarter of the file, 100000 bytes or 25 blocks. A new QFileInfo on each pass
    // avoids a cached size, and a file that does not exist yet counts as 0. If the time runs out,
    // the size check after the kill fails the test.
    while (QFileInfo(target()).size() < size / 4 && timer.elapsed() < 30000)
        QThread::msleep(5);
    // SIGKILL on Linux, TerminateProcess on Windows: no code of the child
    // runs after this.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    // A child that finished or skipped its test by itself would report NormalExit, and nothing
    // would have been interrupted.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "killed while downloading, not ended";

    // Where the kill lands differs from run to run, so the expected range and percentage below are
    // worked out from this size.
    const qint64 partial = QFileInfo(target()).size();
    ASSERT_GE(partial, size / 4);
    ASSERT_LT(partial, size);
    EXPECT_EQ(ReadFile(target()), PatternBytes(partial)) << "what reached the disk is a true prefix";
    // The killed child had no chance to write anything at the end, so the record must have been
    // written while the body was still arriving.
    EXPECT_EQ(vyo::ReadPartialRecord(record()), (PartialRecord{url, "\"v1\"", size}));

    QCryptographicHash digest(QCryptographicHash::Sha256);
    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target(), &digest); }),
              NoError);
    EXPECT_EQ(ReadFile(target()), PatternBytes(size));
    EXPECT_EQ(digest.result(), Sha256(PatternBytes(size)));
    EXPECT_EQ(rangeHeaders(),
              (QStringList{QStringLiteral("Range: bytes=%1-").arg(partial), QStringLiteral("If-Range: \"v1\"")}));
    ASSERT_FALSE(window.statuses().isEmpty());
    // Integer division drops the fraction: 102000 of 400000 bytes would be 25.5% and is shown as
    // 25%.
    EXPECT_EQ(window.statuses().first(),
              QStringLiteral("Download @ %1% (%2 of %3 bytes)").arg(partial * 100 / size).arg(partial).arg(size));
}

TEST_F(Resume, ACancelKeepsThePartialDataAndItsRecord)
{
    const QString url = server.url(QStringLiteral("/ranged/200000?block=1000&pause=50"));
    // Cancels once at least three texts are recorded, so that some data has arrived while most of
    // the 200000 bytes are still to come.
    window.cancelOnStatus = [&](const QString &) { return window.statuses().size() >= 3; };
    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target()); }),
              QStringLiteral("Download terminated by user"));
    const QByteArray partial = ReadFile(target());
    // Without this an empty file would pass the next check, as it equals a pattern of no bytes.
    EXPECT_GT(partial.size(), 0);
    EXPECT_EQ(partial, PatternBytes(partial.size()));
    EXPECT_EQ(vyo::ReadPartialRecord(record()), (PartialRecord{url, "\"v1\"", 200000}));
}

TEST_F(Resume, AnAnswerWithoutAValidatorLeavesNoRecord)
{
    const QString url = server.url(QStringLiteral("/ranged/200000?noval=1&block=1000&pause=50"));
    window.cancelOnStatus = [&](const QString &) { return window.statuses().size() >= 3; };
    EXPECT_EQ(ErrorText([&] { DownloadFileResumable(QStringLiteral("Downloading..."), url, target()); }),
              QStringLiteral("Download terminated by user"));
    // With no validator there is nothing to put into If-Range, so a later download could not tell
    // whether the file on the server had changed in between.
    EXPECT_FALSE(QFileInfo::exists(record()));
}

// ---------------------------------------------------------------------------
// Retries.

class Retry : public Resume
{
protected:
    // The waits last a hundredth of their length (the suite's scale) unless
    // a test needs the window to see each step of a countdown: then a
    // tenth.
    void showCountdowns()
    {
        // Only the real waiting shrinks: a 4 s wait takes about 0.4 s, while the window still
        // speaks of 4 s.
        network.change([](vyo::NetworkSettings &settings) { settings.RetryTimeScale = 0.1; });
    }

    QStringList retryTexts() const
    {
        QStringList texts;
        for (const QString &text : window.statuses()) {
            if (text.startsWith(QLatin1String("Connection lost")))
                texts.append(text);
        }
        return texts;
    }

    vyo::test::ScopedNetworkSettings network;
};

TEST_F(Retry, TransientFailuresAreTriedThreeTimesMoreAndPermanentOnesOnce)
{
    const struct
    {
        const char *name;
        QString path;
        const char *error; // "" for success
        // The first request plus its retries, so never above 1 + 3 = 4. The 429 case succeeds on
        // the very last one allowed, and failures that are not tried again stay at 1.
        int requests;
    } cases[] = {
        {"503 twice, then 200", QStringLiteral("/ranged/5000?fail=2"), "", 3},
        {"429 three times, then 200", QStringLiteral("/ranged/5000?fail=3&failstatus=429"), "", 4},
        {"500 always", QStringLiteral("/status/500"), "Unexpected response status code: 500", 4},
        {"502 once", QStringLiteral("/ranged/5000?fail=1&failstatus=502"), "", 2},
        {"504 twice", QStringLiteral("/ranged/5000?fail=2&failstatus=504"), "", 3},
        {"408 once", QStringLiteral("/ranged/5000?fail=1&failstatus=408"), "", 2},
        {"cut without validator", QStringLiteral("/bytes/5000?length=9000&abort=1"),
         "Connection closed before the download was complete", 4},
        {"404", QStringLiteral("/status/404"), "Unexpected response status code: 404", 1},
        {"403", QStringLiteral("/status/403"), "Unexpected response status code: 403", 1},
        {"https to http", QStringLiteral("/redirect/1?to=http://127.0.0.1:1/x"),
         "Refusing to follow a redirect from HTTPS to HTTP", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = server.requests().size();
        EXPECT_EQ(ErrorText([&] { DownloadFile(QStringLiteral("Downloading..."), server.url(c.path), target()); }),
                  *c.error ? QString::fromUtf8(c.error) : NoError);
        EXPECT_EQ(server.requests().size() - before, c.requests);
        // Every path that succeeds asks for 5000 bytes, so one expected content serves them all.
        if (!*c.error) {
            EXPECT_EQ(ReadFile(target()), PatternBytes(5000));
        }
    }
}

TEST_F(Retry, TheWindowCountsDownEachWaitAndTheAttempt)
{
    showCountdowns();
    EXPECT_EQ(ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/status/503")), target());
              }),
              QStringLiteral("Unexpected response status code: 503"));
    const QStringList texts = retryTexts();
    // About 1, 4 and 15 s with jitter of a fifth: the first text of each
    // wait names its length, the countdown goes down to 1 s.
    const QRegularExpression form(QStringLiteral(R"(^Connection lost, retrying in (\d+) s \(attempt ([123]) of 3\)$)"));
    int attempt = 0;
    int lastSeconds = 0;
    QList<int> firstSeconds;
    for (const QString &text : texts) {
        const QRegularExpressionMatch match = form.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const int k = match.captured(2).toInt();
        const int seconds = match.captured(1).toInt();
        // A new attempt number marks the start of a new wait and must follow the last one
        // directly. With an unchanged number, the text belongs to the same countdown and must show
        // fewer seconds, so no second is shown twice.
        if (k != attempt) {
            EXPECT_EQ(k, attempt + 1);
            attempt = k;
            firstSeconds.append(seconds);
        } else {
            EXPECT_LT(seconds, lastSeconds) << "counts down";
        }
        lastSeconds = seconds;
    }
    // Three waits must have been seen before they are indexed below.
    ASSERT_EQ(firstSeconds.size(), 3);
    // The bounds fit seconds rounded up: 1 s with a fifth either way is 0.8 to 1.2 s, shown as 1
    // or 2; 4 s is 3.2 to 4.8 s, shown as 4 or 5; 15 s is 12 to 18 s.
    EXPECT_GE(firstSeconds[0], 1);
    EXPECT_LE(firstSeconds[0], 2);
    EXPECT_GE(firstSeconds[1], 4);
    EXPECT_LE(firstSeconds[1], 5);
    EXPECT_GE(firstSeconds[2], 12);
    EXPECT_LE(firstSeconds[2], 18);
}

TEST_F(Retry, RetryAfterIsHonouredUpToSixtySeconds)
{
    showCountdowns();
    const struct
    {
        const char *name;
        const char *path;
        const char *error;
        // In the case beyond a minute the second request would succeed, but it is never sent: the
        // download gives up at once with the 503.
        int requests;
        const char *shown; // the first retry text, "" for none
    } cases[] = {
        {"seconds", "/ranged/5000?fail=1&retryafter=3", "", 2, "Connection lost, retrying in 3 s (attempt 1 of 3)"},
        {"beyond a minute", "/ranged/5000?fail=1&retryafter=120", "Unexpected response status code: 503", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, so the installed window stays the same object and just loses its
        // texts. Otherwise the second case would find the retry text of the first.
        window = ScriptedDownloadWindow();
        const int before = server.requests().size();
        EXPECT_EQ(ErrorText([&] {
                      DownloadFile(QStringLiteral("Downloading..."), server.url(QString::fromUtf8(c.path)), target());
                  }),
                  *c.error ? QString::fromUtf8(c.error) : NoError);
        EXPECT_EQ(server.requests().size() - before, c.requests);
        if (*c.shown) {
            ASSERT_FALSE(retryTexts().isEmpty());
            EXPECT_EQ(retryTexts().first(), QString::fromUtf8(c.shown));
        } else {
            EXPECT_TRUE(retryTexts().isEmpty());
        }
    }
}

TEST_F(Retry, EachRetryIsLoggedWithItsAttemptWaitAndCause)
{
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("launcher.log"));
    const struct
    {
        const char *name;
        // One entry for each expected retry, in order. The log gives the full lengths although the
        // suite shortens the real waits, and a Retry-After of 3 s is taken exactly, without
        // jitter.
        const char *path;
        // The waits logged, in ms: each at least and at most.
        std::vector<std::pair<int, int>> waits;
        const char *cause;
    } cases[] = {
        // 1 and 4 s with jitter of a fifth.
        {"503 twice", "/ranged/5000?fail=2", {{800, 1200}, {3200, 4800}}, "Unexpected response status code: 503"},
        {"Retry-After", "/ranged/5000?fail=1&retryafter=3", {{3000, 3000}}, "Unexpected response status code: 503"},
        {"cut",
         "/bytes/5000?length=9000&abort=1",
         {{800, 1200}, {3200, 4800}, {12000, 18000}},
         "Connection closed before the download was complete"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the retry lines of the preceding case out of this one's count.
        QFile::remove(logFile);
        {
            // Ends with the inner block, so the session is over before the log file is read.
            const vyo::log::LogSession session(logFile);
            // The returned text is ignored because the cut case is meant to fail; only the log is
            // judged here.
            ErrorText([&] {
                DownloadFile(QStringLiteral("Downloading..."), server.url(QString::fromUtf8(c.path)), target());
            });
        }
        const QRegularExpression retryLine(
            QStringLiteral(R"(^\S+ \S+ INFO  GET (\S+): retry (\d) of 3 in (\d+) ms after: (.*)$)"));
        int attempt = 0;
        for (const QString &line : QString::fromUtf8(ReadFile(logFile)).split(u'\n')) {
            const QRegularExpressionMatch match = retryLine.match(line);
            if (!match.hasMatch())
                continue;
            SCOPED_TRACE(line.toStdString());
            // Stops at a retry too many before it is used as an index into the waits.
            ASSERT_LT(attempt, int(c.waits.size()));
            EXPECT_EQ(match.captured(1), server.url(QString::fromUtf8(c.path)));
            EXPECT_EQ(match.captured(2).toInt(), attempt + 1);
            EXPECT_GE(match.captured(3).toInt(), c.waits[attempt].first);
            EXPECT_LE(match.captured(3).toInt(), c.waits[attempt].second);
            EXPECT_EQ(match.captured(4), QString::fromUtf8(c.cause));
            ++attempt;
        }
        // Catches missing retries: lines that do not match are skipped, so a log without any would
        // otherwise pass.
        EXPECT_EQ(attempt, int(c.waits.size()));
    }
}

TEST_F(Retry, CancelDuringTheWaitEndsAtOnce)
{
    // Full length, so the server's Retry-After really means 30 s. Ending in under 3 s then shows
    // that the cancel cut the wait short.
    network.change([](vyo::NetworkSettings &settings) { settings.RetryTimeScale = 1; });
    window.cancelOnStatus = [](const QString &text) { return text.startsWith(QLatin1String("Connection lost")); };
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."),
                               server.url(QStringLiteral("/ranged/5000?fail=1&retryafter=30")), target());
              }),
              QStringLiteral("Download terminated by user"));
    EXPECT_LT(timer.elapsed(), 3000);
    // The retry that was being waited for is not sent after the cancel.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(window.cancels(), 1);
}

// ---------------------------------------------------------------------------
// Writes.

TEST_F(Resume, AFailedWriteNamesTheFileAndTheSystemsReason)
{
    VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    // The file may not grow beyond 20000 bytes: the write that crosses it
    // fails, early in the body or with its last block.
    const struct
    {
        const char *name;
        // 20500 is only 500 bytes over the limit, so the failure comes when nearly everything has
        // been written, while 200000 bytes fail with most of the body outstanding.
        qint64 size;
    } cases[] = {{"in the body", 200000}, {"in the last block", 20500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        {
            // Lasts only for the download, so the checks and the next case's preparation do not
            // run under the limit.
            vyo::test::FileSizeLimit limit(20000);
            error = ErrorText([&] {
                DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/%1").arg(c.size)),
                             target());
            });
        }
        EXPECT_EQ(error,
                  QStringLiteral("Unable to write \"%1\": File too large").arg(QDir::toNativeSeparators(target())));
        EXPECT_LE(QFileInfo(target()).size(), 20000);
    }
}

} // namespace
