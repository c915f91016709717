// The base installation (IsVeyraInstalled, InstallVeyra, TVeyraThread).

#include "InstallFixture.h"

#include "support/FileLinks.h"

#include "components/SevenZip.h"
#include "components/VYO.Veyra.h"
#include "download/PartialDownload.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "releases/VerifiedDownload.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace vyo::test {
namespace {

// The installer must show this text character for character. The first installation test acts only
// on a message equal to it, so any difference leaves that hook returning early and the test
// failing.
const QString Notice = QStringLiteral("Unpacking the Veyra installation may take a few minutes.\r\n"
                                      "The launcher will open once installation is complete.\r\n"
                                      "Press OK to continue.");
const QString BaseRoute = QStringLiteral("/veyra/Veyra1.2_VYO.7z");
const QString ArchiveName = QStringLiteral("Veyra1.2_VYO.7z");

// --- IsVeyraInstalled -----------------------------------------------------

class IsVeyraInstalledTest : public ::testing::TestWithParam<PresenceCase>
{
};

// Each case builds its own "veyra" entry in a fresh temporary folder. A folder counts even when
// empty, a plain file of that name does not, and a link counts only if it resolves to a folder.
TEST_P(IsVeyraInstalledTest, LooksForTheFolderOnly)
{
    QTemporaryDir game;
    GetParam().make(game.path());
    EXPECT_EQ(IsVeyraInstalled(game.path()), GetParam().installed);
}

// The lambda at the end turns each case's name into the test name's suffix, so names must be
// unique and limited to characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsVeyraInstalledTest,
    ::testing::Values(
        PresenceCase{"Nothing", [](const QString &) {}, false},
        PresenceCase{"EmptyFolder", [](const QString &g) { QDir(g).mkdir(QStringLiteral("veyra")); }, true},
        PresenceCase{"File", [](const QString &g) { WriteFile(QDir(g).filePath(QStringLiteral("veyra")), "x"); },
                     false},
        PresenceCase{"LinkToFolder",
                     [](const QString &g) {
                         // The target folder has to exist for the link to resolve; without it this
                         // case would be the same as DanglingLink.
                         QDir(g).mkdir(QStringLiteral("elsewhere"));
                         MakeSymbolicLink(QDir(g).filePath(QStringLiteral("elsewhere")),
                                          QDir(g).filePath(QStringLiteral("veyra")));
                     },
                     true},
        PresenceCase{"DanglingLink",
                     [](const QString &g) {
                         MakeSymbolicLink(QDir(g).filePath(QStringLiteral("gone")),
                                          QDir(g).filePath(QStringLiteral("veyra")));
                     },
                     false}),
    [](const auto &info) { return std::string(info.param.name); });

// --- InstallVeyra ---------------------------------------------------------

class InstallVeyraTest : public InstallTest
{
protected:
    static Tree baseContent()
    {
        return {{QStringLiteral("veyra/data/world.txt"), "world"},
                {QStringLiteral("veyra/data/units/unit.txt"), "unit"},
                {QStringLiteral("data/shared.txt"), "from the base archive"}};
    }

    // What the game folder holds before the installation.
    void writeGame()
    {
        // The data folder holds one file the archive replaces and one it does not contain, which
        // separates merging into the folder from replacing it whole.
        WriteTree(gameDir(), {{QStringLiteral("RomeTW.exe"), "game"},
                              {QStringLiteral("data/shared.txt"), "from the game"},
                              {QStringLiteral("data/game-only.txt"), "game only"}});
    }

    TestServer server;
};

// The prompt hook holds the notice open until the staged files are complete. This proves that
// unpacking runs beside the box, and that moving the files into place waits for OK.
TEST_F(InstallVeyraTest, UnpacksWhileTheNoticeIsOpenAndMovesTheFilesIntoPlace)
{
    writeGame();
    server.route(BaseRoute, MakeArchive(baseContent(), QStringLiteral("7z")));

    // Every file of the archive, whole, in the staging folder.
    const auto unpacked = [&] {
        // No entry means the worker has not created its staging folder yet. The path below needs
        // exactly one, so any other count is read as "not unpacked".
        const QStringList staging = StagingLeftovers(gameDir());
        if (staging.size() != 1)
            return false;
        const Tree content = baseContent();
        // Contents are compared rather than mere existence, because a file still being written
        // already exists under its final name.
        return std::all_of(content.begin(), content.end(), [&](const auto &file) {
            return ReadFile(gamePath(staging[0] + QStringLiteral("/content/") + file.first)) == file.second;
        });
    };
    bool endedBeforeOk = false;
    prompt.onMessage = [&](const QString &text) {
        if (text != Notice)
            return;
        // The box is "open": the worker must already run and may finish
        // before OK is pressed.
        const QDeadlineTimer deadline(30000);
        // Polling every 10 ms for at most 30 seconds turns a stuck worker into a failed
        // expectation instead of a hanging test.
        while (!unpacked() && !deadline.hasExpired())
            QThread::msleep(10);
        // Asked again after the loop, since the loop also ends on the deadline and by itself does
        // not say which condition stopped it.
        endedBeforeOk = unpacked();
        // Nothing reaches the game folder before the worker has been waited for.
        EXPECT_FALSE(IsVeyraInstalled(gameDir()));
    };

    InstallVeyra(gameDir());

    // Also fails if the notice was never shown, because only the hook sets this flag.
    EXPECT_TRUE(endedBeforeOk);
    EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
    EXPECT_EQ(prompt.shown(), QStringList{QStringLiteral("message: ") + Notice});
    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(IsVeyraInstalled(gameDir()));
    // Folders appear with a trailing slash and empty content. Comparing the whole tree also
    // catches a staging folder left behind, which checks on single files would miss.
    EXPECT_EQ(Snapshot(gameDir()), (Tree{{QStringLiteral("RomeTW.exe"), "game"},
                                         {QStringLiteral("data/"), {}},
                                         {QStringLiteral("data/shared.txt"), "from the base archive"},
                                         {QStringLiteral("data/game-only.txt"), "game only"},
                                         {QStringLiteral("veyra/"), {}},
                                         {QStringLiteral("veyra/data/"), {}},
                                         {QStringLiteral("veyra/data/world.txt"), "world"},
                                         {QStringLiteral("veyra/data/units/"), {}},
                                         {QStringLiteral("veyra/data/units/unit.txt"), "unit"}}));
    EXPECT_TRUE(server.requests().contains(BaseRoute));
}

// After OK, the unpack still going shows its progress: the library's total
// and completed bytes and the file being written, until it ends.
TEST_F(InstallVeyraTest, AfterOkTheUnpackShowsItsProgressUntilItEnds)
{
    writeGame();
    Tree content = baseContent();
    for (int i = 0; i < 8; ++i)
        content[QStringLiteral("veyra/data/big%1.bin").arg(i)] = NoiseBytes(1 << 20, 50 + i);
    // The sum of unpacked sizes: eight files of 1,048,576 bytes plus 5, 4 and 21 bytes from
    // baseContent give 8,388,638. The window must report this figure, not the size of the archive.
    std::uint64_t total = 0;
    for (const auto &[path, bytes] : content)
        total += static_cast<std::uint64_t>(bytes.size());
    // Stored, not compressed: the unpack's progress is what is tested, and
    // 8 MiB of noise take seconds to compress.
    server.route(BaseRoute, MakeArchive(content, QStringLiteral("7z"), {QStringLiteral("-mx0")}));
    // Declared before the guard that installs it, so it is destroyed after the guard and outlives
    // its own installation.
    RecordingUnpackWindow unpackWindow;
    ScopedUnpackWindow installed(unpackWindow);

    InstallVeyra(gameDir());

    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(IsVeyraInstalled(gameDir()));
    // This must be an ASSERT: front() on an empty vector is undefined behaviour.
    ASSERT_EQ(unpackWindow.shown.size(), 1u);
    const RecordingUnpackWindow::Shown &shown = unpackWindow.shown.front();
    EXPECT_EQ(shown.caption, QStringLiteral("Unpacking Veyra..."));
    EXPECT_EQ(shown.showAfterMs, 0);
    EXPECT_TRUE(shown.last.ended);
    EXPECT_EQ(shown.last.total, total);
    EXPECT_EQ(shown.last.completed, total);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(shown.files.isEmpty());
    // Names arrive with the system's separators, while the keys of content use forward slashes.
    // The check requires each shown name to be in the archive, not each archived file to have been
    // shown.
    for (const QString &file : shown.files)
        EXPECT_TRUE(content.count(QDir::fromNativeSeparators(file))) << file.toStdString();
}

// A damaged base archive must not leave a "veyra" that makes every later
// start believe the modification is installed.
TEST_F(InstallVeyraTest, ADamagedArchiveShowsItsErrorLeavesNoVeyraAndEnds)
{
    writeGame();
    const QByteArray world = NoiseBytes(100000, 31);
    Tree content = baseContent();
    content[QStringLiteral("veyra/data/world.txt")] = world;
    const QByteArray whole = MakeArchive(content, QStringLiteral("7z"));
    // Storing without compression keeps the bytes of world.txt unchanged inside the archive, so
    // the 64 bytes from offset 40000 can be found there and altered. The archive's structure stays
    // readable and only the checksum of that file fails.
    const QByteArray stored = MakeArchive(content, QStringLiteral("7z"), {QStringLiteral("-mx=0")});
    struct Case
    {
        const char *name;
        QByteArray body;
        QString error;
    };
    // The three bodies fail at different stages. Half an archive keeps the 7z signature at the
    // front but loses the header stored at the end, the altered one opens and fails while
    // extracting, and the 1000 bytes of text have no signature.
    const Case cases[] = {
        {"Truncated", whole.left(whole.size() / 2),
         QStringLiteral("Veyra1.2_VYO.7z is damaged (unexpected end of the archive). Please try again.")},
        {"CrcError", FlipBytesOf(stored, world.mid(40000, 64), 8),
         // The item is named in the system's form (backslashes on Windows).
         QStringLiteral("Veyra1.2_VYO.7z is damaged (CRC error in %1). Please try again.")
             .arg(QDir::toNativeSeparators(QStringLiteral("veyra/data/world.txt")))},
        {"NotAnArchive", QByteArray("this is not a 7z archive\n").repeated(40),
         QStringLiteral("Veyra1.2_VYO.7z is not a 7z archive")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The request outlives a single installation. Left set by the previous case, it would
        // satisfy the check below even if this case requested nothing.
        ResetTerminateRequest();
        // A prompt per case keeps the list of messages to this case alone, so it can be compared
        // whole.
        ScriptedPrompt local;
        ScopedPrompt guard(local);
        server.route(BaseRoute, c.body);
        const Tree before = Snapshot(gameDir());

        InstallVeyra(gameDir());

        // The notice comes first because it is shown while the unpack runs; the failure is
        // reported only afterwards.
        EXPECT_EQ(local.shown(),
                  (QStringList{QStringLiteral("message: ") + Notice, QStringLiteral("error: ") + c.error}));
        EXPECT_TRUE(TerminateRequested());
        EXPECT_FALSE(IsVeyraInstalled(gameDir()));
        // No archive, no staging folder, nothing of the game touched.
        EXPECT_EQ(Snapshot(gameDir()), before);
        EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
    }
}

// The archive was sound and the game folder's disk too small: the complete
// archive stays (with its record) for the next try, which unpacks it without
// downloading it again. Only the commit ends its life.
TEST_F(InstallVeyraTest, AnUnpackShortOfSpaceKeepsTheArchiveForTheNextTry)
{
    // The disk has 1 MiB and big.bin alone needs 2 MiB, so the unpack cannot fit. Where such a
    // disk cannot be mounted, the test is skipped rather than failed.
    test::SmallDisk disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    Tree content = baseContent();
    content[QStringLiteral("veyra/data/big.bin")] = NoiseBytes(2 * 1024 * 1024, 5);
    const QByteArray archive = MakeArchive(content, QStringLiteral("7z"));
    server.route(BaseRoute, 200, archive, {{QStringLiteral("ETag"), QStringLiteral("\"base-1.2\"")}});
    const QString smallGame = disk.path() + QStringLiteral("/game");
    ASSERT_TRUE(QDir().mkpath(smallGame));

    InstallVeyra(smallGame);

    // Stops here unless there are two messages, since the next line indexes the second.
    ASSERT_EQ(prompt.shown().size(), 2);
    EXPECT_TRUE(prompt.shown()[1].startsWith(QStringLiteral("error: Not enough free space on ")))
        << prompt.shown()[1].toStdString();
    EXPECT_TRUE(TerminateRequested());
    EXPECT_FALSE(IsVeyraInstalled(smallGame));
    // The kept path is derived from the download URL, not from the game folder. That is why the
    // second try, into a different folder, can find the same archive.
    const QString kept = DownloadPathFor(server.url(BaseRoute));
    EXPECT_EQ(ReadFile(kept), archive);
    EXPECT_TRUE(QFileInfo::exists(PartialRecordPathFor(kept)));

    // The next try, with room: no second download.
    ResetTerminateRequest();
    writeGame();
    InstallVeyra(gameDir());

    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(IsVeyraInstalled(gameDir()));
    EXPECT_EQ(ReadFile(gamePath(QStringLiteral("veyra/data/big.bin"))), content[QStringLiteral("veyra/data/big.bin")]);
    // The count covers both tries, so one request means the second sent none for this route, not
    // even to check whether the archive had changed.
    EXPECT_EQ(server.requests().filter(BaseRoute).size(), 1);
    EXPECT_TRUE(Snapshot(DownloadFolder()).empty());
}

TEST_F(InstallVeyraTest, ACancelledDownloadLeavesNoArchiveAndEnds)
{
    writeGame();
    const Tree before = Snapshot(gameDir());
    const QByteArray big =
        MakeArchive({{QStringLiteral("veyra/noise.bin"), NoiseBytes(400000, 7)}}, QStringLiteral("7z"));
    server.addFile(QStringLiteral("base.7z"), big);
    // The fixed path comes after the file server's address; a query there
    // makes the body slow while the archive keeps its name.
    ScopedEnvironment environment;
    // The installer's fixed path lands behind "at=", giving "...&at=/veyra/Veyra1.2_VYO.7z". The
    // noise hardly compresses, so 400000 bytes in blocks of 4096 make about 98 blocks, leaving
    // time to cancel midway.
    environment.set("VYO_FILE_SERVER", server.url(QStringLiteral("/files/base.7z?block=4096&pause=100&at=")));
    // Has to exist before InstallVeyra is called, because that call returns only once the download
    // is over.
    CancelDownload cancel(QStringLiteral("Downloading Veyra..."));

    InstallVeyra(gameDir());

    EXPECT_TRUE(cancel.pressed());
    // The list holds this one message and no unpacking notice, so the unpack was not announced
    // after the cancel.
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("message: Could not download Veyra: Download terminated by user")});
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(Snapshot(gameDir()), before);
}

TEST_F(InstallVeyraTest, AFailedRequestShowsItsTextAndEnds)
{
    server.route(BaseRoute, 404, "gone\n");

    InstallVeyra(gameDir());

    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("message: Could not download Veyra: Unexpected response status code: 404")});
    EXPECT_TRUE(TerminateRequested());
    // writeGame is not called here, so the folder starts empty and must still be empty after the
    // failure.
    EXPECT_TRUE(Snapshot(gameDir()).empty());
}

// --- TVeyraThread ---------------------------------------------------------

TEST(TVeyraThreadTest, UnpacksKeepsTheArchiveAndKeepsAFailure)
{
    // This test does not use the installation fixture, so it names the 7z library itself before a
    // worker needs it.
    SetSevenZipLibraryPath(QStringLiteral(VYO_SYSTEM_7Z_LIBRARY));
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("base.7z"));
    const QString target = dir.filePath(QStringLiteral("target"));
    QDir().mkpath(target);
    WriteFile(archive, MakeArchive({{QStringLiteral("veyra/a.txt"), "a"}}, QStringLiteral("7z")));
    {
        // The test makes no call to start the worker: constructing it is enough, as the unpacked
        // file checked below shows. The result is read only after wait(), and the block destroys
        // this worker before the archive is overwritten.
        TVeyraThread worker(archive, target);
        EXPECT_EQ(worker.ArchivePath, archive);
        EXPECT_EQ(worker.TargetFolder, target);
        worker.wait();
        EXPECT_TRUE(worker.errorMessage().isEmpty()) << worker.errorMessage().toStdString();
    }
    EXPECT_EQ(ReadFile(QDir(target).filePath(QStringLiteral("veyra/a.txt"))), "a");
    // The archive stays: its owner removes it once the unpack is committed.
    EXPECT_TRUE(QFileInfo::exists(archive));

    WriteFile(archive, "not an archive");
    {
        TVeyraThread worker(archive, target);
        worker.wait();
        EXPECT_FALSE(worker.errorMessage().isEmpty());
        // Tells a bad archive from a target that could not be written. The installation tests show
        // the matching outcomes: a damaged archive is removed, while one that only lacked disk
        // space is kept.
        EXPECT_FALSE(worker.failedInTarget()) << "the archive's fault";
    }
    EXPECT_TRUE(QFileInfo::exists(archive));
    SetSevenZipLibraryPath(QString());
}

} // namespace
} // namespace vyo::test
