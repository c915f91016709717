// The REX component (IsRexInstalled, InstallRex) and the download step all
// installers share (SelectRelease, VerifySha256Digest).

#include "InstallFixture.h"

#include "support/FileLinks.h"

#include "components/Rex.h"
#include "download/Endpoints.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "releases/VerifiedDownload.h"
#include "support/ErrorText.h"
#ifdef Q_OS_WIN
#include "support/HeldFile.h"
#endif
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vyo::test {
namespace {

// --- IsRexInstalled -------------------------------------------------------

class IsRexInstalledTest : public ::testing::TestWithParam<PresenceCase>
{
};

// Runs once per case: the case's function prepares a fresh folder, and the answer for that folder
// has to match the case.
TEST_P(IsRexInstalledTest, LooksForTheFile)
{
    QTemporaryDir game;
    GetParam().make(game.path());
    EXPECT_EQ(IsRexInstalled(game.path()), GetParam().installed);
}

// "File" writes zero bytes, so an empty REX.exe already counts as installed. A folder of that name
// does not, so a plain test for existence would fail here.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsRexInstalledTest,
    ::testing::Values(
        PresenceCase{"Nothing", [](const QString &) {}, false},
        PresenceCase{"File", [](const QString &g) { WriteFile(QDir(g).filePath(QStringLiteral("REX.exe")), ""); },
                     true},
        PresenceCase{"FolderNamedLikeIt", [](const QString &g) { QDir(g).mkdir(QStringLiteral("REX.exe")); }, false},
        // On Windows "rex.exe" is the same file as "REX.exe".
        PresenceCase{"OtherCase", [](const QString &g) { WriteFile(QDir(g).filePath(QStringLiteral("rex.exe")), "x"); },
                     FileNamesIgnoreCase},
        PresenceCase{"LinkToFile",
                     [](const QString &g) {
                         // The link's target has to exist: the link is followed, and the file at
                         // its end is what makes REX count as installed.
                         WriteFile(QDir(g).filePath(QStringLiteral("real.exe")), "x");
                         MakeSymbolicLink(QDir(g).filePath(QStringLiteral("real.exe")),
                                          QDir(g).filePath(QStringLiteral("REX.exe")));
                     },
                     true},
        PresenceCase{"DanglingLink",
                     [](const QString &g) {
                         // gone.exe is not created, so the link named REX.exe leads nowhere. The
                         // presence of the link itself must not count.
                         MakeSymbolicLink(QDir(g).filePath(QStringLiteral("gone.exe")),
                                          QDir(g).filePath(QStringLiteral("REX.exe")));
                     },
                     false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- SelectRelease --------------------------------------------------------

TEST(SelectReleaseTest, PicksTheEntryWhoseAddressSelectReleaseUrlGives)
{
    // Entries 1 and 2 share a name but not an address. Entries 3 and 4 share an address but not a
    // name. Entries 3 and 5 share a name again, with other addresses. Picking by the wrong field,
    // or stopping at the first match, therefore gives a different index.
    const ReleaseList list{{QStringLiteral("2.0"), QStringLiteral("https://h/2.0/REX.7z"), QStringLiteral("d0")},
                           {QStringLiteral("dup"), QStringLiteral("https://h/dup-new/REX.7z"), QStringLiteral("d1")},
                           {QStringLiteral("dup"), QStringLiteral("https://h/dup-old/REX.7z"), std::nullopt},
                           {QStringLiteral("same-a"), QStringLiteral("https://h/same/REX.7z"), QStringLiteral("da")},
                           {QStringLiteral("same-b"), QStringLiteral("https://h/same/REX.7z"), QStringLiteral("db")},
                           {QStringLiteral("same-a"), QStringLiteral("https://h/same2/REX.7z"), QStringLiteral("da2")}};
    struct Case
    {
        const char *name;
        std::size_t index;
    };
    // An empty or unknown name falls back to entry 0, and so does "DUP", because case matters.
    // "dup" gives 2 and "same-a" gives 5, the last entry of that name. "same-b" gives 4 although
    // entry 3 has the same address, so looking the address up again would pick the wrong digest.
    const Case cases[] = {{"", 0}, {"missing", 0}, {"2.0", 0}, {"dup", 2}, {"DUP", 0}, {"same-b", 4}, {"same-a", 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        const ReleaseEntry &entry = SelectRelease(list, name);
        // Compares addresses in memory: the result has to refer to the entry inside the list, not
        // to an equal copy. The caller's list must therefore outlive the reference.
        EXPECT_EQ(&entry, &list[c.index]);
        EXPECT_EQ(entry.Url, SelectReleaseUrl(list, name));
    }
    // With no entries there is no first one to fall back to, so the call raises instead of
    // returning a reference.
    EXPECT_THROW(SelectRelease(ReleaseList{}, QString()), Error);
}

// --- VerifySha256Digest ---------------------------------------------------

TEST(VerifySha256DigestTest, AcceptsOnlyTheRightChecksum)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("REX.7z"));
    const QByteArray content = NoiseBytes(100000, 3);
    WriteFile(file, content);
    // The text is "sha256:" followed by 64 hex digits. The prefix is 7 characters long, which is
    // why the cases below use mid(7) to get the bare digits.
    const QString right = DigestOf(content);
    const QString mismatch = QStringLiteral("Downloaded file is damaged: checksum mismatch for REX.7z");
    const QString unsupported =
        QStringLiteral("Downloaded file cannot be verified: unsupported checksum \"%1\" for REX.7z");

    struct Case
    {
        QString digest;
        QString error; // empty: accepted
    };
    // Prefix and digits may be in either case. A well-formed digest of other content is a
    // mismatch, while a malformed one is unsupported: 63 or 65 digits, another algorithm, no
    // prefix, or letters that are not hex. An empty text is refused too; a release without a
    // checksum is written as std::nullopt in the lists, not as an empty string.
    const Case cases[] = {
        {right, {}},
        {QStringLiteral("SHA256:") + right.mid(7).toUpper(), {}},
        {DigestOf(content + "x"), mismatch},
        {DigestOf(QByteArray()), mismatch},
        {right.left(right.size() - 1), unsupported.arg(right.left(right.size() - 1))},
        {right + u'0', unsupported.arg(right + u'0')},
        {QStringLiteral("sha512:") + right.mid(7), unsupported.arg(QStringLiteral("sha512:") + right.mid(7))},
        {right.mid(7), unsupported.arg(right.mid(7))},
        {QStringLiteral("sha256:") + QString(64, u'g'), unsupported.arg(QStringLiteral("sha256:") + QString(64, u'g'))},
        {QString(), unsupported.arg(QString())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.digest.toStdString());
        try {
            VerifySha256Digest(file, c.digest, QStringLiteral("REX.7z"));
            // Reached when nothing was raised, which is right just for the cases without an error
            // text.
            EXPECT_TRUE(c.error.isEmpty()) << "accepted";
        } catch (const Error &error) {
            // This also catches a refusal of a good digest: c.error is empty there and the raised
            // message is not.
            EXPECT_EQ(error.message(), c.error);
        }
    }
    // The digest is well formed, so the error has to come from the file that cannot be read.
    EXPECT_THROW(VerifySha256Digest(dir.filePath(QStringLiteral("missing.7z")), right, QStringLiteral("missing.7z")),
                 Error);
}

// --- InstallRex -----------------------------------------------------------

class InstallRexTest : public InstallTest
{
protected:
    // Built from the same RexOwner() the program's endpoints offer, so the tests need no change
    // when the owner does.
    InstallRexTest() { listingPath = QStringLiteral("/repos/%1/rex/releases").arg(endpoints::RexOwner()); }

    // Serves a REX archive whose REX.exe holds `marker` at /download/<tag>/REX.7z.
    QString serveRex(const QString &tag, const QByteArray &marker, QByteArray *archive = nullptr)
    {
        // Both files carry the marker, so a test can tell from the installed content which release
        // was unpacked: "rex 2.1" gives a config of "config rex 2.1". The bytes are handed back
        // through `archive` for tests that need their digest.
        const QByteArray bytes =
            MakeArchive({{QStringLiteral("REX.exe"), marker}, {QStringLiteral("rex/config.txt"), "config " + marker}},
                        QStringLiteral("7z"));
        // The file name is the same for all tags; the folder named after the tag keeps the
        // addresses apart.
        const QString path = QStringLiteral("/download/%1/REX.7z").arg(tag);
        server.route(path, bytes);
        if (archive)
            *archive = bytes;
        return server.url(path);
    }

    // Leaves out requests for the listing, so a test can count archive downloads alone. Archives
    // served under /files/ are not seen by this filter.
    QStringList downloads() const { return server.requests().filter(QStringLiteral("/download/")); }

    TestServer server;
    QString listingPath;
};

TEST_F(InstallRexTest, AFreshListingInstallsItsFirstEntry)
{
    // Declared before the object that installs it, and so destroyed after it: the installed window
    // does not dangle at the end of the test.
    RecordingUnpackWindow unpackWindow;
    ScopedUnpackWindow installed(unpackWindow);
    QByteArray newest;
    const QString newestUrl = serveRex(QStringLiteral("2.1"), "rex 2.1", &newest);
    const QString olderUrl = serveRex(QStringLiteral("2.0"), "rex 2.0");
    // The newest release comes first and has a digest, so this install also passes through the
    // checksum step. The older one has none.
    server.route(listingPath, ListingJson({{QStringLiteral("2.1"), newestUrl, DigestOf(newest)},
                                           {QStringLiteral("2.0"), olderUrl, std::nullopt}}));

    // A null list makes InstallRex fetch the listing itself, and the empty name then selects its
    // first entry.
    InstallRex(gameDir(), nullptr, QString());

    EXPECT_TRUE(prompt.shown().isEmpty()) << prompt.shown().join(u'|').toStdString();
    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(IsRexInstalled(gameDir()));
    // Compares the whole tree, so a leftover archive or staging folder would fail the test as well
    // as a missing file.
    EXPECT_EQ(Snapshot(gameDir()), (Tree{{QStringLiteral("REX.exe"), "rex 2.1"},
                                         {QStringLiteral("rex/"), {}},
                                         {QStringLiteral("rex/config.txt"), "config rex 2.1"}}));
    // The listing offers two releases, and the archive of the older one must not be requested at
    // all.
    EXPECT_EQ(downloads(), QStringList{QStringLiteral("/download/2.1/REX.7z")});
    // The unpack went through the unpack window, shown after a second.
    ASSERT_EQ(unpackWindow.shown.size(), 1u);
    EXPECT_EQ(unpackWindow.shown[0].caption, QStringLiteral("Unpacking REX..."));
    EXPECT_EQ(unpackWindow.shown[0].showAfterMs, 1000);
    // The total counts unpacked bytes, not the size of the archive: 7 for REX.exe and 14 for the
    // config make 21. Completed has to reach the same figure.
    EXPECT_EQ(unpackWindow.shown[0].last.total, 7u + 14u); // "rex 2.1", "config rex 2.1"
    EXPECT_EQ(unpackWindow.shown[0].last.completed, 7u + 14u);
}

TEST_F(InstallRexTest, ANameTwoReleasesShareInstallsTheLaterEntryOverTheOldFiles)
{
    // REX.exe is also in the archive and gets replaced. RomeTW.exe is not, and has to survive the
    // install.
    WriteTree(gameDir(), {{QStringLiteral("REX.exe"), "installed"}, {QStringLiteral("RomeTW.exe"), "game"}});
    // Both "beta" entries are served with different content, so the installed REX.exe shows which
    // of them was taken.
    const ReleaseList list{{QStringLiteral("2.1"), serveRex(QStringLiteral("2.1"), "rex 2.1"), std::nullopt},
                           {QStringLiteral("beta"), serveRex(QStringLiteral("beta-new"), "beta new"), std::nullopt},
                           {QStringLiteral("beta"), serveRex(QStringLiteral("beta-old"), "beta old"), std::nullopt}};

    InstallRex(gameDir(), &list, QStringLiteral("beta"));

    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_EQ(ReadFile(gamePath(QStringLiteral("REX.exe"))), "beta old");
    EXPECT_EQ(ReadFile(gamePath(QStringLiteral("RomeTW.exe"))), "game");
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.7z"))));
    // A given list is used as it is: no listing is fetched.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/download/beta-old/REX.7z")});
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(InstallRexTest, ACancelledDownloadShowsItLeavesNoArchiveAndEnds)
{
    WriteTree(gameDir(), {{QStringLiteral("REX.exe"), "installed"}});
    // Noise hardly compresses, so the archive stays near 400000 bytes. At 4096 bytes a block that
    // is roughly 98 blocks, which leaves time to cancel.
    server.addFile(QStringLiteral("rex-big.7z"),
                   MakeArchive({{QStringLiteral("REX.exe"), NoiseBytes(400000, 11)}}, QStringLiteral("7z")));
    // The query makes the body slow; the archive is still named after the
    // last path segment, "REX.7z".
    const ReleaseList list{{QStringLiteral("2.1"),
                            server.url(QStringLiteral("/files/rex-big.7z?block=4096&pause=100&as=/REX.7z")),
                            std::nullopt}};
    // Has to be in place before the call, because InstallRex does not return until the download
    // has ended.
    CancelDownload cancel(QStringLiteral("Downloading REX..."));

    InstallRex(gameDir(), &list, QString());

    // Without this check the test could not tell a cancelled download from one that failed for
    // another reason.
    EXPECT_TRUE(cancel.pressed());
    // A failed download is not raised to the caller: it is shown in a message, and the program is
    // asked to end.
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("message: Could not download REX: Download terminated by user")});
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(Snapshot(gameDir()), (Tree{{QStringLiteral("REX.exe"), "installed"}}));
}

TEST_F(InstallRexTest, AWrongDigestInstallsNothingAndEnds)
{
    WriteTree(gameDir(), {{QStringLiteral("REX.exe"), "installed"}});
    const QString url = serveRex(QStringLiteral("2.1"), "rex 2.1");
    // The archive itself is intact and the digest is well formed but belongs to other content, so
    // the checksum comparison is the step that fails.
    server.route(listingPath, ListingJson({{QStringLiteral("2.1"), url, DigestOf("something else")}}));

    InstallRex(gameDir(), nullptr, QString());

    // A checksum mismatch takes the same way out as a cancelled download: the reason follows the
    // "Could not download REX" prefix, and no exception leaves InstallRex.
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral(
                  "message: Could not download REX: Downloaded file is damaged: checksum mismatch for REX.7z")});
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(Snapshot(gameDir()), (Tree{{QStringLiteral("REX.exe"), "installed"}}));
}

TEST_F(InstallRexTest, AnEmptyOrFailedListingRaisesBeforeAnyDownload)
{
    // The archive can be downloaded, so the empty request list at the end means that InstallRex
    // stopped earlier, not that the server had nothing to give.
    serveRex(QStringLiteral("2.1"), "rex 2.1");
    const ReleaseList empty;
    EXPECT_THROW(InstallRex(gameDir(), &empty, QStringLiteral("2.1")), Error);

    // The address ends in "rex.7z". The file name is matched with its case, so this release is
    // passed over and the list comes out empty.
    server.route(listingPath, ListingJson({{QStringLiteral("2.1"), server.url(QStringLiteral("/download/2.1/rex.7z")),
                                            std::nullopt}}));
    EXPECT_THROW(InstallRex(gameDir(), nullptr, QString()), Error); // nothing named "REX.7z" is listed

    server.route(listingPath, 500, "broken\n");
    EXPECT_THROW(InstallRex(gameDir(), nullptr, QString()), Error);

    // Holds for the three calls together. Listing errors go to the caller as exceptions, without a
    // message or a request to end the program, unlike download errors.
    EXPECT_TRUE(downloads().isEmpty());
    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(Snapshot(gameDir()).empty());
}

// Something other than a file named REX.exe (a folder holding the
// player's files, a link to a folder) is not REX: the install says so before
// anything is downloaded and changes nothing.
TEST_F(InstallRexTest, ARexExeThatIsNotAFileIsReportedAndKept)
{
    const struct
    {
        const char *name;
        Tree tree;
        // When set, `tree` holds just the link's target, and the link REX.exe is added once the
        // tree has been written.
        bool linkToFolder;
    } cases[] = {
        {"FolderWithAPlayersFile", {{QStringLiteral("REX.exe/my notes.txt"), "the player's own"}}, false},
        {"EmptyFolder", {{QStringLiteral("REX.exe/"), {}}}, false},
        {"LinkToAFolder", {{QStringLiteral("saves/save1.sav"), "a save"}}, true},
    };
    const QString url = serveRex(QStringLiteral("v2.1"), "rex 2.1");
    const ReleaseList list{{QStringLiteral("2.1"), url, std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder; otherwise the REX.exe of the case before would
        // still be standing there.
        QDir(gameDir()).removeRecursively();
        QDir().mkpath(gameDir());
        WriteTree(gameDir(), c.tree);
        if (c.linkToFolder) {
            MakeSymbolicLink(gamePath(QStringLiteral("saves")), gamePath(QStringLiteral("REX.exe")));
            // MakeSymbolicLink reports trouble as a test failure rather than a return value.
            // HasFailure() covers the whole test, so an expectation that failed in an earlier case
            // stops here too.
            ASSERT_FALSE(HasFailure());
        }
        const Tree before = Snapshot(gameDir());

        EXPECT_EQ(ErrorText([&] { InstallRex(gameDir(), &list, QString()); }),
                  QStringLiteral("REX.exe is not a file: \"%1\". REX was not installed; nothing was changed.")
                      .arg(QDir::toNativeSeparators(gamePath(QStringLiteral("REX.exe")))));
        EXPECT_EQ(Snapshot(gameDir()), before);
        // The server's requests add up over the loop, so this covers the earlier cases as well.
        EXPECT_TRUE(downloads().isEmpty());
        EXPECT_TRUE(prompt.shown().isEmpty());
    }
}

// A damaged or foreign archive raises a message naming it (shown by the
// start-up), and the game folder stays exactly as it was: no half-written
// REX.exe that a later start would take for an installed REX.
TEST_F(InstallRexTest, ADamagedOrForeignArchiveRaisesAndChangesNothing)
{
    const QByteArray rex = NoiseBytes(300000, 17);
    const Tree content{{QStringLiteral("REX.exe"), rex}, {QStringLiteral("rex/config.txt"), "new config"}};
    // Stored without compression, so the bytes of REX.exe appear unchanged in the archive and
    // FlipBytesOf can find a run of them there.
    const QByteArray stored = MakeArchive(content, QStringLiteral("7z"), {QStringLiteral("-mx=0")});
    const QByteArray packed = MakeArchive(content, QStringLiteral("7z"));
    // Flipped bytes leave the archive's structure whole, so the fault shows up as a CRC error of
    // one file. Cutting it in half loses the end, where a 7z keeps its header. The link case has
    // valid content and is refused for the link alone.
    const struct
    {
        const char *name;
        QByteArray body;
        QString message;
    } cases[] = {
        {"FlippedBytes", FlipBytesOf(stored, rex.mid(150000, 64), 8),
         QStringLiteral("REX.7z is damaged (CRC error in REX.exe). Please try again.")},
        {"CutInHalf", packed.left(packed.size() / 2),
         QStringLiteral("REX.7z is damaged (unexpected end of the archive). Please try again.")},
        {"NotAnArchive", "not an archive at all", QStringLiteral("REX.7z is not a 7z archive")},
        {"HoldsALink",
         MakeArchiveWithLink(content, QStringLiteral("rex/REX.exe"), QStringLiteral("../REX.exe"),
                             QStringLiteral("7z")),
         QStringLiteral("REX.7z holds a link (\"%1\"); archives with links are not installed.")
             .arg(QDir::toNativeSeparators(QStringLiteral("rex/REX.exe")))},
    };
    WriteTree(gameDir(), {{QStringLiteral("REX.exe"), "installed"}, {QStringLiteral("rex/config.txt"), "old config"}});
    const Tree before = Snapshot(gameDir());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QStringLiteral("/download/%1/REX.7z").arg(QString::fromLatin1(c.name));
        server.route(path, c.body);
        // The digest is taken from the damaged body, so the checksum step passes and the fault
        // gets as far as the unpacker.
        const ReleaseList list{{QStringLiteral("2.1"), server.url(path), DigestOf(c.body)}};

        // From the unpack on, errors are raised to the caller, so neither the prompt nor the
        // terminate request is touched.
        EXPECT_EQ(ErrorText([&] { InstallRex(gameDir(), &list, QString()); }), c.message);

        EXPECT_TRUE(prompt.shown().isEmpty());
        EXPECT_FALSE(TerminateRequested());
        EXPECT_EQ(Snapshot(gameDir()), before);
        // The downloaded archive has to be removed after a failed unpack too.
        EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
    }
}

#ifdef Q_OS_WIN
// A file of the game folder held by another program (an antivirus scan, the
// game itself): the install waits for it, or names it and puts back every
// file it had moved.
TEST_F(InstallRexTest, AFileHeldByAnotherProgramIsWaitedForOrNamedWithNothingChanged)
{
    const struct
    {
        const char *name;
        const char *heldFile;
        // 2000 ms of holding against a limit of 60000 lets the install outwait it. A file held for
        // good gets a limit of 300 ms, which keeps the test short.
        int holdMs;    // -1: for good
        int timeoutMs; // VYO_FILE_IN_USE_TIMEOUT_MS
        // Null means that the install has to succeed.
        const char *error;
    } cases[] = {
        {"ReleasedAfterTwoSeconds", "REX.exe", 2000, 60000, nullptr},
        {"REX.exeHeldForGood", "REX.exe", -1, 300,
         "REX.exe is in use by another program (for example the game or an antivirus scan). Close it and try "
         "again."},
        // Moved after REX.exe: the commit puts REX.exe back.
        {"ConfigHeldForGood", "rex/config.txt", -1, 300,
         "config.txt is in use by another program (for example the game or an antivirus scan). Close it and try "
         "again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the first one leaves the new REX installed.
        WriteTree(gameDir(),
                  {{QStringLiteral("REX.exe"), "installed"}, {QStringLiteral("rex/config.txt"), "old config"}});
        const Tree before = Snapshot(gameDir());
        const ReleaseList list{{QStringLiteral("2.1"), serveRex(QString::fromLatin1(c.name), "rex 2.1"), std::nullopt}};
        // Lives for one turn of the loop, so the time limit of one case is not meant for the next.
        ScopedEnvironment environment;
        environment.set("VYO_FILE_IN_USE_TIMEOUT_MS", QString::number(c.timeoutMs));
        // Taken once the files are written and kept until the end of the turn, so it covers the
        // install and the checks after it.
        HeldFile held(gamePath(QString::fromLatin1(c.heldFile)), c.holdMs);
        ASSERT_TRUE(held.ok());

        const QString error = ErrorText([&] { InstallRex(gameDir(), &list, QString()); });

        EXPECT_TRUE(prompt.shown().isEmpty());
        EXPECT_TRUE(StagingLeftovers(gameDir()).isEmpty());
        if (!c.error) {
            EXPECT_EQ(error, NoError);
            // The install got through because the file was let go, not because the hold had no
            // effect.
            EXPECT_TRUE(held.waitForRelease());
            EXPECT_EQ(Snapshot(gameDir()), (Tree{{QStringLiteral("REX.exe"), "rex 2.1"},
                                                 {QStringLiteral("rex/"), {}},
                                                 {QStringLiteral("rex/config.txt"), "config rex 2.1"}}));
        } else {
            EXPECT_EQ(error, QString::fromLatin1(c.error));
            // In the config case this shows the rollback: REX.exe had been moved by then and has
            // to be back with its old content.
            EXPECT_EQ(Snapshot(gameDir()), before);
        }
    }
}
#endif

} // namespace
} // namespace vyo::test
