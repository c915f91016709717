/*
 * Checks how ParseDxvkReleases turns a JSON listing into a list of versions, download addresses
 * and optional digests. One test reads a mixed listing entry by entry, the others cover an empty
 * array and listings that must raise an Error.
 */
#include "dxvk/VYO.Dxvk.h"

#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(ParseDxvkReleases, ListsEveryReleaseInResponseOrderWithItsFirstAsset)
{
    // The entries differ in what they leave out: the second has no asset name and a null digest,
    // and the fourth has numbers where text is usual.
    const QByteArray json = R"([
        {"tag_name": "v2.3", "name": "ignored", "prerelease": true,
         "assets": [{"name": "dxvk-2.3.tar.gz", "browser_download_url": "https://h/dxvk-2.3.tar.gz",
                     "digest": "sha256:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
                    {"name": "dxvk-native-2.3.tar.gz", "browser_download_url": "https://h/native.tar.gz"}]},
        {"tag_name": "v2.3.1", "assets": [{"browser_download_url": "https://h/a/dxvk-2.3.1.tar.gz", "digest": null}]},
        {"tag_name": "nightly", "assets": [{"browser_download_url": "https://h/nightly.zip"}]},
        {"tag_name": 2.5, "assets": [{"browser_download_url": 42}]},
        {"tag_name": "dxvk-v1.10.3-rc1", "assets": [{"browser_download_url": "u"}]}
    ])";
    const TDxvkDownloadList list = ParseDxvkReleases(json);
    // Stops the test on a wrong size, since the lines below index up to list[4].
    ASSERT_EQ(list.size(), 5u);
    // Never sorted: 2.3 stays ahead of 2.3.1.
    EXPECT_EQ(list[0].Version, (TDxvkVersion{2, 3, 0}));
    EXPECT_EQ(list[0].Url, QStringLiteral("https://h/dxvk-2.3.tar.gz"));
    EXPECT_EQ(list[0].Digest,
              QStringLiteral("sha256:00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"));
    EXPECT_EQ(list[1].Version, (TDxvkVersion{2, 3, 1}));
    EXPECT_EQ(list[1].Url, QStringLiteral("https://h/a/dxvk-2.3.1.tar.gz"));
    // A null digest is read as no digest, not as an error.
    EXPECT_FALSE(list[1].Digest.has_value());
    // A tag without a version is listed with all zero.
    EXPECT_EQ(list[2].Version, TDxvkVersion{});
    EXPECT_EQ(list[2].Url, QStringLiteral("https://h/nightly.zip"));
    // Numbers are text too.
    EXPECT_EQ(list[3].Version, TDxvkVersion{});
    // The tag 2.5 becomes text as well, but has no v before it and so gives no version.
    EXPECT_EQ(list[3].Url, QStringLiteral("42"));
    // The version may stand inside the tag; what follows it, here -rc1, is ignored.
    EXPECT_EQ(list[4].Version, (TDxvkVersion{1, 10, 3}));
}

TEST(ParseDxvkReleases, EmptyListingIsAnEmptyList)
{
    // An empty array is a valid answer, while empty text raises, as the next test shows.
    EXPECT_TRUE(ParseDxvkReleases("[]").empty());
}

TEST(ParseDxvkReleases, MalformedListingsRaise)
{
    // One bad release spoils the whole listing, even after a good one. A tag without a version is
    // accepted, but a missing or null tag is not. 4294967296 is 2 to the power of 32: cut to 32
    // bits it would pass as 0, so it has to raise.
    const char *const cases[] = {
        "",
        "not json",
        R"({"tag_name": "v1.2"})",
        "[1]",
        R"([{"tag_name": "v1.2"}])",
        R"([{"tag_name": "v1.2", "assets": {}}])",
        R"([{"tag_name": "v1.2", "assets": []}])",
        R"([{"tag_name": "v1.2", "assets": [1]}])",
        R"([{"tag_name": "v1.2", "assets": [{"name": "x"}]}])",
        R"([{"tag_name": "v1.2", "assets": [{"browser_download_url": null}]}])",
        R"([{"assets": [{"browser_download_url": "u"}]}])",
        R"([{"tag_name": null, "assets": [{"browser_download_url": "u"}]}])",
        R"([{"tag_name": ["v1.2"], "assets": [{"browser_download_url": "u"}]}])",
        R"([{"tag_name": "v1.2", "assets": [{"browser_download_url": "u"}]}, {"tag_name": "v1.3"}])",
        R"([{"tag_name": "v1.4294967296", "assets": [{"browser_download_url": "u"}]}])",
    };
    for (const char *json : cases)
        EXPECT_THROW(ParseDxvkReleases(json), Error) << json;
}

} // namespace
} // namespace vyo
