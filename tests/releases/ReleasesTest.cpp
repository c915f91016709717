/*
 * Checks, on JSON written into the tests, how a release listing becomes a list of entries and how
 * a name then picks an address from it. ParseRexReleases and ParseEduReleases turn the same kind
 * of document into a ReleaseList by different rules, and many cases run through both to show where
 * they agree and where they part. ReleaseDocument is also tested directly, for reading single
 * members and for reporting a fault when the faulty part is asked for. SelectReleaseUrl works on
 * finished lists, so its tests build them by hand. No network or cache is involved, and the tests
 * share nothing but constants and small helpers.
 */
#include "releases/Releases.h"
#include "platform/Error.h"
#include "support/ErrorText.h"

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <functional>

namespace vyo {

// Readable failure output for lists.
void PrintTo(const ReleaseEntry &entry, std::ostream *os)
{
    *os << '{' << entry.Name.toStdString() << ", " << entry.Url.toStdString() << ", "
        << (entry.Digest ? entry.Digest->toStdString() : std::string("no digest")) << '}';
}

// Compares all three fields, so a lost or invented digest fails a test too. It stands outside the
// unnamed namespace, as PrintTo does, so that the comparison of whole lists inside GoogleTest
// finds it through the type of its arguments.
bool operator==(const ReleaseEntry &a, const ReleaseEntry &b)
{
    return a.Name == b.Name && a.Url == b.Url && a.Digest == b.Digest;
}

namespace {

// Shortens the expected lists. Leaving out the digest means the entry must have none, not that the
// digest goes unchecked.
ReleaseEntry Entry(const char *name, const char *url, std::optional<QString> digest = std::nullopt)
{
    return ReleaseEntry{QString::fromUtf8(name), QString::fromUtf8(url), std::move(digest)};
}

// Has the shape of a real digest: the prefix and 64 hexadecimal digits.
const QString Sha = QStringLiteral("sha256:") + QString(64, u'a');

// The file name has to match as a whole and in its case, and a release may give several entries or
// none.
TEST(ParseRexReleases, ListsEveryAssetNamedExactlyRex7zInResponseOrder)
{
    // None of the five assets of 3.0 counts: two differ in case, one has another ending, one goes
    // on after .7z and one has text before REX. In 1.0 the name is found after a slash, a drive
    // colon or a backslash, or is the whole address. The doubled backslash is JSON's way of
    // writing a single one.
    const QByteArray json = R"([
      {"name": "3.0", "tag_name": "v3", "assets": [
        {"name": "notes", "browser_download_url": "https://h/o/rex/releases/download/3.0/rex.7z"},
        {"browser_download_url": "https://h/o/rex/releases/download/3.0/REX.7Z"},
        {"browser_download_url": "https://h/o/rex/releases/download/3.0/REX.zip"},
        {"browser_download_url": "https://h/o/rex/releases/download/3.0/REX.7z.sha256"},
        {"browser_download_url": "https://h/o/rex/releases/download/3.0/MyREX.7z"}]},
      {"name": "2.0", "assets": [
        {"browser_download_url": "https://h/o/rex/releases/download/2.0/REX.7z", "digest": null}]},
      {"name": "1.5", "assets": []},
      {"name": "1.0", "assets": [
        {"browser_download_url": "https://h/a/REX.7z", "digest": ")" +
                            Sha.toUtf8() + R"("},
        {"browser_download_url": "C:REX.7z"},
        {"browser_download_url": "https://h/b\\REX.7z"},
        {"browser_download_url": "REX.7z"}]}
    ])";
    // The releases 3.0 and 1.5 leave no trace, while 1.0 appears four times, once for each
    // matching asset. Only the first of those four carries a digest, so digests are kept per asset
    // and not per release.
    const ReleaseList expected = {
        Entry("2.0", "https://h/o/rex/releases/download/2.0/REX.7z"),
        Entry("1.0", "https://h/a/REX.7z", Sha),
        Entry("1.0", "C:REX.7z"),
        Entry("1.0", "https://h/b\\REX.7z"),
        Entry("1.0", "REX.7z"),
    };
    EXPECT_EQ(ParseRexReleases(json), expected);
}

// What follows the first asset is not looked at, neither for its address nor for its form.
TEST(ParseEduReleases, TakesTheFirstAssetOfEveryRelease)
{
    // In the first release the digest belongs to the second asset, so the entry gets none. In the
    // second release the number 42 among the assets does no harm, as it is not the first. In the
    // third the digest is a number, which reads as no digest rather than as a fault.
    const QByteArray json = R"([
      {"name": "EDU 7", "assets": [
        {"browser_download_url": "https://h/edu/7/readme.txt"},
        {"browser_download_url": "https://h/edu/7/EDU.zip", "digest": ")" +
                            Sha.toUtf8() + R"("}]},
      {"name": "", "assets": [{"browser_download_url": "https://h/edu/6/EDU.zip", "digest": ")" +
                            Sha.toUtf8() + R"("}, 42]},
      {"name": "EDU 7", "assets": [{"browser_download_url": "https://h/edu/5/x.7z", "digest": 12}]}
    ])";
    const ReleaseList expected = {
        Entry("EDU 7", "https://h/edu/7/readme.txt"),
        Entry("", "https://h/edu/6/EDU.zip", Sha),
        Entry("EDU 7", "https://h/edu/5/x.7z"),
    };
    EXPECT_EQ(ParseEduReleases(json), expected);
}

// Blanks and a line break around or inside the empty array change nothing.
TEST(ParseReleases, AnEmptyListingGivesAnEmptyList)
{
    EXPECT_TRUE(ParseRexReleases("[]").empty());
    EXPECT_TRUE(ParseEduReleases(" [ ] \n").empty());
}

// Both readers must give the same name, so each case has one asset that both of them accept.
TEST(ParseReleases, NamesAreTakenWholeAndScalarsInTheirTextForm)
{
    const struct
    {
        const char *nameJson;
        QString name;
    } cases[] = {
        {R"("v1.2 = final, (beta); [x] {y} #1 & \"quoted\" \\ /")",
         QStringLiteral(R"(v1.2 = final, (beta); [x] {y} #1 & "quoted" \ /)")},
        {R"("  padded  ")", QStringLiteral("  padded  ")},
        {R"("Ver\u00f6ffentlichung \u2013 \ud83d\ude80")", QString::fromUtf8("Veröffentlichung – 🚀")},
        {R"("")", QString()},
        {"42", QStringLiteral("42")},
        {"-7", QStringLiteral("-7")},
        {"18446744073709551615", QStringLiteral("18446744073709551615")},
        {"1.50", QStringLiteral("1.50")},
        {"2e3", QStringLiteral("2e3")},
        {"true", QStringLiteral("true")},
        {"false", QStringLiteral("false")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nameJson);
        // The name is pasted in as raw JSON, so a text brings its own quotes and a number or a
        // boolean stands bare.
        const QByteArray json = QByteArray(R"([{"name": )") + c.nameJson +
                                R"(, "assets": [{"browser_download_url": "https://h/x/REX.7z"}]}])";
        const ReleaseList rex = ParseRexReleases(json);
        ASSERT_EQ(rex.size(), 1u);
        EXPECT_EQ(rex[0].Name, c.name);
        EXPECT_EQ(rex[0].Url, QStringLiteral("https://h/x/REX.7z"));
        const ReleaseList edu = ParseEduReleases(json);
        ASSERT_EQ(edu.size(), 1u);
        EXPECT_EQ(edu[0].Name, c.name);
    }
    // The address is read as text too.
    const ReleaseList numeric = ParseEduReleases(R"([{"name": "n", "assets": [{"browser_download_url": 12.0}]}])");
    ASSERT_EQ(numeric.size(), 1u);
    // The same rule as for names: 12.0 keeps its decimal place.
    EXPECT_EQ(numeric[0].Url, QStringLiteral("12.0"));
}

// One faulty document with the message expected from each reader. The texts are compared as
// beginnings, so the parser's own details may follow them.
struct MalformedCase
{
    const char *what;
    QByteArray json;
    const char *rexMessage; // nullptr: the REX reader accepts it
    const char *eduMessage; // nullptr: the EDU reader accepts it
};

// Where the two readers look at the same thing they must complain in the same words. They differ
// only in the rows that turn on how many assets are looked at.
TEST(ParseReleases, MalformedListingsRaiseSayingWhatAndWhere)
{
    // A well-formed release put before the faulty one, so that the index in the message is not
    // always 0: with two of them in front, the fault is reported for release 2.
    const QByteArray ok = R"({"name": "ok", "assets": [{"browser_download_url": "https://h/REX.7z"}]})";
    // The name is checked even when a release has no assets and would give no entry. An empty
    // asset list is fine for REX, which then finds nothing, but not for EDU, which needs a first
    // asset. A faulty second asset is the reverse: REX goes through all assets and meets it, while
    // EDU stops at the first.
    const MalformedCase cases[] = {
        {"not JSON", "<html>rate limited</html>",
         "Release listing: not valid JSON: ", "Release listing: not valid JSON: "},
        {"empty body", "", "Release listing: not valid JSON: ", "Release listing: not valid JSON: "},
        {"cut short", "[" + ok + ",", "Release listing: not valid JSON: ", "Release listing: not valid JSON: "},
        {"trailing text", "[] []", "Release listing: not valid JSON: ", "Release listing: not valid JSON: "},
        {"object at the top", R"({"message": "Not Found"})",
         "Release listing: the document is an object, not an array of releases",
         "Release listing: the document is an object, not an array of releases"},
        {"null at the top", "null", "Release listing: the document is null, not an array of releases",
         "Release listing: the document is null, not an array of releases"},
        {"release not an object", "[" + ok + R"(, "1.0"])", "Release listing: release 1 is a string, not an object",
         "Release listing: release 1 is a string, not an object"},
        {"no name", "[" + ok + "," + ok + R"(, {"assets": []}])", "Release listing: release 2 has no \"name\"",
         "Release listing: release 2 has no \"name\""},
        {"null name without a REX asset", R"([{"name": null, "assets": []}])",
         "Release listing: \"name\" of release 0 is null, not text",
         "Release listing: \"name\" of release 0 is null, not text"},
        {"array as name", R"([{"name": ["a"], "assets": []}])",
         "Release listing: \"name\" of release 0 is an array, not text",
         "Release listing: \"name\" of release 0 is an array, not text"},
        {"object as name", R"([{"name": {}, "assets": []}])",
         "Release listing: \"name\" of release 0 is an object, not text",
         "Release listing: \"name\" of release 0 is an object, not text"},
        {"no assets", "[" + ok + "," + ok + "," + ok + R"(, {"name": "x"}])",
         "Release listing: release 3 has no \"assets\"", "Release listing: release 3 has no \"assets\""},
        {"assets not an array", R"([{"name": "x", "assets": {}}])",
         "Release listing: \"assets\" of release 0 is an object, not an array",
         "Release listing: \"assets\" of release 0 is an object, not an array"},
        {"empty assets", R"([{"name": "x", "assets": []}])", nullptr, "Release listing: release 0 has no assets"},
        {"first asset not an object", R"([{"name": "x", "assets": [null]}])",
         "Release listing: asset 0 of release 0 is null, not an object",
         "Release listing: asset 0 of release 0 is null, not an object"},
        {"later asset not an object", R"([{"name": "x", "assets": [{"browser_download_url": "u"}, 3]}])",
         "Release listing: asset 1 of release 0 is a number, not an object", nullptr},
        {"no address", R"([{"name": "x", "assets": [{"name": "REX.7z"}]}])",
         "Release listing: asset 0 of release 0 has no \"browser_download_url\"",
         "Release listing: asset 0 of release 0 has no \"browser_download_url\""},
        {"null address", R"([{"name": "x", "assets": [{"browser_download_url": null}]}])",
         "Release listing: \"browser_download_url\" of asset 0 of release 0 is null, not text",
         "Release listing: \"browser_download_url\" of asset 0 of release 0 is null, not text"},
        {"object address", R"([{"name": "x", "assets": [{"browser_download_url": {"href": "u"}}]}])",
         "Release listing: \"browser_download_url\" of asset 0 of release 0 is an object, not text",
         "Release listing: \"browser_download_url\" of asset 0 of release 0 is an object, not text"},
    };
    for (const MalformedCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString rex = test::ErrorText([&] { ParseRexReleases(c.json); });
        const QString edu = test::ErrorText([&] { ParseEduReleases(c.json); });
        // A null pointer is a claim of its own: the reader must not raise at all, and the text
        // then has to equal NoError.
        if (c.rexMessage)
            EXPECT_TRUE(rex.startsWith(QString::fromUtf8(c.rexMessage))) << rex.toStdString();
        else
            EXPECT_EQ(rex, test::NoError);
        if (c.eduMessage)
            EXPECT_TRUE(edu.startsWith(QString::fromUtf8(c.eduMessage))) << edu.toStdString();
        else
            EXPECT_EQ(edu, test::NoError);
    }
}

TEST(ParseReleases, TheJsonFaultIsLocated)
{
    const QString message = test::ErrorText([] { ParseRexReleases("[\n{\"name\": nul}]"); });
    EXPECT_TRUE(message.contains(QStringLiteral("line 2"))) << message.toStdString();
}

// Members are checked when they are asked for, not when the document is built: the constructor
// accepts a listing whose faults the later calls report.
TEST(ReleaseDocument, ReadsOnlyTheMembersAskedFor)
{
    // The DXVK reader needs "tag_name" and the first asset: a null "name" or a
    // broken second asset is none of its business.
    const ReleaseDocument document(R"([
      {"name": null, "tag_name": "v2.5.3", "assets": [
        {"browser_download_url": "https://h/dxvk-2.5.3.tar.gz", "digest": "sha256:00"}, "junk"]},
      {"tag_name": 3, "assets": []}
    ])");
    // The calls below use the indices 0 and 1, so the test stops here if the count is wrong.
    ASSERT_EQ(document.releaseCount(), 2);
    EXPECT_EQ(document.releaseText(0, "tag_name"), QStringLiteral("v2.5.3"));
    EXPECT_EQ(document.asset(0, 0).Url, QStringLiteral("https://h/dxvk-2.5.3.tar.gz"));
    EXPECT_EQ(document.asset(0, 0).Digest, std::optional<QString>(QStringLiteral("sha256:00")));
    // The broken second asset still counts: counting does not look at what the elements are.
    EXPECT_EQ(document.assetCount(0), 2);
    // A number as tag is read in its text form, like a name.
    EXPECT_EQ(document.releaseText(1, "tag_name"), QStringLiteral("3"));
    // Asking for an asset has two messages: one for a release with no assets at all, and one
    // naming the index when there are some but not that many. With two assets, index 2 is the
    // first one past the end.
    EXPECT_EQ(test::ErrorText([&] { document.asset(1, 0); }),
              QStringLiteral("Release listing: release 1 has no assets"));
    EXPECT_EQ(test::ErrorText([&] { document.asset(0, 2); }),
              QStringLiteral("Release listing: release 0 has no asset 2"));
    EXPECT_EQ(test::ErrorText([&] { document.asset(0, 1); }),
              QStringLiteral("Release listing: asset 1 of release 0 is a string, not an object"));
    EXPECT_EQ(test::ErrorText([&] { document.releaseText(0, "name"); }),
              QStringLiteral("Release listing: \"name\" of release 0 is null, not text"));
}

// With 100000 levels, a reader that called itself once per level could use up the stack, and the
// process would end instead of a test failing.
TEST(ReleaseDocument, SurvivesDeepNesting)
{
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    // The outermost array holds a single element, the next array, so there is one release as far
    // as counting goes. That it is no object shows only when it is read.
    EXPECT_EQ(ReleaseDocument(deep).releaseCount(), 1);
    EXPECT_EQ(test::ErrorText([&] { ParseEduReleases(deep); }),
              QStringLiteral("Release listing: release 0 is an array, not an object"));
}

// Names are compared whole and exactly; a miss is not an error but gives the first entry.
TEST(SelectReleaseUrl, TheLastMatchingNameWinsElseTheFirstEntry)
{
    // The first entry has a name that differs from the others, so a fallback can be told from a
    // match.
    const ReleaseList list = {
        Entry("3.0", "https://h/3.0/REX.7z"),  Entry("2.0", "https://h/2.0a/REX.7z"),
        Entry("", "https://h/e/REX.7z"),       Entry("a=b; c", "https://h/eq/REX.7z?x=1&y=2"),
        Entry("2.0", "https://h/2.0b/REX.7z"),
    };
    // "a=b" is the beginning of a listed name and "3.0 " is a listed name with a blank added:
    // neither matches, so both end at the first entry. For "3.0 " that is the same address a match
    // would have given.
    const struct
    {
        const char *selected;
        const char *url;
    } cases[] = {
        {"3.0", "https://h/3.0/REX.7z"},
        {"2.0", "https://h/2.0b/REX.7z"}, // duplicate names: the later entry, the older release
        {"a=b; c", "https://h/eq/REX.7z?x=1&y=2"},
        {"a=b", "https://h/3.0/REX.7z"},
        {"", "https://h/3.0/REX.7z"}, // an empty name never matches the empty-named entry
        {"no such version", "https://h/3.0/REX.7z"},
        {"3.0 ", "https://h/3.0/REX.7z"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        EXPECT_EQ(SelectReleaseUrl(list, QString::fromUtf8(c.selected)), QString::fromUtf8(c.url));
    }
    // Names match case-sensitively.
    const ReleaseList cased = {Entry("beta", "https://h/lower"), Entry("Beta", "https://h/upper")};
    EXPECT_EQ(SelectReleaseUrl(cased, QStringLiteral("Beta")), QStringLiteral("https://h/upper"));
    // "BETA" equals neither name, so the address is that of the first entry by fallback.
    EXPECT_EQ(SelectReleaseUrl(cased, QStringLiteral("BETA")), QStringLiteral("https://h/lower"));
}

// The fallback needs a first entry. Without one the call raises, whether a name was given or not,
// instead of handing on an empty address.
TEST(SelectReleaseUrl, AnEmptyListRaises)
{
    EXPECT_EQ(test::ErrorText([] { SelectReleaseUrl({}, QStringLiteral("2.0")); }),
              QStringLiteral("The release list is empty: there is no version to install."));
    EXPECT_EQ(test::ErrorText([] { SelectReleaseUrl({}, QString()); }),
              QStringLiteral("The release list is empty: there is no version to install."));
}

} // namespace
} // namespace vyo
