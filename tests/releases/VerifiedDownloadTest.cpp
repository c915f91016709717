// DownloadArchive: what the download folder keeps after each outcome, and
// that a continued download is verified as a whole.
#include "releases/VerifiedDownload.h"
#include "download/DownloadWindow.h"
#include "download/PartialDownload.h"
#include "platform/UserPrompt.h"
#include "support/QtPrint.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/ScriptedPrompt.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::PatternBytes;
using test::ReadFile;

// Gives the digest in the form DownloadArchive is handed here: the prefix "sha256:" followed by 64
// lowercase hex digits.
QString Sha256Digest(const QByteArray &data)
{
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Members are built in the order they stand and destroyed in reverse, so each Scoped object must
// come after the prompt or window it refers to and is gone before it.
class DownloadArchiveTest : public testing::Test
{
protected:
    // Sorting by name puts a file before its ".resume" record, the order the tests' expected lists
    // rely on. A missing folder gives an empty list too.
    QStringList folderFiles() const { return QDir(DownloadFolder()).entryList(QDir::Files, QDir::Name); }

    test::TempHome home;
    test::TestServer server;
    test::ScriptedPrompt prompt;
    ScopedPrompt promptInstalled{prompt};
    test::ScriptedDownloadWindow window;
    ScopedDownloadWindow windowInstalled{window};
};

TEST_F(DownloadArchiveTest, ACancelledDownloadIsContinuedAndVerifiedWhole)
{
    const qint64 size = 300000;
    // Slow until the cancel; the continuation comes at once.
    const QString url = server.url(QStringLiteral("/ranged/%1?block=2000&pause=20&paced=1").arg(size));
    const QString digest = Sha256Digest(PatternBytes(size));
    // True only while exactly five statuses have been recorded, so the cancel falls after the
    // download has begun and well before its end.
    window.cancelOnStatus = [&](const QString &) { return window.statuses().size() == 5; };

    EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), url, digest));
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("message: Could not download REX: Download terminated by user")});
    const QString path = DownloadPathFor(url);
    // Measured before the second call, because the Range header expected below must start at
    // exactly this offset.
    const qint64 partial = QFileInfo(path).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, size);
    // The record names the size of the whole file, not of the part on disk. The validator is kept
    // with its quotes.
    EXPECT_EQ(ReadPartialRecord(PartialRecordPathFor(path)), (PartialRecord{url, "\"v1\"", size}));

    // The second call uses the same window, so the cancel condition is taken out before it.
    window.cancelOnStatus = nullptr;
    {
        // The inner block limits the archive's lifetime: the files must be there while it lives
        // and gone once it is destroyed.
        const std::optional<DownloadedArchive> archive = DownloadArchive(QStringLiteral("REX"), url, digest);
        ASSERT_TRUE(archive);
        EXPECT_EQ(ReadFile(archive->path()), PatternBytes(size));
        // Offsets count from 0, so with 10000 bytes on disk the first missing one is asked for as
        // "bytes=10000-".
        EXPECT_TRUE(server.requestHeaders().contains(QStringLiteral("Range: bytes=%1-").arg(partial)));
        // The record stays, naming the whole size, while the archive is in use.
        EXPECT_EQ(folderFiles(),
                  (QStringList{QFileInfo(path).fileName(), QFileInfo(path).fileName() + QStringLiteral(".resume")}));
        EXPECT_EQ(ReadPartialRecord(PartialRecordPathFor(path)), (PartialRecord{url, "\"v1\"", size}));
    }
    EXPECT_TRUE(folderFiles().isEmpty()) << "the archive and its record go after use";
    // Still the one box from the cancel: the successful continuation shows none.
    EXPECT_EQ(prompt.shown().size(), 1);
}

TEST_F(DownloadArchiveTest, WhatIsLeftAfterEachFailure)
{
    // Well formed, with 64 hex digits, so that the case fails on the comparison with the data and
    // not on the digest's form.
    const QByteArray wrong = "sha256:" + QByteArray(64, '0');
    const struct
    {
        const char *name;
        QString path;
        std::optional<QString> digest;
        const char *message;
        // Only the cut download that came with a validator is kept. The same cut without one
        // leaves neither data nor record.
        bool keepsPartial;
    } cases[] = {
        {"checksum mismatch", QStringLiteral("/ranged/5000"), QString::fromLatin1(wrong),
         "Downloaded file is damaged: checksum mismatch for 5000", false},
        {"cut, with a validator", QStringLiteral("/ranged/20000?cut=3000&cuts=9"), std::nullopt,
         "Connection closed before the download was complete", true},
        {"cut, without a validator", QStringLiteral("/ranged/20000?noval=1&cut=3000&cuts=9"), std::nullopt,
         "Connection closed before the download was complete", false},
        {"not found", QStringLiteral("/status/404"), std::nullopt, "Unexpected response status code: 404", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = server.url(c.path);
        // All cases share one prompt, so each counts its boxes from here. The ASSERT below also
        // guards last(), which needs a list that is not empty.
        const qsizetype shownBefore = prompt.shown().size();
        EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), url, c.digest));
        ASSERT_EQ(prompt.shown().size(), shownBefore + 1) << "one box for the failure";
        EXPECT_EQ(prompt.shown().last(),
                  QStringLiteral("message: Could not download REX: ") + QString::fromUtf8(c.message));
        if (c.keepsPartial) {
            // Each attempt adds 3000 bytes, so four leave 12000 of the 20000. Attempts that
            // started over would leave just 3000.
            EXPECT_EQ(ReadFile(DownloadPathFor(url)), PatternBytes(3000 * 4)) << "four cut attempts, each continued";
            EXPECT_TRUE(QFileInfo::exists(PartialRecordPathFor(DownloadPathFor(url))));
        } else {
            EXPECT_TRUE(folderFiles().isEmpty()) << folderFiles().join(u' ').toStdString();
        }
        // The next case may expect an empty folder, so what this one kept must not remain.
        QDir(DownloadFolder()).removeRecursively();
    }
}

TEST_F(DownloadArchiveTest, PruningAtStartKeepsOnlyWhatIsStillWanted)
{
    // The two addresses differ only in "w", which is enough to give each download its own file.
    // Both are cut and leave data and a record, hence the 4 files below.
    const QString wanted = server.url(QStringLiteral("/ranged/20000?cut=3000&cuts=9&w=1"));
    const QString unwanted = server.url(QStringLiteral("/ranged/20000?cut=3000&cuts=9&w=0"));
    EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), wanted, std::nullopt));
    EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), unwanted, std::nullopt));
    ASSERT_EQ(folderFiles().size(), 4);

    // The 2 counts files, not downloads: one download is wanted and one is not, and each has its
    // data file and its record.
    EXPECT_EQ(PruneDownloadFolder([&](const QString &url) { return url == wanted; }), 2);
    const QString kept = QFileInfo(DownloadPathFor(wanted)).fileName();
    EXPECT_EQ(folderFiles(), (QStringList{kept, kept + QStringLiteral(".resume")}));
}

// Before the first byte of an answer with a known size is written, the disk
// must hold what is still missing: on a 1 MiB disk, downloads of whole
// files and of the rest of partial ones.
TEST_F(DownloadArchiveTest, ADownloadThatCannotFitFailsBeforeWritingAnything)
{
    // 1 MiB is 1048576 bytes. With 500000 of them taken by a partial file, at most 548576 are
    // free, which the cases below are chosen around.
    test::SmallDisk disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    // Declared after the disk, so it is destroyed before the disk is.
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", disk.path());
    environment.set("LOCALAPPDATA", disk.path()); // the same folder on Windows

    const struct
    {
        const char *name;
        qint64 size;    // of the whole file
        qint64 partial; // what an earlier attempt left (0: nothing)
        const char *ranges;
        // In units of 1000000 bytes, and only what is still missing: 1200000 - 500000 = 700000
        // gives "0.7 MB". When the server ignores the range, the whole file has to come again, so
        // the same sizes give "1.2 MB".
        const char *needed; // empty: the download succeeds
    } cases[] = {
        {"whole file too large", 2000000, 0, "honour", "2.0 MB"},
        {"whole file fits", 900000, 0, "honour", ""},
        {"continued, the rest fits though the whole would not", 900000, 500000, "honour", ""},
        {"continued, the rest does not fit", 1200000, 500000, "honour", "0.7 MB"},
        {"range ignored, the whole does not fit", 1200000, 500000, "ignore", "1.2 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString url = server.url(QStringLiteral("/ranged/%1?ranges=%2").arg(c.size).arg(QLatin1String(c.ranges)));
        const QString path = DownloadPathFor(url);
        const QString record = PartialRecordPathFor(path);
        // Lays out what an interrupted attempt leaves: the first bytes of the same pattern, and a
        // record whose address, validator and whole size match what the server will answer.
        if (c.partial > 0) {
            test::WriteFile(path, PatternBytes(c.partial));
            WritePartialRecord(record, PartialRecord{url, "\"v1\"", c.size});
        }
        const qsizetype requestsBefore = server.requests().size();
        const qsizetype shownBefore = prompt.shown().size();
        {
            const std::optional<DownloadedArchive> archive = DownloadArchive(QStringLiteral("REX"), url, std::nullopt);
            EXPECT_EQ(archive.has_value(), *c.needed == '\0');
            if (archive) {
                EXPECT_EQ(ReadFile(archive->path()), PatternBytes(c.size));
            }
        }
        // Unlike a cut connection, which is tried four times, a lack of space ends the download at
        // the first answer.
        EXPECT_EQ(server.requests().size() - requestsBefore, 1) << "not retried";
        if (*c.needed == '\0') {
            EXPECT_TRUE(folderFiles().isEmpty());
            if (c.partial > 0) {
                EXPECT_TRUE(server.requestHeaders().contains(QStringLiteral("Range: bytes=%1-").arg(c.partial)));
            }
            // The archive has already been destroyed and the folder found empty, so the cleanup at
            // the end of the loop is not needed.
            continue;
        }
        // The free space depends on the file system's own overhead, so any number is accepted
        // there. The disk's root is escaped because a path may hold characters with a meaning in a
        // pattern.
        const QRegularExpression message(
            QStringLiteral("message: Could not download REX: Not enough free space on %1: %2 needed, "
                           "[0-9]+\\.[0-9] MB available\\.")
                .arg(QRegularExpression::escape(disk.root()), QLatin1String(c.needed)));
        ASSERT_EQ(prompt.shown().size(), shownBefore + 1) << "one box for the failure";
        EXPECT_TRUE(message.match(prompt.shown().last()).hasMatch()) << prompt.shown().last().toStdString();
        // With the range ignored, the partial file is not kept, and the folder ends up empty as
        // for a failed whole download.
        if (c.partial > 0 && QLatin1String(c.ranges) == QLatin1String("honour")) {
            // The partial data can still be continued once there is room.
            EXPECT_EQ(ReadFile(path), PatternBytes(c.partial));
            EXPECT_EQ(ReadPartialRecord(record), (PartialRecord{url, "\"v1\"", c.size}));
        } else {
            EXPECT_TRUE(folderFiles().isEmpty()) << folderFiles().join(u' ').toStdString();
        }
        // Besides separating the cases, this gives back the space: 500000 bytes left over would
        // make the next case's sums wrong.
        QDir(DownloadFolder()).removeRecursively();
    }
}

} // namespace
} // namespace vyo
