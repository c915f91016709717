// PruneDownloads: which partial downloads a start keeps, against listings
// read from the local HTTPS server and cached as a real check caches them.

#include "components/DownloadLeftovers.h"
#include "components/VYO.Veyra.h"
#include "download/DownloadWindow.h"
#include "download/Endpoints.h"
#include "download/PartialDownload.h"
#include "platform/UserPrompt.h"
#include "releases/Releases.h"
#include "releases/VerifiedDownload.h"
#include "support/QtPrint.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo::test {
namespace {

class DownloadLeftoversTest : public ::testing::Test
{
protected:
    // Serves a listing at {owner}/{repository} and reads it as a check does,
    // which caches it.
    void cacheListing(const QString &owner, const QString &repository, const QByteArray &body)
    {
        server.route(QStringLiteral("/repos/%1/%2/releases").arg(owner, repository), body);
        FetchReleaseListing(owner, repository, [](const QByteArray &json) { ReleaseDocument{json}; });
    }

    // Leaves what an interrupted download of `url` leaves, `ageDays` old.
    void leavePartial(const QString &url, int ageDays, bool withRecord)
    {
        const QString path = DownloadPathFor(url);
        WriteFile(path, PatternBytes(PartialSize));
        if (withRecord)
            WritePartialRecord(PartialRecordPathFor(path), PartialRecord{url, "\"v1\"", FullSize});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
    }

    static constexpr qint64 PartialSize = 15000;
    static constexpr qint64 FullSize = 40000;

    TempHome home;
    TestServer server;
    ScriptedPrompt prompt;
    ScopedPrompt promptInstalled{prompt};
    ScriptedDownloadWindow window;
    ScopedDownloadWindow windowInstalled{window};
    QTemporaryDir game; // without a base installation
};

TEST_F(DownloadLeftoversTest, KeepsRecentPartialsOfListedAssetsAndTheBaseArchiveOnly)
{
    // Every asset address lies on /ranged/40000, told apart by the query.
    const auto asset = [this](const char *name) {
        return server.url(QStringLiteral("/ranged/40000?") + QString::fromUtf8(name));
    };
    cacheListing(endpoints::RexOwner(), QStringLiteral("rex"),
                 R"json([{"name": "2", "assets": [{"browser_download_url": "{{BASE}}/ranged/40000?rex2"},
                                                  {"browser_download_url": "{{BASE}}/ranged/40000?rex2-old"}]},
                         {"name": "1", "assets": [{"browser_download_url": "{{BASE}}/ranged/40000?rex1"}]}])json");
    cacheListing(QStringLiteral("Veyra-Online-Team"), QStringLiteral("vyo-edu"),
                 R"json([{"name": "e", "assets": [{"browser_download_url": "{{BASE}}/ranged/40000?edu"},
                                                  {"browser_download_url": "{{BASE}}/ranged/40000?notes"}]}])json");
    cacheListing(
        endpoints::DxvkOwner(), endpoints::DxvkRepo(),
        R"json([{"tag_name": "v2.4", "assets": [{"browser_download_url": "{{BASE}}/ranged/40000?dxvk"}]}])json");

    const struct
    {
        const char *name;
        QString url;
        int ageDays;
        bool withRecord;
        bool kept;
    } cases[] = {
        {"newest REX", asset("rex2"), 0, true, true},
        {"older REX, a day old", asset("rex1"), 1, true, true},
        {"second asset of an EDU release", asset("notes"), 0, true, true},
        {"DXVK, 29 days old", asset("dxvk"), 29, true, true},
        {"base archive", BaseArchiveUrl(), 2, true, true},
        {"a release no longer listed", asset("rex0"), 0, true, false},
        {"listed REX, 31 days old", asset("rex2-old"), 31, true, false},
        {"EDU without its record", asset("edu"), 0, false, false},
    };
    int removable = 0;
    for (const auto &c : cases) {
        leavePartial(c.url, c.ageDays, c.withRecord);
        removable += c.kept ? 0 : (c.withRecord ? 2 : 1);
    }
    // Something that is not a download of ours stays.
    WriteFile(DownloadFolder() + QStringLiteral("/notes.txt"), "player's");

    EXPECT_EQ(PruneDownloads(game.path()), removable);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = DownloadPathFor(c.url);
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        EXPECT_EQ(QFileInfo::exists(PartialRecordPathFor(path)), c.kept && c.withRecord);
    }
    EXPECT_TRUE(QFileInfo::exists(DownloadFolder() + QStringLiteral("/notes.txt")));

    // What was kept is continued by the next download of it.
    const std::optional<DownloadedArchive> archive =
        DownloadArchive(QStringLiteral("REX"), asset("rex2"), std::nullopt);
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadFile(archive->path()), PatternBytes(FullSize));
    EXPECT_TRUE(server.requestHeaders().contains(QStringLiteral("Range: bytes=%1-").arg(PartialSize)));
}

TEST_F(DownloadLeftoversTest, WithoutCachedListingsOnlyTheBaseArchiveIsWanted)
{
    const QString listed = server.url(QStringLiteral("/ranged/40000?rex"));
    leavePartial(listed, 0, true);
    leavePartial(BaseArchiveUrl(), 0, true);
    EXPECT_EQ(PruneDownloads(game.path()), 2);
    EXPECT_FALSE(QFileInfo::exists(DownloadPathFor(listed)));
    EXPECT_TRUE(QFileInfo::exists(DownloadPathFor(BaseArchiveUrl())));
}

// The base archive, partial or complete, is kept while the game folder has
// no base installation, and goes once it has one (a start killed after the
// commit, before the archive was removed, leaves it).
TEST_F(DownloadLeftoversTest, TheBaseArchiveIsWantedUntilTheBaseIsInstalled)
{
    const struct
    {
        const char *name;
        qint64 size; // of the data left
        bool installed;
        bool kept;
    } cases[] = {
        {"partial, not installed", PartialSize, false, true},
        {"complete, not installed", FullSize, false, true},
        {"partial, installed", PartialSize, true, false},
        {"complete, installed", FullSize, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir gameDir;
        if (c.installed) {
            ASSERT_TRUE(QDir(gameDir.path()).mkdir(QStringLiteral("veyra")));
        }
        const QString path = DownloadPathFor(BaseArchiveUrl());
        WriteFile(path, PatternBytes(c.size));
        WritePartialRecord(PartialRecordPathFor(path), PartialRecord{BaseArchiveUrl(), "\"v1\"", FullSize});

        EXPECT_EQ(PruneDownloads(gameDir.path()), c.kept ? 0 : 2);
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        EXPECT_EQ(QFileInfo::exists(PartialRecordPathFor(path)), c.kept);
    }
}

} // namespace
} // namespace vyo::test
