// Mirrors: when the primary source fails (refused connections, GitHub's
// limit, a stalled or failing asset), the configured mirrors serve the
// listings and the archives, each a real HTTPS server on loopback with the
// sample mirror's files.
#include "EndToEndFixture.h"

#include "download/Mirrors.h"
#include "dxvk/VYO.Dxvk.h"
#include "platform/Terminate.h"
#include "releases/Releases.h"
#include "support/HostTool.h"
#include "support/ScopedNetworkSettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace vyo::test {
namespace {

const QString RexQuestion = QStringLiteral("yesno-confirm: REX not found. Would you like to download REX?");
const QString UnpackNotice =
    QStringLiteral("message: Unpacking the Veyra installation may take a few minutes.\r\n"
                   "The launcher will open once installation is complete.\r\nPress OK to continue.");

class MirrorTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        // Failures come quickly: short stalls, short waits between retries.
        network.change([](NetworkSettings &settings) {
            settings.StallLimitMs = 2000;
            settings.RetryTimeScale = 0.01;
        });
    }

    test::ScopedNetworkSettings network;

    // A mirror server with the sample mirror's files and listings (their
    // asset addresses name the mirror itself).
    TestServer &addMirror()
    {
        mirrors.push_back(std::make_unique<TestServer>(TestServer::Options{.setEnvironment = false}));
        ServeSampleMirror(*mirrors.back());
        QStringList bases;
        for (const auto &mirror : mirrors)
            bases.append(mirror->baseUrl());
        environment.set("VYO_MIRRORS", bases.join(u' '));
        return *mirrors.back();
    }

    // The newest REX release of the sample mirror's listing.
    QJsonObject newestRex() const
    {
        return manifest.value(QStringLiteral("listings"))
            .toObject()
            .value(QStringLiteral("rex"))
            .toObject()
            .value(QStringLiteral("releases"))
            .toArray()
            .at(0)
            .toObject();
    }

    // "/files/rex/2.1/REX.7z": where the newest REX lies on every server.
    QString rexAssetPath() const
    {
        return newestRex()
            .value(QStringLiteral("assets"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("url_path"))
            .toString();
    }

    QString log() const { return QString::fromUtf8(ReadFile(home.logFile())); }

    // A whole first start that installs everything with the player's usual
    // two boxes and nothing else.
    void expectCleanInstall()
    {
        ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
        EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
        EXPECT_TRUE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
        EXPECT_EQ(Items(list("lbEduVersions")), names("edu"));
        EXPECT_EQ(Items(list("lbRexVersions")), names("rex"));
    }

    std::vector<std::unique_ptr<TestServer>> mirrors;
};

// How the primary fails, for a first start from nothing.
enum class Breakage { ApiRefusesConnections, RateLimit, StalledAsset };
struct PrimaryFailure
{
    const char *name;
    Breakage breakage;
    bool listingsFromMirror; // else only the REX archive comes from the mirror
};

class MirrorServesTest : public MirrorTest, public testing::WithParamInterface<PrimaryFailure>
{
protected:
    void breakPrimary(Breakage breakage)
    {
        switch (breakage) {
        case Breakage::ApiRefusesConnections:
            environment.set("VYO_API_BASE", QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
            return;
        case Breakage::RateLimit: {
            const TestServer::Headers limited{{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
                                              {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1893456000")}};
            for (const char *repository : {"edu", "rex", "dxvk", "launcher"})
                replaceListing(QString::fromUtf8(repository), 403, R"({"message": "API rate limit exceeded"})",
                               limited);
            return;
        }
        case Breakage::StalledAsset:
            // The primary's REX archive never sends a byte.
            server->route(rexAssetPath(), QByteArray("unused"));
            server->holdAnswers(rexAssetPath());
            return;
        }
    }
};

// One mirror serves every listing and archive the primary could not, and
// the player sees nothing of it: the usual two boxes, everything installed.
TEST_P(MirrorServesTest, AMirrorServesWhatThePrimaryCannotWithNoBox)
{
    breakPrimary(GetParam().breakage);
    TestServer &mirror = addMirror();
    prompt.answerYesNo(true);
    start();
    expectCleanInstall();
    const QString text = log();
    const QStringList asked = mirror.requests();
    if (GetParam().listingsFromMirror) {
        for (const char *repository : {"rex", "edu", "dxvk"})
            EXPECT_TRUE(asked.contains(listingRoute(repository))) << repository;
        EXPECT_TRUE(text.contains(QStringLiteral("Release listing of %1/rex served by mirror %2")
                                      .arg(RexListingSource().owner, mirror.baseUrl())))
            << text.toStdString();
    }
    // The mirror's listings name its own files; a stalled primary asset is
    // fetched from the mirror under the same path.
    EXPECT_TRUE(asked.contains(rexAssetPath())) << asked.join(u' ').toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("REX.7z served by mirror ") + mirror.baseUrl())) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Mirrors, MirrorServesTest,
    testing::Values(PrimaryFailure{"ApiBaseRefusesConnections", Breakage::ApiRefusesConnections, true},
                    PrimaryFailure{"GitHubsRateLimit", Breakage::RateLimit, true},
                    PrimaryFailure{"AStalledAsset", Breakage::StalledAsset, false}),
    [](const testing::TestParamInfo<PrimaryFailure> &info) { return std::string(info.param.name); });

// The primary's archive fails; the first mirror's copy is damaged (it does
// not match the listing's digest), so it is removed and the second serves.
TEST_F(MirrorTest, AMirrorWithDamagedBytesIsPassedOverForTheNext)
{
    server->route(rexAssetPath(), 500, "Server Error");
    TestServer &damaged = addMirror();
    QByteArray bytes = ReadFile(mirrorFile(rexAssetPath().mid(7)));
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    damaged.route(rexAssetPath(), bytes);
    TestServer &good = addMirror();
    prompt.answerYesNo(true);
    start();
    expectCleanInstall();
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("REX.7z from mirror %1 failed: Downloaded file is damaged: checksum "
                                             "mismatch for REX.7z")
                                  .arg(damaged.baseUrl())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("REX.7z served by mirror ") + good.baseUrl())) << text.toStdString();
    EXPECT_TRUE(good.requests().contains(rexAssetPath()));
}

// Every source fails: one box names each (the mirror without a copy left
// out), and REX not being there ends the launcher as before.
TEST_F(MirrorTest, EverySourceFailingGivesOneBoxNamingEach)
{
    server->route(rexAssetPath(), 500, "Server Error");
    TestServer &failing = addMirror();
    failing.route(rexAssetPath(), 503, "Unavailable");
    TestServer &empty = addMirror();
    QFile::remove(empty.filesDir() + rexAssetPath().mid(6)); // no copy: 404
    prompt.answerYesNo(true);
    start();
    EXPECT_TRUE(TerminateRequested());
    const QString primaryName = QStringLiteral("%1:%2").arg(TestServer::HostName()).arg(server->port());
    EXPECT_EQ(prompt.shown().value(1),
              QStringLiteral("message: Could not download REX: REX.7z could not be had from any source: %1: Unexpected "
                             "response status code: 500; mirror %2: Unexpected response status code: 503")
                      .arg(primaryName, failing.baseUrl()) +
                  home.detailsLine())
        << prompt.shown().join(u'\n').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("mirror %1 has no copy of REX.7z").arg(empty.baseUrl())));
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
}

// With no mirror set up (the default "<file server>/mirror" answers 404),
// a failing archive is told exactly as before: its own failure alone.
TEST_F(MirrorTest, WithoutAMirrorTheBoxIsTheSameAsBefore)
{
    environment.set("VYO_MIRRORS", QString()); // the built-in default: <file server>/mirror
    server->route(rexAssetPath(), 500, "Server Error");
    prompt.answerYesNo(true);
    start();
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(prompt.shown().value(1),
              QStringLiteral("message: Could not download REX: Unexpected response status code: 500") +
                  home.detailsLine())
        << prompt.shown().join(u'\n').toStdString();
    EXPECT_TRUE(server->requests().contains(QStringLiteral("/mirror") + rexAssetPath()));
}

// scripts/mirror-releases makes a mirror folder from the local server (as
// from GitHub and the file server); served by another server, it is all a
// launcher needs when the primary sources refuse every connection. Run
// again, it fetches no archive anew.
TEST_F(MirrorTest, MirrorReleasesMakesAMirrorALauncherInstallsFrom)
{
    TestServer mirror(TestServer::Options{.setEnvironment = false});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = QFileInfo(qEnvironmentVariable("VYO_TEST_SERVER")).absolutePath() +
                           QStringLiteral("/../../scripts/mirror-releases");
    const ListingSource dxvk = DxvkListingSource();
    const QStringList arguments{script,
                                folder.path(),
                                mirror.baseUrl(),
                                QStringLiteral("--api-base"),
                                server->baseUrl(),
                                QStringLiteral("--file-server"),
                                server->baseUrl(),
                                QStringLiteral("--ca-file"),
                                TestServer::caPath(),
                                QStringLiteral("--rex-owner"),
                                RexListingSource().owner,
                                QStringLiteral("--dxvk"),
                                dxvk.owner + u'/' + dxvk.repository};
    const ToolRun made = RunHostTool(QStringLiteral("python3"), arguments, folder.path());
    ASSERT_TRUE(made.finished);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        mirror.routeFile(u'/' + QDir(folder.path()).relativeFilePath(file), file);
        ++files;
    }
    // Four listings, the base archive and every asset of the listings.
    EXPECT_GE(files, 5 + names("rex").size() + names("edu").size());

    environment.set("VYO_API_BASE", QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
    environment.set("VYO_FILE_SERVER", QStringLiteral("https://127.0.0.1:%1").arg(ClosedPort()));
    environment.set("VYO_MIRRORS", mirror.baseUrl());
    prompt.answerYesNo(true);
    start();
    expectCleanInstall();
    const QString text = log();
    for (const char *file : {"REX.7z", "Veyra1.2_VYO.7z"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(file) + QStringLiteral(" served by mirror ") + mirror.baseUrl()))
            << file << "\n"
            << text.toStdString();

    // Again: the listings are read anew, no archive is fetched again.
    const QStringList before = server->requests();
    const ToolRun again = RunHostTool(QStringLiteral("python3"), arguments, folder.path());
    ASSERT_TRUE(again.finished);
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    const QStringList asked = server->requests().mid(before.size());
    EXPECT_TRUE(asked.contains(listingRoute("rex")));
    for (const QString &target : asked)
        EXPECT_FALSE(target.startsWith(QStringLiteral("/files/"))) << target.toStdString();
    EXPECT_TRUE(again.output.contains("already there")) << again.output.toStdString();
}

// A source whose asset does not match the listing's digest leaves the
// mirror folder without it, and the script says so.
TEST_F(MirrorTest, MirrorReleasesRefusesAnAssetThatDoesNotMatchItsDigest)
{
    QByteArray bytes = ReadFile(mirrorFile(rexAssetPath().mid(7)));
    bytes[0] = char(bytes[0] ^ 0x55);
    server->route(rexAssetPath(), bytes);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString script = QFileInfo(qEnvironmentVariable("VYO_TEST_SERVER")).absolutePath() +
                           QStringLiteral("/../../scripts/mirror-releases");
    const ToolRun made = RunHostTool(
        QStringLiteral("python3"),
        {script, folder.path(), QStringLiteral("https://mirror.invalid/vyo"), QStringLiteral("--api-base"),
         server->baseUrl(), QStringLiteral("--file-server"), server->baseUrl(), QStringLiteral("--ca-file"),
         TestServer::caPath(), QStringLiteral("--rex-owner"), RexListingSource().owner, QStringLiteral("--quiet")},
        folder.path());
    ASSERT_TRUE(made.finished);
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_TRUE(made.output.contains("do not match the listing's digest")) << made.output.toStdString();
    // Neither the damaged file nor a listing naming it.
    EXPECT_FALSE(
        QFileInfo::exists(folder.filePath(QStringLiteral("repos/%1/rex/releases").arg(RexListingSource().owner))));
    const QString tag = newestRex().value(QStringLiteral("tag_name")).toString();
    ASSERT_FALSE(tag.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(
        folder.filePath(QStringLiteral("releases/%1/rex/%2/REX.7z").arg(RexListingSource().owner, tag))));
    // The older release, whose bytes match, is in place.
    QDirIterator it(folder.path(), {QStringLiteral("REX.7z")}, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(it.hasNext());
}

} // namespace
} // namespace vyo::test
