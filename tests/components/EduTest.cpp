// The EDU component (InstallEdu): the set "vyo game edu backup" in the
// modification folder is replaced only by a new set that unpacked whole.

#include "InstallFixture.h"

#include "components/VYO.Veyra.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "releases/VerifiedDownload.h"
#include "support/ErrorText.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vyo::test {
namespace {

// InstallEdu reads the releases from here when it is handed no list, so tests that pass nullptr
// must route this path first.
const QString ListingPath = QStringLiteral("/repos/Veyra-Online-Team/vyo-edu/releases");

// Every test starts with an old set installed beside other data of the modification. The old set
// holds stale.txt, which newSet() lacks, so a merge instead of a replacement would show in a
// snapshot, and data/ would show a change outside the set.
class InstallEduTest : public InstallTest
{
protected:
    InstallEduTest()
    {
        // The base class has already made the temporary game folder, so gamePath() can be used
        // here.
        modDir = gamePath(QStringLiteral("veyra"));
        WriteTree(modDir, {{QStringLiteral("vyo game edu backup/common/export_descr_unit.txt"), "old units"},
                           {QStringLiteral("vyo game edu backup/common/stale.txt"), "only in the old set"},
                           {QStringLiteral("vyo game edu backup/bi/export_descr_unit.txt"), "old bi units"},
                           {QStringLiteral("data/descr_strat.txt"), "the modification's own data"}});
    }

    // The contents are 9, 12 and 9 bytes long, and the progress test adds these up: changing a
    // text here changes the total expected there.
    static Tree newSet()
    {
        return {{QStringLiteral("vyo game edu backup/common/export_descr_unit.txt"), "new units"},
                {QStringLiteral("vyo game edu backup/bi/export_descr_unit.txt"), "new bi units"},
                {QStringLiteral("vyo game edu backup/bi/extra.txt"), "new extra"}};
    }

    // What the modification folder holds after newSet() was installed.
    static Tree afterNewSet()
    {
        // Keys that end in a slash are folders and carry no content. common/stale.txt is missing
        // on purpose, while data/ is carried over from the constructor.
        return {{QStringLiteral("vyo game edu backup/"), {}},
                {QStringLiteral("vyo game edu backup/common/"), {}},
                {QStringLiteral("vyo game edu backup/common/export_descr_unit.txt"), "new units"},
                {QStringLiteral("vyo game edu backup/bi/"), {}},
                {QStringLiteral("vyo game edu backup/bi/export_descr_unit.txt"), "new bi units"},
                {QStringLiteral("vyo game edu backup/bi/extra.txt"), "new extra"},
                {QStringLiteral("data/"), {}},
                {QStringLiteral("data/descr_strat.txt"), "the modification's own data"}};
    }

    // Returns the full address of the routed body, ready to go into a Release.
    QString serve(const QString &path, const QByteArray &body)
    {
        server.route(path, body);
        return server.url(path);
    }

    TestServer server;
    QString modDir;
};

TEST_F(InstallEduTest, AFreshListingInstallsItsFirstEntryAndDropsStaleFiles)
{
    RecordingUnpackWindow unpackWindow;
    ScopedUnpackWindow installed(unpackWindow);
    // Kept in a variable because the digest in the listing must be that of the very bytes served.
    const QByteArray zip = MakeArchive(newSet(), QStringLiteral("zip"));
    const QString newest = serve(QStringLiteral("/download/1.3/vyo-edu-1.3.zip"), zip);
    // The older release is a working archive too, so choosing it by mistake would show in both the
    // snapshot and the requests.
    const QString older =
        serve(QStringLiteral("/download/1.2/vyo-edu-1.2.zip"),
              MakeArchive({{QStringLiteral("vyo game edu backup/common/x.txt"), "1.2"}}, QStringLiteral("zip")));
    // The first entry carries a matching digest, so this is also the case of a checksum that
    // passes.
    server.route(ListingPath, ListingJson({{QStringLiteral("EDU 1.3"), newest, DigestOf(zip)},
                                           {QStringLiteral("EDU 1.2"), older, std::nullopt}}));

    // Without a list the releases are fetched from ListingPath, and without a release name the
    // first entry is taken.
    InstallEdu(modDir, nullptr, QString());

    EXPECT_TRUE(prompt.shown().isEmpty()) << prompt.shown().join(u'|').toStdString();
    EXPECT_FALSE(TerminateRequested());
    EXPECT_EQ(Snapshot(modDir), afterNewSet());
    // The filter drops the request for the listing itself and leaves the downloads.
    EXPECT_EQ(server.requests().filter(QStringLiteral("/download/")),
              QStringList{QStringLiteral("/download/1.3/vyo-edu-1.3.zip")});
    // Stops the test here if nothing was recorded, since the next lines index the first entry.
    ASSERT_EQ(unpackWindow.shown.size(), 1u);
    EXPECT_EQ(unpackWindow.shown[0].caption, QStringLiteral("Unpacking EDU..."));
    EXPECT_EQ(unpackWindow.shown[0].showAfterMs, 1000);
    EXPECT_EQ(unpackWindow.shown[0].last.completed, unpackWindow.shown[0].last.total);
    // The total counts unpacked bytes, not the size of the zip: 9 + 12 + 9 = 30.
    EXPECT_EQ(unpackWindow.shown[0].last.total, 9u + 12u + 9u); // the three files of newSet()
}

TEST_F(InstallEduTest, AnAssetsNameNamesNoFileAndTheDownloadIsRemoved)
{
    // A file named like the asset is none of the download's business.
    WriteFile(QDir(modDir).filePath(QStringLiteral("edu.zip")), "the player's own");
    // The wanted release stands second, so taking the first entry regardless of the name would
    // fetch other.zip, which is no archive.
    const ReleaseList list{
        {QStringLiteral("1.2"), serve(QStringLiteral("/download/1.2/other.zip"), "not this one"), std::nullopt},
        {QStringLiteral("1.3"),
         serve(QStringLiteral("/download/1.3/edu.zip"), MakeArchive(newSet(), QStringLiteral("zip"))), std::nullopt}};

    InstallEdu(modDir, &list, QStringLiteral("1.3"));

    EXPECT_TRUE(prompt.shown().isEmpty());
    Tree expected = afterNewSet();
    expected[QStringLiteral("edu.zip")] = "the player's own";
    EXPECT_EQ(Snapshot(modDir), expected);
    // Comparing all requests also shows that a list handed in spares the request for the listing.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/download/1.3/edu.zip")});
    EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
}

TEST_F(InstallEduTest, ACancelledDownloadLeavesTheOldSetByteForByteAndKeepsRunning)
{
    const Tree before = Snapshot(modDir);
    // Noise hardly compresses, so the zip stays near 400000 bytes and the download is long enough
    // to be cancelled midway.
    server.addFile(
        QStringLiteral("edu-big.zip"),
        MakeArchive({{QStringLiteral("vyo game edu backup/noise.bin"), NoiseBytes(400000, 5)}}, QStringLiteral("zip")));
    // The query asks for blocks of 4096 bytes with a pause, which makes about 98 blocks for 400000
    // bytes.
    const ReleaseList list{{QStringLiteral("1.3"),
                            server.url(QStringLiteral("/files/edu-big.zip?block=4096&pause=100&as=/edu.zip")),
                            std::nullopt}};
    // The caption must be the one InstallEdu gives its download window, and the object must
    // outlive the call, or nothing is cancelled.
    CancelDownload cancel(QStringLiteral("Downloading EDU..."));

    InstallEdu(modDir, &list, QString());

    // Without this check a download that failed for another reason could be taken for a cancelled
    // one.
    EXPECT_TRUE(cancel.pressed());
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("message: Could not download EDU: Download terminated by user")});
    EXPECT_FALSE(TerminateRequested());
    EXPECT_EQ(Snapshot(modDir), before);
}

// The failures after the download: each must leave the installed set as it
// was, with no staging folder left behind, and the launcher running.
TEST_F(InstallEduTest, AnAssetThatFailsLeavesTheOldSetIntact)
{
    const QByteArray zip = MakeArchive(newSet(), QStringLiteral("zip"));
    const QByteArray units = NoiseBytes(100000, 23);
    // Stored without compression, the bytes of `units` stand unchanged in the archive, so
    // FlipBytesOf can find the 64 taken from offset 50000. The damage then hits only file data,
    // and the CRC is what catches it.
    const QByteArray stored = MakeArchive({{QStringLiteral("vyo game edu backup/common/export_descr_unit.txt"), units}},
                                          QStringLiteral("zip"), {QStringLiteral("-mx=0")});
    // Two files of 100000 bytes of noise give about 200000 bytes. The cut at 60 percent, near
    // 120000, falls in the data of the second file, after the first is complete.
    const QByteArray big = MakeArchive({{QStringLiteral("vyo game edu backup/common/a.bin"), NoiseBytes(100000, 1)},
                                        {QStringLiteral("vyo game edu backup/common/b.bin"), NoiseBytes(100000, 2)}},
                                       QStringLiteral("zip"));
    // Each case fills exactly one of `raised` and `shown`, and the loop picks its checks by
    // whether `raised` is empty.
    struct Case
    {
        const char *name;
        QByteArray body;
        std::optional<QString> digest;
        QString raised; // what InstallEdu raises, or empty when it shows a box
        QString shown;  // the plain box
    };
    // WrongDigest is the only case with a sound archive: its digest is taken over one byte more
    // than is served. It fails as a download and shows a box, whereas faults of the archive are
    // raised as errors.
    const Case cases[] = {
        {"SevenZipArchive",
         MakeArchive(newSet(), QStringLiteral("7z")),
         std::nullopt,
         QStringLiteral("edu.zip is not a Zip archive"),
         {}},
        {"NotAnArchive",
         QByteArray("<html>not found</html>\n").repeated(30),
         std::nullopt,
         QStringLiteral("edu.zip is not a Zip archive"),
         {}},
        {"CutTo60Percent",
         big.left(big.size() * 6 / 10),
         std::nullopt,
         QStringLiteral("edu.zip is damaged (unexpected end of the archive). Please try again."),
         {}},
        {"FlippedBytes",
         FlipBytesOf(stored, units.mid(50000, 64), 8),
         std::nullopt,
         QStringLiteral("edu.zip is damaged (CRC error in %1). Please try again.")
             .arg(QDir::toNativeSeparators(QStringLiteral("vyo game edu backup/common/export_descr_unit.txt"))),
         {}},
        {"WrongDigest",
         zip,
         DigestOf(zip + "!"),
         {},
         QStringLiteral("message: Could not download EDU: Downloaded file is damaged: checksum mismatch for edu.zip")},
    };
    // One snapshot serves all cases because none may change the folder; a case that does makes the
    // later ones fail as well.
    const Tree before = Snapshot(modDir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A prompt of its own for each case, so that shown() holds no boxes of earlier cases.
        ScriptedPrompt local;
        ScopedPrompt guard(local);
        // The case name keeps the routes apart, while the last part stays edu.zip, the name the
        // messages quote.
        const QString path = QStringLiteral("/%1/edu.zip").arg(QString::fromUtf8(c.name));
        const ReleaseList list{{QStringLiteral("1.3"), serve(path, c.body), c.digest}};

        if (!c.raised.isEmpty()) {
            EXPECT_EQ(ErrorText([&] { InstallEdu(modDir, &list, QString()); }), c.raised);
            EXPECT_TRUE(local.shown().isEmpty());
        } else {
            InstallEdu(modDir, &list, QString());
            EXPECT_EQ(local.shown(), QStringList{c.shown});
        }
        EXPECT_FALSE(TerminateRequested());
        EXPECT_EQ(Snapshot(modDir), before);
        // A refused archive must not stay behind as a download either.
        EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
    }
}

// An archive that unpacks whole but holds no EDU set is refused before the
// installed set is touched, naming the archive and what it lacks.
TEST_F(InstallEduTest, AnArchiveWithoutTheSetIsRefusedBeforeAnythingChanges)
{
    // Near misses: the set must be a folder, bear this exact name and lie at the top level of the
    // archive.
    const struct
    {
        const char *name;
        Tree files;
    } cases[] = {
        {"OtherFolder", {{QStringLiteral("edu/common/export_descr_unit.txt"), "units"}}},
        {"SetOneLevelDown", {{QStringLiteral("vyo-edu-1.3/vyo game edu backup/common/x.txt"), "units"}}},
        {"SetIsAFile", {{QStringLiteral("vyo game edu backup"), "a file"}}},
        {"AnotherModesSet", {{QStringLiteral("sp game edu backup/common/x.txt"), "units"}}},
    };
    const Tree before = Snapshot(modDir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompt local;
        ScopedPrompt guard(local);
        const QString path = QStringLiteral("/%1/edu.zip").arg(QString::fromUtf8(c.name));
        // With no digest given, the checksum cannot be what refuses the archive; its contents must
        // be.
        const ReleaseList list{
            {QStringLiteral("1.3"), serve(path, MakeArchive(c.files, QStringLiteral("zip"))), std::nullopt}};

        EXPECT_EQ(ErrorText([&] { InstallEdu(modDir, &list, QString()); }),
                  QStringLiteral("edu.zip lacks the folder \"vyo game edu backup\". Nothing was changed."));
        EXPECT_TRUE(local.shown().isEmpty());
        EXPECT_FALSE(TerminateRequested());
        EXPECT_EQ(Snapshot(modDir), before);
        EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
    }
}

// Three ways to end up without a release: an empty list handed in, an empty listing from the
// server, and a listing that answers 404.
TEST_F(InstallEduTest, AnEmptyOrFailedListingRaisesBeforeAnyDownload)
{
    const Tree before = Snapshot(modDir);
    const ReleaseList empty;
    EXPECT_THROW(InstallEdu(modDir, &empty, QString()), Error);
    server.route(ListingPath, "[]");
    EXPECT_THROW(InstallEdu(modDir, nullptr, QString()), Error);
    server.route(ListingPath, 404, "no\n");
    EXPECT_THROW(InstallEdu(modDir, nullptr, QString()), Error);

    // Only the two calls without a list ask the server, and neither goes on to a download. The
    // extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(server.requests(), (QStringList{ListingPath, ListingPath}));
    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_EQ(Snapshot(modDir), before);
}

} // namespace
} // namespace vyo::test
