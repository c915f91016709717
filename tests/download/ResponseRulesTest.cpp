// The pure rules behind resumed downloads, retries and the speed line.
#include "download/DownloadSpeed.h"
#include "download/DownloadStatus.h"
#include "download/PartialDownload.h"
#include "download/ResponseHeaders.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <set>

using vyo::ContentRange;
using vyo::PartialRecord;

namespace {

TEST(ParseContentRange, AcceptsOnlyAWellFormedByteRange)
{
    const struct
    {
        const char *value;
        std::optional<ContentRange> expected;
    } cases[] = {
        {"bytes 0-99/100", ContentRange{0, 99, 100}},
        {"bytes 40000-99999/100000", ContentRange{40000, 99999, 100000}},
        {" bytes 5-9/*", ContentRange{5, 9, -1}},
        {"bytes 0-3999999999/4000000000", ContentRange{0, 3999999999, 4000000000}},
        {"bytes 10-5/100", std::nullopt},  // first after last
        {"bytes 0-100/100", std::nullopt}, // last beyond the total
        {"bytes */100", std::nullopt},     // the form of a 416
        {"bytes -5/100", std::nullopt},
        {"bytes 0-99/", std::nullopt},
        {"bytes 0-99/1x0", std::nullopt},
        {"bytes +1-99/100", std::nullopt},
        {"items 0-99/100", std::nullopt},
        {"bytes 0-9999999999999999999/99999999999999999999", std::nullopt}, // beyond 64 bits
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vyo::ParseContentRange(c.value), c.expected) << c.value;
}

TEST(ContinuesPartialFile, OnlyARangeFromThePartialSizeToTheRecordedEnd)
{
    const struct
    {
        const char *value; // nullptr: no Content-Range
        qint64 partial, expectedTotal;
        bool continues;
    } cases[] = {
        {"bytes 400-999/1000", 400, 1000, true},
        {"bytes 400-999/1000", 400, 0, true}, // no size recorded
        {"bytes 300-999/1000", 400, 1000, false},
        {"bytes 500-999/1000", 400, 1000, false},
        {"bytes 400-998/1000", 400, 1000, false}, // not to the end
        {"bytes 400-1999/2000", 400, 1000, false},
        {"bytes 400-999/*", 400, 1000, false},
        {"garbage", 400, 1000, false},
        {nullptr, 400, 1000, false},
    };
    for (const auto &c : cases) {
        const std::optional<QByteArray> value = c.value ? std::optional<QByteArray>(c.value) : std::nullopt;
        EXPECT_EQ(vyo::ContinuesPartialFile(value, c.partial, c.expectedTotal), c.continues)
            << (c.value ? c.value : "(none)") << " for " << c.partial;
    }
}

TEST(ParseRetryAfter, SecondsOrADateFromNow)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2015-10-21T07:28:00Z"), Qt::ISODate);
    const struct
    {
        const char *value;
        std::optional<qint64> seconds;
    } cases[] = {
        {"0", 0},
        {"120", 120},
        {" 7 ", 7},
        {"Wed, 21 Oct 2015 07:29:30 GMT", 90},
        {"Wed, 21 Oct 2015 07:00:00 GMT", 0}, // passed
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vyo::ParseRetryAfter(c.value, now), c.seconds) << c.value;
}

TEST(ResumeValidator, AStrongETagElseLastModified)
{
    const struct
    {
        QList<QByteArray> lines;
        std::optional<QByteArray> validator;
    } cases[] = {
        {{"ETag: \"abc\"", "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT"}, QByteArray("\"abc\"")},
        {{"etag: W/\"abc\"", "Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT"},
         QByteArray("Wed, 21 Oct 2015 07:28:00 GMT")},
        {{"ETag: W/\"abc\""}, std::nullopt},
        {{"ETag: abc"}, std::nullopt},      // not quoted
        {{"ETag: \"a\rb\""}, std::nullopt}, // would break the request
        {{"Content-Length: 5"}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vyo::ResumeValidator(c.lines), c.validator) << c.lines.first().constData();
}

TEST(IsTransientStatus, TheStatusesThatUsuallyPass)
{
    const std::set<long> transient{408, 429, 500, 502, 503, 504};
    for (long status = 100; status < 600; ++status)
        EXPECT_EQ(vyo::IsTransientStatus(status), transient.count(status) == 1) << status;
}

TEST(RetryStatusText, NamesTheWaitAndTheAttempt)
{
    EXPECT_EQ(vyo::RetryStatusText(4, 2), QStringLiteral("Connection lost, retrying in 4 s (attempt 2 of 3)"));
}

// ---------------------------------------------------------------------------

TEST(SpeedMeter, AMovingAverageOverTheLastSecondsAfterTheFirstSecond)
{
    vyo::SpeedMeter meter;
    EXPECT_EQ(meter.bytesPerSecond(), std::nullopt);
    meter.add(0, 1000);
    meter.add(500, 51000);
    EXPECT_EQ(meter.bytesPerSecond(), std::nullopt) << "calculating during the first second";
    meter.add(1000, 101000);
    EXPECT_DOUBLE_EQ(*meter.bytesPerSecond(), 100000.0);
    // A burst long ago no longer counts once the window has moved on.
    for (qint64 ms = 1100; ms <= 10000; ms += 100)
        meter.add(ms, 101000 + (ms - 1000) * 10); // 10 kB/s from here on
    EXPECT_NEAR(*meter.bytesPerSecond(), 10000.0, 1.0);
    // A count that goes back (the download started over) starts anew.
    meter.add(10100, 500);
    EXPECT_EQ(meter.bytesPerSecond(), std::nullopt);
}

TEST(DownloadSpeedText, RateAndTimeLeft)
{
    const struct
    {
        std::optional<double> rate;
        qint64 stored, total;
        const char *text;
    } cases[] = {
        {std::nullopt, 100, 1000, "calculating..."},
        {12.3e6, 0, 12300000LL * 240, "12.3 MB/s, about 4 min left"},
        {12.3e6, 1000, 0, "12.3 MB/s"}, // unknown size: only the rate
        {999.0, 0, 0, "999 B/s"},
        {1500.0, 0, 3000, "1.5 kB/s, about 2 s left"},
        {999960.0, 0, 0, "1.0 MB/s"},
        {2.5e9, 0, 0, "2.5 GB/s"},
        {1e6, 0, 30000000, "1.0 MB/s, about 30 s left"},
        {1e6, 0, 61000000, "1.0 MB/s, about 2 min left"},
        {1e6, 0, 3660000000, "1.0 MB/s, about 1 h 1 min left"},
        {1e6, 1000, 1000, "1.0 MB/s"}, // complete: nothing left to tell,
        {0.0, 0, 1000, "0 B/s"},       // nothing arrives: no time to tell
    };
    for (const auto &c : cases)
        EXPECT_EQ(vyo::DownloadSpeedText(c.rate, c.stored, c.total), QString::fromUtf8(c.text)) << c.text;
}

// ---------------------------------------------------------------------------

TEST(PartialRecord, WrittenAndReadBack)
{
    QTemporaryDir dir;
    const QString path = vyo::PartialRecordPathFor(dir.filePath(QStringLiteral("a.download")));
    EXPECT_EQ(path, dir.filePath(QStringLiteral("a.download.resume")));
    const PartialRecord record{QStringLiteral("https://example.test/a b.7z?x=1"), "\"etag\"", 123456789012};
    vyo::WritePartialRecord(path, record);
    EXPECT_EQ(vyo::ReadPartialRecord(path), record);

    const struct
    {
        const char *name;
        QByteArray text;
    } broken[] = {
        {"no validator", "Url=https://x/a\nSize=5\n"},
        {"no size", "Url=https://x/a\nValidator=\"v\"\n"},
        {"bad size", "Url=https://x/a\nValidator=\"v\"\nSize=-1\n"},
        {"other line", "Url=https://x/a\nValidator=\"v\"\nSize=5\nExtra\n"},
        {"too large", "Url=https://x/a\nValidator=\"v\"\nSize=5\n" + QByteArray(70000, '\n')},
    };
    for (const auto &b : broken) {
        vyo::test::WriteFile(path, b.text);
        EXPECT_EQ(vyo::ReadPartialRecord(path), std::nullopt) << b.name;
    }
    EXPECT_EQ(vyo::ReadPartialRecord(dir.filePath(QStringLiteral("missing"))), std::nullopt);
}

TEST(PrunePartialDownloads, KeepsOnlyRecentWantedPartialDataOfItsOwnNaming)
{
    vyo::test::TempHome home; // the log goes there
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto leave = [&](const char *name, const QString &url, int daysOld, bool withRecord) {
        const QString data = dir.filePath(QString::fromLatin1(name));
        vyo::test::WriteFile(data, "partial");
        QFile file(data);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addDays(-daysOld), QFileDevice::FileModificationTime));
        if (withRecord)
            vyo::WritePartialRecord(vyo::PartialRecordPathFor(data), PartialRecord{url, "\"v\"", 100});
    };
    leave("wanted.download", QStringLiteral("https://x/wanted"), 29, true);
    leave("old.download", QStringLiteral("https://x/wanted"), 31, true);
    leave("unwanted.download", QStringLiteral("https://x/unwanted"), 1, true);
    leave("orphan.download", QString(), 0, false); // a finished archive left behind
    vyo::test::WriteFile(dir.filePath(QStringLiteral("lonely.download.resume")), "Url=x\n");
    vyo::test::WriteFile(dir.filePath(QStringLiteral("notes.txt")), "not ours");

    const int removed = vyo::PrunePartialDownloads(
        dir.path(), [](const QString &url) { return url.endsWith(u"/wanted"); }, now);

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("notes.txt"), QStringLiteral("wanted.download"),
                           QStringLiteral("wanted.download.resume")}));
    EXPECT_EQ(removed, 6);
}

} // namespace
