// The release listings fetched over real HTTPS from the local test server.
#include "download/Endpoints.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"
#include "releases/RateLimit.h"
#include "releases/Releases.h"
#include "support/ErrorText.h"
#include "support/ScopedNetworkSettings.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace vyo {
namespace {

// Drops the digest and keeps the order, so that a listing can be compared in one step with a plain
// table of pairs. Digests are checked apart, where a test cares about them.
std::vector<std::pair<QString, QString>> NamesAndUrls(const ReleaseList &list)
{
    std::vector<std::pair<QString, QString>> result;
    for (const ReleaseEntry &entry : list)
        result.emplace_back(entry.Name, entry.Url);
    return result;
}

// GoogleTest builds a new fixture for each test, so a route or a request count from one test does
// not reach the next. What the rate limit notice has gathered is not held here: it is reached
// through a free function, and the tests that read it drain it first.
class ReleasesHttpsTest : public ::testing::Test
{
protected:
    // The owner comes from the endpoints code rather than from a literal, and the cache file names
    // below are built from the same call. A changed owner therefore moves the route and the
    // expected files together.
    QString RexPath() const
    {
        return QStringLiteral("/repos/") + endpoints::RexOwner() + QStringLiteral("/rex/releases");
    }
    const QString EduPath = QStringLiteral("/repos/Veyra-Online-Team/vyo-edu/releases");

    // Members are built in this order and destroyed in reverse, so the home exists before the
    // server starts and is still there while the server shuts down.
    test::TempHome home;
    test::TestServer server;
};

// Follows one listing from the HTTPS answer through parsing to the choice of an address. Its four
// releases give three entries, because 3.0 has no asset whose file name is exactly REX.7z.
TEST_F(ReleasesHttpsTest, RexListsTheReleasesWithARex7zAsset)
{
    // The server puts its own base address in place of {{BASE}}, which is why the expected
    // addresses start with baseUrl(). The first name carries an equals sign, quotes, a comma and a
    // semicolon to show that a name passes through unaltered. In release 3.0 both rex.7z (wrong
    // case) and REX.zip (wrong ending) are passed over.
    server.route(RexPath(), R"json([
      {"name": "3.1 = hotfix, \"final\"; (x)", "assets": [
        {"browser_download_url": "{{BASE}}/o/rex/releases/download/3.1/REX.7z",
         "digest": "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}]},
      {"name": "3.0", "assets": [
        {"browser_download_url": "{{BASE}}/o/rex/releases/download/3.0/rex.7z"},
        {"browser_download_url": "{{BASE}}/o/rex/releases/download/3.0/REX.zip"}]},
      {"name": "2.0", "assets": [{"browser_download_url": "{{BASE}}/o/rex/releases/download/2.0/REX.7z", "digest": null}]},
      {"name": "2.0", "assets": [{"browser_download_url": "{{BASE}}/o/rex/releases/download/2.0-old/REX.7z"}]}
    ])json");

    const ReleaseList list = GetRexVersions();

    const QString base = server.baseUrl();
    // The order is that of the answer, and both releases named 2.0 stay: duplicates are not
    // merged.
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("3.1 = hotfix, \"final\"; (x)"), base + QStringLiteral("/o/rex/releases/download/3.1/REX.7z")},
        {QStringLiteral("2.0"), base + QStringLiteral("/o/rex/releases/download/2.0/REX.7z")},
        {QStringLiteral("2.0"), base + QStringLiteral("/o/rex/releases/download/2.0-old/REX.7z")},
    };
    EXPECT_EQ(NamesAndUrls(list), expected);
    // Stops the test here if the count is off, since the next checks index into the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Digest, std::optional<QString>(QStringLiteral(
                                  "sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")));
    // A digest given as JSON null reads as no digest, not as an error or as the text "null".
    EXPECT_EQ(list[1].Digest, std::nullopt);

    // One request for one page: no paging parameters.
    EXPECT_EQ(server.requests(), QStringList({RexPath()}));

    // Of two entries with the same name the last one wins, so 2.0 gives expected[2], the 2.0-old
    // address, and not expected[1].
    EXPECT_EQ(SelectReleaseUrl(list, QStringLiteral("2.0")), expected[2].second);
    EXPECT_EQ(SelectReleaseUrl(list, expected[0].first), expected[0].second);
    // An unknown name, like the empty one below, falls back to the first entry of the list.
    EXPECT_EQ(SelectReleaseUrl(list, QStringLiteral("9.9")), expected[0].second);
    EXPECT_EQ(SelectReleaseUrl(list, QString()), expected[0].second);
}

// For EDU the file name plays no part: the first asset of a release is taken whatever it is
// called.
TEST_F(ReleasesHttpsTest, EduListsTheFirstAssetOfEveryRelease)
{
    // notes.txt stands before EDU.zip, so notes.txt is the address expected for the first release.
    // The second release has an empty name, which is allowed and still gives an entry.
    server.route(EduPath, R"json([
      {"name": "EDU 2024-06", "assets": [
        {"browser_download_url": "{{BASE}}/edu/2024-06/notes.txt"},
        {"browser_download_url": "{{BASE}}/edu/2024-06/EDU.zip"}]},
      {"name": "", "assets": [{"browser_download_url": "{{BASE}}/edu/unnamed/EDU.zip"}]}
    ])json");

    const ReleaseList list = GetEduVersions();

    const QString base = server.baseUrl();
    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("EDU 2024-06"), base + QStringLiteral("/edu/2024-06/notes.txt")},
        {QString(), base + QStringLiteral("/edu/unnamed/EDU.zip")},
    };
    EXPECT_EQ(NamesAndUrls(list), expected);
    EXPECT_EQ(server.requests(), QStringList({EduPath}));
    // Selecting the empty-named release gives the first entry.
    EXPECT_EQ(SelectReleaseUrl(list, QString()), expected[0].second);
}

// A listing without releases is a valid answer, so fetching it does not raise. The error for an
// empty list comes later, from SelectReleaseUrl.
TEST_F(ReleasesHttpsTest, AnEmptyListingIsAnEmptyList)
{
    server.route(RexPath(), "[]");
    server.route(EduPath, "[]");
    EXPECT_TRUE(GetRexVersions().empty());
    EXPECT_TRUE(GetEduVersions().empty());
}

// Runs every failure through both readers, which must report it in the same words. The cases cover
// refusals by status as well as answers with status 200 whose body is no release listing.
TEST_F(ReleasesHttpsTest, FailuresRaiseWithTheirText)
{
    // Releases are counted from 0 in the messages: in the last case "a" is release 0 and is well
    // formed, so the fault is reported for "b" as release 1.
    const struct
    {
        const char *what;
        int status;
        QByteArray body;
        test::TestServer::Headers headers;
        QString message; // the whole message, or its start when it ends in ": "
    } cases[] = {
        {"rate limited",
         403,
         R"({"message": "API rate limit exceeded"})",
         {{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
          {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1900000000")}},
         QStringLiteral("Unexpected response status code: 403")},
        {"too many requests",
         429,
         "{}",
         {{QStringLiteral("retry-after"), QStringLiteral("60")}},
         QStringLiteral("Unexpected response status code: 429")},
        {"unknown repository",
         404,
         R"({"message": "Not Found"})",
         {},
         QStringLiteral("Unexpected response status code: 404")},
        {"not JSON", 200, "<html>maintenance</html>", {}, QStringLiteral("Release listing: not valid JSON: ")},
        {"an object",
         200,
         R"({"message": "Not Found"})",
         {},
         QStringLiteral("Release listing: the document is an object, not an array of releases")},
        {"a release without assets",
         200,
         R"json([{"name": "a", "assets": [{"browser_download_url": "u"}]}, {"name": "b"}])json",
         {},
         QStringLiteral("Release listing: release 1 has no \"assets\"")},
    };
    // The cache folder is emptied in each round, before the routes are set and the listings
    // fetched.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Without a cached listing to fall back on, a refusal is raised.
        QDir(CacheDir(VendorFolderName, ApplicationFolderName) + QStringLiteral("listings")).removeRecursively();
        server.route(RexPath(), c.status, c.body, c.headers);
        server.route(EduPath, c.status, c.body, c.headers);
        // Both fetches run while the braced list is built, REX before EDU, and the loop then
        // checks the two texts one after the other.
        for (const QString &message :
             {test::ErrorText([] { GetRexVersions(); }), test::ErrorText([] { GetEduVersions(); })}) {
            // After ": " comes the JSON parser's own description, which is not pinned down here.
            // The other messages have to match in full.
            if (c.message.endsWith(QStringLiteral(": ")))
                EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
            else
                EXPECT_EQ(message, c.message);
        }
    }
}

// A listing that sends a byte now and then never stalls; its deadline
// ends it, for every listing.
TEST_F(ReleasesHttpsTest, ATricklingListingEndsAtItsDeadline)
{
    test::ScopedNetworkSettings network;
    // The two limits are set so that only one can strike: a byte every 100 ms stays well under the
    // stall limit of 500 ms, so it is the deadline of 1200 ms that ends the request.
    network.change([](NetworkSettings &settings) {
        settings.StallLimitMs = 500;
        settings.RequestDeadlineMs = 1200;
    });
    // The listing path answers with a redirect to the slow address, so this also shows that the
    // deadline covers an answer reached through a redirect. 500 blocks of one byte, 100 ms apart,
    // would take some 50 seconds, far beyond the deadline.
    const test::TestServer::Headers slow{{QStringLiteral("Location"), QStringLiteral("/bytes/500;block=1;pause=100")}};
    for (const QString &path : {RexPath(), EduPath})
        server.route(path, 302, "", slow);
    // Each lambda has a type of its own; std::function gives them a common one, so that they fit
    // in an array.
    const std::function<void()> listings[] = {[] { GetRexVersions(); }, [] { GetEduVersions(); }};
    // The message gives whole seconds, rounded up: 1200 ms is told as 2 seconds.
    for (const auto &listing : listings)
        EXPECT_EQ(test::ErrorText(listing),
                  QStringLiteral("Connection timed out: no complete answer within 2 seconds"));
}

// Checks both sides of the size limit, one byte apart.
TEST_F(ReleasesHttpsTest, AListingBeyondEightMiBIsRefused)
{
    // A valid empty listing padded with blanks: its size alone decides.
    const QString file = server.filesDir() + QStringLiteral("/padded.json");
    // The route is set once and the file is written afterwards, then rewritten: the server answers
    // with what the file holds when the request comes.
    server.routeFile(RexPath(), file);
    // One bracket, limit - 2 blanks and one bracket make exactly the limit, 8388608 bytes. JSON
    // allows blanks inside an empty array, so the content still reads as a listing without
    // releases.
    test::WriteFile(file, '[' + QByteArray(ReleaseListingLimit - 2, ' ') + ']');
    EXPECT_TRUE(GetRexVersions().empty()) << "exactly 8 MiB is read";
    // One blank more makes the limit plus one byte. The JSON is as valid as before, so the error
    // can come only from the size.
    test::WriteFile(file, '[' + QByteArray(ReleaseListingLimit - 1, ' ') + ']');
    EXPECT_EQ(test::ErrorText([] { GetRexVersions(); }), QStringLiteral("Release listing is too large"));
}

// The listing cache and conditional requests: a first check caches the
// listing "v1" with ETag "e1"; each case then changes the cache or the
// server and checks again.
TEST_F(ReleasesHttpsTest, ListingsAreAskedForWithTheirETagAndOnlyAListingThatReadsIsKept)
{
    // The addresses are short relative texts, which is enough here: the reader looks at the file
    // name after the last slash and nothing is downloaded.
    const QByteArray v1 = R"json([{"name": "v1", "assets": [{"browser_download_url": "u/1/REX.7z"}]}])json";
    // Holds two releases where v1 holds one, so the names listed tell which of the two bodies was
    // read.
    const QByteArray v2 = R"json([{"name": "v2", "assets": [{"browser_download_url": "u/2/REX.7z"}]},
                                  {"name": "v1", "assets": [{"browser_download_url": "u/1/REX.7z"}]}])json";
    // One weak ETag with its W/ prefix and one strong one. The quotes and the prefix belong to the
    // value and have to come back unchanged in If-None-Match.
    const QByteArray e1 = "W/\"e1\"";
    const QByteArray e2 = "\"e2\"";
    enum class Cache { AsStored, WithoutEtag, BodyDamaged };
    // In the last row the first request sends e1 and gets 304, but the cached body no longer
    // reads. A second request without a condition then fetches the listing with 200, one warning
    // is logged and the cache is whole again. In the two rows with an error the cache keeps v1 and
    // e1: had e2 been stored, a later 304 would vouch for a listing that never read.
    const struct
    {
        const char *name;
        Cache cache;                       // what the first check stored, and how it was changed since
        QByteArray body, etag;             // the server's listing now (etag empty: none)
        QByteArrayList ifNoneMatch;        // sent with each request of the second check ("" for none)
        QList<int> statuses;               // of those requests
        QString error;                     // raised by the second check, or its start when it ends in ": "
        QByteArrayList names;              // listed by the second check
        QByteArray cachedBody, cachedEtag; // the cache afterwards (etag empty: no ETag file)
        int warnings;                      // lines the second check logs as warnings
    } cases[] = {
        {"unchanged", Cache::AsStored, v1, e1, {e1}, {304}, test::NoError, {"v1"}, v1, e1, 0},
        {"changed", Cache::AsStored, v2, e2, {e1}, {200}, test::NoError, {"v2", "v1"}, v2, e2, 0},
        {"changed, without an ETag", Cache::AsStored, v2, {}, {e1}, {200}, test::NoError, {"v2", "v1"}, v2, {}, 0},
        {"changed to what is not JSON",
         Cache::AsStored,
         "<html>busy</html>",
         e2,
         {e1},
         {200},
         QStringLiteral("Release listing: not valid JSON: "),
         {},
         v1,
         e1,
         0},
        {"changed to what is no REX listing",
         Cache::AsStored,
         R"json([{"name": "v3"}])json",
         e2,
         {e1},
         {200},
         QStringLiteral("Release listing: release 0 has no \"assets\""),
         {},
         v1,
         e1,
         0},
        {"cached before ETags were kept", Cache::WithoutEtag, v1, e1, {""}, {200}, test::NoError, {"v1"}, v1, e1, 0},
        {"cached body damaged", Cache::BodyDamaged, v1, e1, {e1, ""}, {304, 200}, test::NoError, {"v1"}, v1, e1, 1},
    };
    const QString folder = CacheDir(VendorFolderName, ApplicationFolderName) + QStringLiteral("listings/");
    // The body and its ETag lie in two files side by side, so a test can damage or remove one and
    // leave the other as it was.
    const QString cachedBody = folder + endpoints::RexOwner() + QStringLiteral("_rex.json");
    const QString cachedEtag = folder + endpoints::RexOwner() + QStringLiteral("_rex.etag");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the first check of a case would send the ETag left by the case before it,
        // and would not start from nothing.
        QDir(folder).removeRecursively();
        server.route(RexPath(), 200, v1, {{QStringLiteral("ETag"), QString::fromLatin1(e1)}});
        ASSERT_EQ(GetRexVersions().size(), 1u);
        // The ETag file holds the value followed by a newline. The assertion also makes sure that
        // the cases below really start from a stored ETag.
        ASSERT_EQ(test::ReadFile(cachedEtag), e1 + '\n');
        if (c.cache == Cache::WithoutEtag) {
            ASSERT_TRUE(QFile::remove(cachedEtag));
        }
        // JSON cut off in the middle of a release. The ETag file stays, so the next check still
        // asks with e1.
        if (c.cache == Cache::BodyDamaged)
            test::WriteFile(cachedBody, "[{\"name\": ");

        test::TestServer::Headers headers;
        // A row with an empty ETag sends no such header at all, rather than one with an empty
        // value.
        if (!c.etag.isEmpty())
            headers.append({QStringLiteral("ETag"), QString::fromLatin1(c.etag)});
        server.route(RexPath(), 200, c.body, headers);
        // The server's records run on through all cases. The count taken here marks where the
        // second check begins, and mid() below leaves out what came before.
        const qsizetype requestsBefore = server.requests().size();
        const QString log = home.file(QStringLiteral("case.log"));
        // The log of the previous case has the same name; removing it keeps its warnings out of
        // this case's count.
        QFile::remove(log);
        ReleaseList list;
        QString message;
        {
            // The session lives only in this block, so it has ended before the log file is read
            // further down.
            const log::LogSession session(log);
            // When the fetch raises, the assignment never happens and the list stays empty, which
            // is what the rows with an error expect for their names.
            message = test::ErrorText([&] { list = GetRexVersions(); });
        }

        if (c.error.endsWith(QStringLiteral(": ")))
            EXPECT_TRUE(message.startsWith(c.error)) << message.toStdString();
        else
            EXPECT_EQ(message, c.error);
        QByteArrayList names;
        for (const ReleaseEntry &entry : list)
            names.append(entry.Name.toUtf8());
        EXPECT_EQ(names, c.names);
        // The routes are set up with 200; a 304 appears when the server finds its own ETag in the
        // request's condition.
        EXPECT_EQ(server.statuses().mid(requestsBefore), c.statuses);
        // The If-None-Match of each request of the second check.
        QByteArrayList sent;
        for (const QStringList &lines : server.headersByRequest().mid(requestsBefore)) {
            // "If-None-Match: " has 15 characters, so mid(15) leaves just the value. A request
            // without the header adds an empty entry, which the table writes as "".
            const QStringList condition = lines.filter(QStringLiteral("If-None-Match: "));
            sent.append(condition.isEmpty() ? QByteArray() : condition.first().mid(15).toLatin1());
        }
        EXPECT_EQ(sent, c.ifNoneMatch);
        EXPECT_EQ(test::ReadFile(cachedBody), c.cachedBody);
        // Comparing the content cannot tell a missing file from an empty one. The next check does:
        // after a listing without an ETag the old ETag file must be gone, or e1 would be sent for
        // a body it does not belong to.
        EXPECT_EQ(test::ReadFile(cachedEtag), c.cachedEtag.isEmpty() ? QByteArray() : c.cachedEtag + '\n');
        EXPECT_EQ(QFileInfo::exists(cachedEtag), !c.cachedEtag.isEmpty());
        const QStringList warnings =
            QString::fromUtf8(test::ReadFile(log)).split(u'\n').filter(QStringLiteral(" WARN "));
        EXPECT_EQ(warnings.size(), c.warnings) << warnings.join(u'\n').toStdString();
    }
}

// Over GitHub's limits, primary (remaining 0) or secondary (403 or 429 with
// only retry-after), a listing is noted once for the notice; the notice
// says the last lists are shown only when the cached listing did read.
TEST_F(ReleasesHttpsTest, UnderTheRateLimitTheNoticeSaysWhatIsShown)
{
    const QByteArray v1 = R"json([{"name": "v1", "assets": [{"browser_download_url": "u/1/REX.7z"}]}])json";
    // The reset is given in seconds since the epoch and lies far ahead, so the limit counts as
    // still in force while the test runs.
    const test::TestServer::Headers primary{{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
                                            {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1900000000")}};
    const test::TestServer::Headers secondary{{QStringLiteral("retry-after"), QStringLiteral("120")}};
    enum class Cache { Good, Damaged, None };
    // In these rows listed and withoutCache are opposites: either the cached list is handed on and
    // nothing is raised, or the refusal is raised and the notice tells of empty lists. A cache
    // that is there but damaged counts like none.
    const struct
    {
        const char *name;
        int status;
        test::TestServer::Headers headers;
        Cache cache;
        bool listed;       // the cached list was handed on
        bool withoutCache; // the notice says the lists are empty
    } cases[] = {
        {"primary, cache reads", 403, primary, Cache::Good, true, false},
        {"primary, cache no longer reads", 403, primary, Cache::Damaged, false, true},
        {"primary, no cache", 429, primary, Cache::None, false, true},
        {"secondary 403, cache reads", 403, secondary, Cache::Good, true, false},
        {"secondary 429, cache no longer reads", 429, secondary, Cache::Damaged, false, true},
    };
    const QString folder = CacheDir(VendorFolderName, ApplicationFolderName) + QStringLiteral("listings/");
    const QString cachedBody = folder + endpoints::RexOwner() + QStringLiteral("_rex.json");
    for (const auto &c : cases) {
        // The notice is drained next, before anything is fetched, so that refusals noted by
        // earlier cases or tests do not add to this count.
        SCOPED_TRACE(c.name);
        (void)TakeRateLimitNotice();
        QDir(folder).removeRecursively();
        // The cache is filled by a real fetch that succeeds, and only afterwards is the route
        // switched to the refusal. For Cache::None the folder stays absent.
        if (c.cache != Cache::None) {
            server.route(RexPath(), v1);
            ASSERT_EQ(GetRexVersions().size(), 1u);
        }
        if (c.cache == Cache::Damaged)
            test::WriteFile(cachedBody, "[{\"name\": ");
        server.route(RexPath(), c.status, R"({"message": "API rate limit exceeded"})", c.headers);

        ReleaseList list;
        const QString error = test::ErrorText([&] { list = GetRexVersions(); });

        // With a cache that reads, the refusal is not raised and shows only in the notice.
        // Otherwise the status from the row appears in the message.
        EXPECT_EQ(error,
                  c.listed ? test::NoError : QStringLiteral("Unexpected response status code: %1").arg(c.status));
        EXPECT_EQ(list.size(), c.listed ? 1u : 0u);
        const std::optional<RateLimitNotice> notice = TakeRateLimitNotice();
        // Taking the notice also clears it. The assertion guards the two reads through the
        // optional that follow.
        ASSERT_TRUE(notice) << "the refusal was noted";
        EXPECT_EQ(notice->count, 1);
        EXPECT_EQ(notice->withoutCache, c.withoutCache);
    }
}

// Two listings refused with different resets, in either order: the notice
// names the later one, since before it GitHub still refuses one of them.
TEST_F(ReleasesHttpsTest, TheRateLimitNoticeNamesTheLatestReset)
{
    // The two resets lie far apart, 40 minutes against the 120 seconds of retry-after, so the time
    // the test takes cannot change which one is later.
    const QDateTime inFortyMinutes = QDateTime::currentDateTime().addSecs(40 * 60);
    const test::TestServer::Headers primary{
        {QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
        {QStringLiteral("x-ratelimit-reset"), QString::number(inFortyMinutes.toSecsSinceEpoch())}};
    const test::TestServer::Headers secondary{{QStringLiteral("retry-after"), QStringLiteral("120")}};
    // The second row swaps the headers, so keeping simply the last reset seen, or the first, would
    // fail one of the two.
    const struct
    {
        const char *what;
        test::TestServer::Headers rex, edu; // REX is read first
    } cases[] = {
        {"the later reset second", secondary, primary},
        {"the later reset first", primary, secondary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        (void)TakeRateLimitNotice();
        // The two listings are refused with different statuses, 403 and 429, and both must count.
        // Nothing was fetched successfully in this test, so both calls raise; their texts are of
        // no interest here.
        server.route(RexPath(), 403, R"({"message": "API rate limit exceeded"})", c.rex);
        server.route(EduPath, 429, R"({"message": "You have exceeded a secondary rate limit"})", c.edu);
        (void)test::ErrorText([] { GetRexVersions(); });
        (void)test::ErrorText([] { GetEduVersions(); });

        const std::optional<RateLimitNotice> notice = TakeRateLimitNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->count, 2);
        // Compared in whole seconds, because the header carries no milliseconds while
        // inFortyMinutes does.
        EXPECT_EQ(notice->resetsAt.toSecsSinceEpoch(), inFortyMinutes.toSecsSinceEpoch());
        // The notice tells the time of day on the user's clock, hence the conversion to local
        // time.
        const QString told = inFortyMinutes.toLocalTime().toString(QStringLiteral("HH:mm"));
        EXPECT_TRUE(notice->text().contains(told)) << notice->text().toStdString();
    }
}

// A cached listing stands in only for the API address it came from: a
// listing of one server is never taken for another's (with its addresses,
// digests and ETag) when that one refuses for its rate limit, and a cache
// kept before the address was recorded is no cache.
TEST_F(ReleasesHttpsTest, ACachedListingStandsInOnlyForTheAddressItCameFrom)
{
    const QByteArray v1 = R"json([{"name": "v1", "assets": [{"browser_download_url": "u/1/REX.7z"}]}])json";
    const test::TestServer::Headers limited{{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
                                            {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1900000000")}};
    const QString folder = CacheDir(VendorFolderName, ApplicationFolderName) + QStringLiteral("listings/");
    // The first fetch comes with an ETag, so that there is one that could wrongly be sent to the
    // other server later.
    server.route(RexPath(), 200, v1, {{QStringLiteral("ETag"), QStringLiteral("\"e1\"")}});
    ASSERT_EQ(GetRexVersions().size(), 1u);
    // A third file beside the body and the ETag records the base address the listing came from,
    // followed by a newline.
    EXPECT_EQ(test::ReadFile(folder + endpoints::RexOwner() + QStringLiteral("_rex.base")),
              server.baseUrl().toUtf8() + '\n');
    (void)TakeRateLimitNotice();
    {
        // Another API address, over its limit.
        test::TestServer other;
        // While this second server lives, the listings are asked from it; after the block the
        // fixture's server is asked again. Both use the same path, so the address is all that sets
        // the two listings apart.
        other.route(RexPath(), 403, R"({"message": "API rate limit exceeded"})", limited);
        EXPECT_EQ(test::ErrorText([] { GetRexVersions(); }), QStringLiteral("Unexpected response status code: 403"));
        const std::optional<RateLimitNotice> notice = TakeRateLimitNotice();
        ASSERT_TRUE(notice);
        // The cached body is intact, yet it counts as no cache for this address.
        EXPECT_TRUE(notice->withoutCache);
        // Not asked for with the other server's ETag.
        const QList<QStringList> headers = other.headersByRequest();
        // Exactly one request reached the other server, and the assertion makes first() below
        // valid.
        ASSERT_EQ(headers.size(), 1);
        for (const QString &line : headers.first())
            EXPECT_FALSE(line.startsWith(QStringLiteral("If-None-Match"), Qt::CaseInsensitive)) << line.toStdString();
    }
    // Its own address still finds it.
    server.route(RexPath(), 403, R"({"message": "API rate limit exceeded"})", limited);
    // The refusal by the other server left the cached files alone, so the listing is handed on
    // here although this server now refuses as well.
    EXPECT_EQ(GetRexVersions().size(), 1u);
    (void)TakeRateLimitNotice();

    // A cache without the address, as an earlier version kept it.
    ASSERT_TRUE(QFile::remove(folder + endpoints::RexOwner() + QStringLiteral("_rex.base")));
    // The body and the ETag are still in the folder; the missing address alone is enough to have
    // the refusal raised.
    EXPECT_EQ(test::ErrorText([] { GetRexVersions(); }), QStringLiteral("Unexpected response status code: 403"));
    (void)TakeRateLimitNotice();
}

// Does without the fixture, since no server may answer here. The API address is set by hand to a
// local port on which nothing listens.
TEST(ReleasesOffline, AServerThatIsNotThereRaises)
{
    test::ScopedEnvironment env;
    env.set("VYO_API_BASE", QStringLiteral("https://127.0.0.1:%1").arg(test::ClosedPort()));
    const QString message = test::ErrorText([] { GetRexVersions(); });
    // Only the start is compared, because the port is picked at run time and follows directly in
    // the message.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Connect to 127.0.0.1:"))) << message.toStdString();
}

} // namespace
} // namespace vyo
