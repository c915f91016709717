// Release listings asked for early, on threads of their own, and taken by
// the readers later: over real HTTPS from the local test server.
#include "releases/EarlyListings.h"
#include "download/Endpoints.h"
#include "download/NetworkSettings.h"
#include "download/proxy/ProxyLogin.h"
#include "platform/Log.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"
#include "releases/RateLimit.h"
#include "releases/Releases.h"
#include "support/ErrorText.h"
#include "support/TempHome.h"
#include "support/TestServer.h"
#include "update/LauncherReleases.h"

#include "support/QtPrint.h"
#include "support/ScriptedPrompt.h"
#include "support/TinyProxy.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vyo {
namespace {

using vyo::test::WaitUntil;

// The lines of the log `path` without their time stamps, and with every
// duration ("123 ms") as "<t> ms".
QStringList LogTexts(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    static const QRegularExpression duration(QStringLiteral(R"(\b\d+ ms\b)"));
    QStringList texts;
    for (QString line : QString::fromUtf8(test::ReadFile(path)).split(u'\n', Qt::SkipEmptyParts))
        texts.append(line.remove(stamp).replace(duration, QStringLiteral("<t> ms")));
    return texts;
}

QStringList Names(const ReleaseList &list)
{
    QStringList names;
    for (const ReleaseEntry &entry : list)
        names.append(entry.Name);
    return names;
}

class EarlyListingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TakeRateLimitNotice(); // none left over from another test
        server.route(RexPath(), 200, RexV1, {{QStringLiteral("ETag"), QStringLiteral("\"r1\"")}});
        server.route(EduPath, 200, EduV1, {{QStringLiteral("ETag"), QStringLiteral("\"e1\"")}});
        server.route(DxvkPath(), 200, DxvkV1);
    }
    void TearDown() override { TakeRateLimitNotice(); }

    static QString RexPath()
    {
        return QStringLiteral("/repos/") + endpoints::RexOwner() + QStringLiteral("/rex/releases");
    }
    static QString DxvkPath()
    {
        return QStringLiteral("/repos/") + endpoints::DxvkOwner() + u'/' + endpoints::DxvkRepo() +
               QStringLiteral("/releases");
    }
    const QString EduPath = QStringLiteral("/repos/Veyra-Online-Team/vyo-edu/releases");
    const QByteArray RexV1 = R"json([{"name": "rex 1", "assets": [{"browser_download_url": "u/1/REX.7z"}]}])json";
    const QByteArray EduV1 = R"json([{"name": "edu 1", "assets": [{"browser_download_url": "u/e1.zip"}]}])json";
    const QByteArray DxvkV1 = R"json([{"tag_name": "v2.3.1", "assets": [{"browser_download_url": "u/d.tar.gz"}]}])json";

    static QString CacheFile(const QString &name)
    {
        return CacheDir(VendorFolderName, ApplicationFolderName) + QStringLiteral("listings/") + name;
    }
    int requestsFor(const QString &path) const { return int(server.requests().count(path)); }

    test::TempHome home;
    test::TestServer server;
};

TEST_F(EarlyListingsTest, AllAreAskedForBeforeTheFirstIsAnsweredAndEachReaderTakesItsAnswer)
{
    for (const QString &path : {RexPath(), EduPath, DxvkPath()})
        server.holdAnswers(path);
    std::optional<ReleaseList> rex, edu;
    {
        const EarlyListings early(
            {ListingSource{endpoints::DxvkOwner(), endpoints::DxvkRepo()}, EduListingSource(), RexListingSource()});
        // All three requests reach the server while none has an answer.
        ASSERT_TRUE(WaitUntil([&] { return server.requests().size() == 3; }))
            << server.requests().join(u' ').toStdString();
        EXPECT_TRUE(server.statuses().isEmpty());
        for (const QString &path : {RexPath(), EduPath, DxvkPath()})
            server.releaseAnswers(path);

        // The readers take the answers, in any order, without asking again.
        edu = GetEduVersions();
        rex = GetRexVersions();
    }
    EXPECT_EQ(Names(*edu), QStringList{QStringLiteral("edu 1")});
    EXPECT_EQ(Names(*rex), QStringList{QStringLiteral("rex 1")});
    EXPECT_EQ(requestsFor(RexPath()), 1);
    EXPECT_EQ(requestsFor(EduPath), 1);
    // What a reader took is cached as its own request's answer would be; the
    // listing nobody read is not.
    EXPECT_EQ(test::ReadFile(CacheFile(endpoints::RexOwner() + QStringLiteral("_rex.json"))), RexV1);
    EXPECT_EQ(test::ReadFile(CacheFile(endpoints::RexOwner() + QStringLiteral("_rex.etag"))), "\"r1\"\n");
    EXPECT_FALSE(
        QFileInfo::exists(CacheFile(endpoints::DxvkOwner() + u'_' + endpoints::DxvkRepo() + QStringLiteral(".json"))));

    // An answer is taken once: the next reader asks anew, now conditionally.
    EXPECT_EQ(Names(GetRexVersions()), QStringList{QStringLiteral("rex 1")});
    EXPECT_EQ(requestsFor(RexPath()), 2);
    EXPECT_EQ(server.statuses().last(), 304);
}

// The EDU, launcher and REX repositories share an owner: each reader takes
// the answer of its own repository, whichever asks first.
TEST_F(EarlyListingsTest, RepositoriesOfOneOwnerEachGetTheirOwnAnswer)
{
    const ListingSource launcher = LauncherListingSource();
    const ListingSource edu = EduListingSource();
    const ListingSource rex = RexListingSource();
    ASSERT_EQ(launcher.owner, edu.owner);
    ASSERT_EQ(rex.owner, edu.owner);
    const QString launcherPath = QStringLiteral("/repos/%1/%2/releases").arg(launcher.owner, launcher.repository);
    server.route(launcherPath, R"json([{"tag_name": "v7.8.9", "assets": []}])json");
    std::optional<ReleaseList> rexList, eduList;
    std::optional<LauncherRelease> newest;
    {
        // The launcher's listing first, so that matching by owner alone
        // would hand it to the first reader.
        const EarlyListings early({launcher, edu, rex});
        ASSERT_TRUE(WaitUntil([&] { return server.statuses().size() == 3; }));
        rexList = GetRexVersions();
        eduList = GetEduVersions();
        newest = GetNewestLauncherRelease();
    }
    EXPECT_EQ(Names(*rexList), QStringList{QStringLiteral("rex 1")});
    EXPECT_EQ(Names(*eduList), QStringList{QStringLiteral("edu 1")});
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->tag, QStringLiteral("v7.8.9"));
    // Every reader took an early answer: one request per repository.
    EXPECT_EQ(requestsFor(RexPath()), 1);
    EXPECT_EQ(requestsFor(EduPath), 1);
    EXPECT_EQ(requestsFor(launcherPath), 1);
}

// The early requests' threads may not show a box (the reader's thread
// waits for them): behind a proxy that asks for a login, the reader asks
// and requests anew on its own thread.
TEST_F(EarlyListingsTest, BehindAProxyThatAsksForALoginTheReaderAsksAndRequestsItself)
{
    if (!test::TinyProxy::Supported())
        GTEST_SKIP() << "the proxy runs on the Linux host";
    test::TinyProxy proxy({.user = QStringLiteral("player"), .password = QStringLiteral("pw")});
    const NetworkSettings saved = CurrentNetworkSettings();
    NetworkSettings settings = saved;
    settings.Proxy = proxy.address();
    UseNetworkSettings(settings);
    ForgetProxyLogins();
    test::ScriptedPrompt prompt;
    const ScopedPrompt guard(prompt);
    prompt.answerLogin(Login{QStringLiteral("player"), QStringLiteral("pw")});

    std::optional<ReleaseList> rex;
    {
        const EarlyListings early({RexListingSource()});
        ASSERT_TRUE(WaitUntil([&] { return proxy.requests().size() == 1; }));
        rex = GetRexVersions();
    }
    UseNetworkSettings(saved);
    ForgetProxyLogins();
    EXPECT_EQ(Names(*rex), QStringList{QStringLiteral("rex 1")});
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("login: The proxy %1 asks for a user name and password.").arg(proxy.name())});
    // The early request stopped at the proxy; the reader's own went through.
    EXPECT_EQ(requestsFor(RexPath()), 1);
    EXPECT_EQ(proxy.requests().size(), 3); // refused, asked, passed
}

// An early answer changes nothing but the time: each case reads the REX
// listing once with its own request and once from an early one, from the
// same cache and server; both give the case's list, error, requests and
// rate-limit note, and leave the same cache and warnings.
TEST_F(EarlyListingsTest, AnEarlyAnswerIsReadExactlyAsTheReadersOwnRequest)
{
    const QByteArray rexV2 = R"json([{"name": "rex 2", "assets": [{"browser_download_url": "u/2/REX.7z"}]}])json";
    const test::TestServer::Headers limited{{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
                                            {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1900000000")}};
    const struct
    {
        const char *what;
        bool cached;      // a first read cached RexV1 with ETag "r1"
        bool damageCache; // then its cached body was damaged
        int status;       // the server's answer now (no body: RexV1 as before)
        QByteArray body;
        test::TestServer::Headers headers;
        QStringList names;  // what the read lists
        QString error;      // what it raises, or its start when it ends in ": "
        QList<int> answers; // the statuses of its requests
        int noted;          // refusals noted for the rate-limit notice
    } cases[] = {
        {"unchanged", true, false, 200, {}, {}, {QStringLiteral("rex 1")}, test::NoError, {304}, 0},
        {"changed",
         true,
         false,
         200,
         rexV2,
         {{QStringLiteral("ETag"), QStringLiteral("\"r2\"")}},
         {QStringLiteral("rex 2")},
         test::NoError,
         {200},
         0},
        {"cached body damaged", true, true, 200, {}, {}, {QStringLiteral("rex 1")}, test::NoError, {304, 200}, 0},
        {"not JSON",
         true,
         false,
         200,
         "<html>busy</html>",
         {},
         {},
         QStringLiteral("Release listing: not valid JSON: "),
         {200},
         0},
        {"refused",
         false,
         false,
         500,
         R"({"message": "Server Error"})",
         {},
         {},
         QStringLiteral("Unexpected response status code: 500"),
         {500},
         0},
        {"rate limited, with a cached listing",
         true,
         false,
         403,
         "{}",
         limited,
         {QStringLiteral("rex 1")},
         test::NoError,
         {403},
         1},
        {"rate limited, without one",
         false,
         false,
         403,
         "{}",
         limited,
         {},
         QStringLiteral("Unexpected response status code: 403"),
         {403},
         1},
    };
    struct Outcome
    {
        QStringList names;
        QString error;
        QList<int> statuses;
        QByteArray cachedBody;
        int noted = 0;
        QStringList logLines; // without time stamps and durations
    };
    const QString cachedBody = CacheFile(endpoints::RexOwner() + QStringLiteral("_rex.json"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcomes[2];
        const auto read = [&](bool early) {
            // The same cache and server for both reads.
            QDir(CacheFile({})).removeRecursively();
            server.route(RexPath(), 200, RexV1, {{QStringLiteral("ETag"), QStringLiteral("\"r1\"")}});
            if (c.cached) {
                EXPECT_EQ(GetRexVersions().size(), 1u);
            }
            if (c.damageCache)
                test::WriteFile(cachedBody, "[{\"name\": ");
            if (!c.body.isEmpty())
                server.route(RexPath(), c.status, c.body, c.headers);
            const qsizetype before = server.statuses().size();
            const QString log = home.file(early ? QStringLiteral("early.log") : QStringLiteral("own.log"));
            Outcome outcome;
            {
                const log::LogSession session(log);
                std::optional<EarlyListings> listings;
                if (early) {
                    listings.emplace(std::vector<ListingSource>{RexListingSource()});
                    // Its answer is there before the reader asks.
                    EXPECT_TRUE(WaitUntil([&] { return server.statuses().size() > before; }));
                    EXPECT_EQ(PendingRateLimitCount(), 0) << "a refusal is noted only when it is read";
                }
                ReleaseList list;
                outcome.error = test::ErrorText([&] { list = GetRexVersions(); });
                outcome.names = Names(list);
            }
            outcome.statuses = server.statuses().mid(before);
            outcome.cachedBody = test::ReadFile(cachedBody);
            const std::optional<RateLimitNotice> notice = TakeRateLimitNotice();
            outcome.noted = notice ? notice->count : 0;
            outcome.logLines = LogTexts(log);
            return outcome;
        };
        for (const bool early : {false, true}) {
            SCOPED_TRACE(early ? "early" : "own request");
            const Outcome outcome = read(early);
            EXPECT_EQ(outcome.names, c.names);
            if (c.error.endsWith(QStringLiteral(": ")))
                EXPECT_TRUE(outcome.error.startsWith(c.error)) << outcome.error.toStdString();
            else
                EXPECT_EQ(outcome.error, c.error);
            EXPECT_EQ(outcome.statuses, c.answers);
            EXPECT_EQ(outcome.noted, c.noted);
            outcomes[early] = outcome;
        }
        // What the case leaves in the cache and the log is the same both
        // ways: the early request's line comes where the reader's own
        // request writes it.
        EXPECT_EQ(outcomes[true].cachedBody, outcomes[false].cachedBody);
        EXPECT_EQ(outcomes[true].logLines, outcomes[false].logLines);
        EXPECT_FALSE(outcomes[false].logLines.isEmpty());
    }
}

TEST_F(EarlyListingsTest, AnAnswerNobodyTakesIsAbandonedWithoutWaitingForTheServer)
{
    server.holdAnswers(RexPath()); // never released
    const QString log = home.file(QStringLiteral("abandoned.log"));
    {
        const log::LogSession session(log);
        const EarlyListings early({RexListingSource()});
        ASSERT_TRUE(WaitUntil([&] { return requestsFor(RexPath()) == 1; }));
        // Going, it stops the request the server still holds; were it to
        // wait for the answer, this would take the server's 60 s.
    }
    EXPECT_TRUE(server.statuses().isEmpty());
    // What the request did is logged as information, marked as unused (the
    // request's own line; Windows may add what its proxy settings said).
    const QStringList lines = LogTexts(log).filter(QStringLiteral(": GET "));
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("INFO  Not used: GET ") + server.url(RexPath()) +
                            QStringLiteral(": status 0, 0 bytes, <t> ms, failed: Release listing no longer needed"));
    EXPECT_FALSE(QFileInfo::exists(CacheFile(endpoints::RexOwner() + QStringLiteral("_rex.json"))));

    // Gone, it answers nobody: a reader asks for itself.
    server.releaseAnswers(RexPath());
    EXPECT_EQ(Names(GetRexVersions()), QStringList{QStringLiteral("rex 1")});
    EXPECT_EQ(requestsFor(RexPath()), 2);
}

} // namespace
} // namespace vyo
