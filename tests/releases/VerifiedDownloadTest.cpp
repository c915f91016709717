// DownloadArchive: what the download folder keeps after each outcome, and
// that a continued download is verified as a whole.
#include "releases/VerifiedDownload.h"
#include "download/DownloadWindow.h"
#include "download/PartialDownload.h"
#include "platform/UserPrompt.h"
#include "support/QtPrint.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::PatternBytes;
using test::ReadFile;

QString Sha256Digest(const QByteArray &data)
{
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

class DownloadArchiveTest : public testing::Test
{
protected:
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
    const QString url = server.url(QStringLiteral("/ranged/%1?block=2000&pause=20").arg(size));
    const QString digest = Sha256Digest(PatternBytes(size));
    window.cancelOnStatus = [&](const QString &) { return window.statuses().size() == 5; };

    EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), url, digest));
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("message: Could not download REX: Download terminated by user")});
    const QString path = DownloadPathFor(url);
    const qint64 partial = QFileInfo(path).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, size);
    EXPECT_EQ(ReadPartialRecord(PartialRecordPathFor(path)), (PartialRecord{url, "\"v1\"", size}));

    window.cancelOnStatus = nullptr;
    {
        const std::optional<DownloadedArchive> archive = DownloadArchive(QStringLiteral("REX"), url, digest);
        ASSERT_TRUE(archive);
        EXPECT_EQ(ReadFile(archive->path()), PatternBytes(size));
        EXPECT_TRUE(server.requestHeaders().contains(QStringLiteral("Range: bytes=%1-").arg(partial)));
        EXPECT_EQ(folderFiles(), QStringList{QFileInfo(path).fileName()}) << "no record once complete";
    }
    EXPECT_TRUE(folderFiles().isEmpty()) << "the archive goes after use";
    EXPECT_EQ(prompt.shown().size(), 1);
}

TEST_F(DownloadArchiveTest, WhatIsLeftAfterEachFailure)
{
    const QByteArray wrong = "sha256:" + QByteArray(64, '0');
    const struct
    {
        const char *name;
        QString path;
        std::optional<QString> digest;
        const char *message;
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
        EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), url, c.digest));
        EXPECT_EQ(prompt.shown().last(),
                  QStringLiteral("message: Could not download REX: ") + QString::fromUtf8(c.message));
        if (c.keepsPartial) {
            EXPECT_EQ(ReadFile(DownloadPathFor(url)), PatternBytes(3000 * 4)) << "four cut attempts, each continued";
            EXPECT_TRUE(QFileInfo::exists(PartialRecordPathFor(DownloadPathFor(url))));
        } else {
            EXPECT_TRUE(folderFiles().isEmpty()) << folderFiles().join(u' ').toStdString();
        }
        QDir(DownloadFolder()).removeRecursively();
    }
}

TEST_F(DownloadArchiveTest, PruningAtStartKeepsOnlyWhatIsStillWanted)
{
    const QString wanted = server.url(QStringLiteral("/ranged/20000?cut=3000&cuts=9&w=1"));
    const QString unwanted = server.url(QStringLiteral("/ranged/20000?cut=3000&cuts=9&w=0"));
    EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), wanted, std::nullopt));
    EXPECT_FALSE(DownloadArchive(QStringLiteral("REX"), unwanted, std::nullopt));
    ASSERT_EQ(folderFiles().size(), 4);

    EXPECT_EQ(PruneDownloadFolder([&](const QString &url) { return url == wanted; }), 2);
    const QString kept = QFileInfo(DownloadPathFor(wanted)).fileName();
    EXPECT_EQ(folderFiles(), (QStringList{kept, kept + QStringLiteral(".resume")}));
}

} // namespace
} // namespace vyo
