// The launcher's own releases: versions from tags, their order, and which
// release of a listing is the newest published one.
#include "update/LauncherReleases.h"

#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

// Runs ParseVersion over a table in which an empty optional means the tag was refused. A single
// leading "v" or "V" is dropped, and the rest must be dot-separated numbers to the end. An empty
// part, a space or a suffix refuses the whole tag instead of giving the numbers read so far.
TEST(LauncherVersionTest, TagsReadAsNumbers)
{
    const struct
    {
        const char *text;
        std::optional<VersionNumbers> numbers;
    } cases[] = {
        {"v1.2.3", VersionNumbers{1, 2, 3}},
        {"1.2.3", VersionNumbers{1, 2, 3}},
        {"V10.0", VersionNumbers{10, 0}},
        {"2", VersionNumbers{2}},
        {"1.0.0.0", VersionNumbers{1, 0, 0, 0}},
        {"v1.02.3", VersionNumbers{1, 2, 3}},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {".1", std::nullopt},
        {"1.2-beta", std::nullopt},
        {"vv1.2", std::nullopt},
        {"release-1.2", std::nullopt},
        {" 1.2", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"1.9999999999", std::nullopt}, // beyond what a number holds
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseVersion(QString::fromUtf8(c.text)), c.numbers) << c.text;
}

// Parts that one version lacks count as zero, so {1, 2} equals {1, 2, 0} but comes before {1, 2,
// 0, 1}.
TEST(LauncherVersionTest, ComparedNumberByNumber)
{
    const struct
    {
        VersionNumbers a, b;
        // The expected sign for a against b: -1 when a is older, 0 when they are equal, 1 when a
        // is newer.
        int order;
    } cases[] = {
        {{1, 0, 0}, {1, 0, 1}, -1}, {{1, 0, 10}, {1, 0, 9}, 1}, // not as text
        {{1, 2}, {1, 2, 0}, 0},     {{1, 2}, {1, 2, 0, 1}, -1}, {{2}, {1, 99, 99}, 1}, {{1, 0, 0}, {1, 0, 0}, 0},
    };
    for (const auto &c : cases) {
        const int order = CompareVersions(c.a, c.b);
        // Reduces the result to its sign (7 becomes 1, -3 becomes -1, 0 stays 0), so
        // CompareVersions may return a value of any size.
        EXPECT_EQ((order > 0) - (order < 0), c.order)
            << VersionText(c.a).toStdString() << " vs " << VersionText(c.b).toStdString();
        // With the sides swapped the sign must turn round, which a comparison that fills up
        // missing parts on one side only would fail.
        const int reverse = CompareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order);
    }
    EXPECT_EQ(VersionText({1, 2, 3}), QStringLiteral("1.2.3"));
    // The name is built from the numbers, not from the tag, so "v1.0.1" and "1.0.1" lead to the
    // same zip.
    EXPECT_EQ(LauncherZipName({1, 0, 1}), QStringLiteral("veyra-launcher-1.0.1-win64.zip"));
}

// Builds one asset object by joining text. Nothing is escaped, so the arguments must hold no
// quotes or backslashes. A null digest leaves the member out altogether instead of writing it
// empty.
QByteArray Asset(const char *name, const char *url, const char *digest = nullptr)
{
    QByteArray asset = QByteArray(R"({"name": ")") + name + R"(", "browser_download_url": ")" + url + '"';
    if (digest)
        asset += QByteArray(R"(, "digest": ")") + digest + '"';
    return asset + '}';
}

// The order of the listing decides, not the highest number: v1.2.4 stands after v1.2.3 and is
// published too, yet v1.2.3 is expected.
TEST(LauncherReleasesTest, TheNewestPublishedReleaseIsTheFirstThatIsNeitherDraftNorPrerelease)
{
    // The signature stands before the zip and its name begins with the zip's whole name, so
    // matching by prefix would take it for the zip. The installer's name matches neither.
    const QByteArray listing = "["
                               R"({"tag_name": "v2.0.0", "draft": true, "prerelease": false, "assets": []},)"
                               R"({"tag_name": "v1.9.0-rc1", "draft": false, "prerelease": true, "assets": []},)"
                               R"({"tag_name": "v1.2.3", "draft": false, "prerelease": false,
            "html_url": "https://example.invalid/releases/tag/v1.2.3", "assets": [)" +
                               Asset("veyra-launcher-1.2.3-win64.zip.minisig", "https://example.invalid/sig") + "," +
                               Asset("veyra-launcher-1.2.3-win64.zip", "https://example.invalid/zip", "sha256:00ff") +
                               "," +
                               Asset("veyra-online-launcher-1.2.3-win64.exe", "https://example.invalid/installer") +
                               "]}," + R"({"tag_name": "v1.2.4", "draft": false, "prerelease": false, "assets": []}])";
    const std::optional<LauncherRelease> newest = ParseNewestLauncherRelease(listing);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, (VersionNumbers{1, 2, 3}));
    EXPECT_EQ(newest->tag, QStringLiteral("v1.2.3"));
    EXPECT_EQ(newest->versionText, QStringLiteral("1.2.3"));
    EXPECT_EQ(newest->zipName, QStringLiteral("veyra-launcher-1.2.3-win64.zip"));
    EXPECT_EQ(newest->pageUrl, QStringLiteral("https://example.invalid/releases/tag/v1.2.3"));
    ASSERT_TRUE(newest->zip);
    EXPECT_EQ(newest->zip->Url, QStringLiteral("https://example.invalid/zip"));
    EXPECT_EQ(newest->zip->Digest, QStringLiteral("sha256:00ff"));
    ASSERT_TRUE(newest->signature);
    EXPECT_EQ(newest->signature->Url, QStringLiteral("https://example.invalid/sig"));
    // An asset listed without a digest is still taken; it just has none.
    EXPECT_FALSE(newest->signature->Digest);
}

TEST(LauncherReleasesTest, AssetsAreMatchedByTheNameOfTheTagsVersion)
{
    // A tag without "v" names the same assets; assets of another version
    // or without an address are not the release's.
    const QByteArray listing = R"([{"tag_name": "1.0.1", "assets": [)" +
                               Asset("veyra-launcher-1.0.0-win64.zip", "https://example.invalid/old") + "," +
                               R"({"name": "veyra-launcher-1.0.1-win64.zip.minisig"},)" +
                               Asset("veyra-launcher-1.0.1-win64.zip", "https://example.invalid/new") + "]}]";
    // The entry has no "draft" or "prerelease" member, and counts as published.
    const std::optional<LauncherRelease> newest = ParseNewestLauncherRelease(listing);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, (VersionNumbers{1, 0, 1}));
    EXPECT_EQ(newest->versionText, QStringLiteral("1.0.1"));
    EXPECT_EQ(newest->zipName, QStringLiteral("veyra-launcher-1.0.1-win64.zip"));
    ASSERT_TRUE(newest->zip);
    EXPECT_EQ(newest->zip->Url, QStringLiteral("https://example.invalid/new"));
    // The signature's name is right, but without a download address it is treated as absent, and
    // the release itself is still returned.
    EXPECT_FALSE(newest->signature);
    EXPECT_TRUE(newest->pageUrl.isEmpty());
}

// A release whose tag names no version cannot be compared; it is passed
// over so that it does not hold back every later check.
TEST(LauncherReleasesTest, AReleaseWhoseTagIsNotAVersionIsSkipped)
{
    // An entry with no tag at all is passed over like "nightly", without an error for the whole
    // listing.
    const QByteArray listing = R"([{"tag_name": "nightly", "assets": []}, {"name": "no tag"},
        {"tag_name": "v1.2.3", "assets": []}, {"tag_name": "v1.2.2", "assets": []}])";
    const std::optional<LauncherRelease> newest = ParseNewestLauncherRelease(listing);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, (VersionNumbers{1, 2, 3}));
    // When every entry is passed over the result is empty, the same as for a listing with no
    // releases.
    EXPECT_FALSE(ParseNewestLauncherRelease(R"([{"tag_name": "nightly"}, {"tag_name": "latest"}])"));
}

// Keeps two outcomes apart: a readable listing without a published release gives an empty result,
// while one that cannot be read throws an error that says why.
TEST(LauncherReleasesTest, ListingsWithoutAPublishedReleaseOrNotReadable)
{
    EXPECT_FALSE(ParseNewestLauncherRelease("[]"));
    // Either flag is enough to exclude a release: v9 is only a draft, v8 only a prerelease.
    EXPECT_FALSE(
        ParseNewestLauncherRelease(R"([{"tag_name": "v9", "draft": true}, {"tag_name": "v8", "prerelease": true}])"));
    // Releases are counted from 0 in the message, so the lone number in "[1]" is release 0.
    const struct
    {
        const char *listing;
        const char *message;
    } failures[] = {
        {"{}", "Release listing: the top level is not an array"},
        {"[", "Release listing: not JSON"},
        {"[1]", "Release listing: release 0 is not an object"},
    };
    for (const auto &f : failures)
        EXPECT_EQ(test::ErrorText([&] { ParseNewestLauncherRelease(f.listing); }), QString::fromUtf8(f.message))
            << f.listing;
}

} // namespace
} // namespace vyo
