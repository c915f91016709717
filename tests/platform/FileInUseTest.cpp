// The rule for files held by another program: which errors are waited out,
// how long, and what the player reads after.
#include "platform/files/FileInUse.h"
#include "platform/Error.h"
#include "platform/files/CopyTree.h"
#include "platform/files/StagedInstall.h"
#include "support/ErrorText.h"
#include "support/TempHome.h"
#include "support/TestServer.h"
#ifdef Q_OS_WIN
#include "support/HeldFile.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <vector>

namespace vyo {
namespace {

// Both rules depend only on the code and on whether the file exists, so each table runs on either
// system.
TEST(FileInUse, SharingViolationsAlwaysAndInUseIfPresentOnAnExistingFileAreWaitedOut)
{
    // 32 and 33 count as in use even when the file has gone meanwhile. 5 has more than one
    // meaning, so it counts only while the file is there.
    const struct
    {
        const char *what;
        SystemErrorCode code;
        bool exists;
        bool inUse;
    } windows[] = {
        {"sharing violation", 32, true, true},
        {"sharing violation, file gone meanwhile", 32, false, true},
        {"lock violation", 33, true, true},
        {"access denied on an existing file", 5, true, true},
        {"access denied on a missing file", 5, false, false},
        {"file not found", 2, false, false},
        {"path not found", 3, false, false},
        {"file exists", 80, true, false},
        {"already exists", 183, true, false},
        {"disk full", 112, true, false},
        {"not same device", 17, true, false},
    };
    for (const auto &c : windows)
        EXPECT_EQ(IsWindowsFileInUse(c.code, c.exists), c.inUse) << c.what;

    // EBUSY depends on the file being there, like 5 on Windows. Missing permission does not count
    // even on an existing file, because waiting would not change it.
    const struct
    {
        const char *what;
        int code;
        bool exists;
        bool inUse;
    } linux[] = {
        {"a program being run", ETXTBSY, true, true},
        {"busy", EBUSY, true, true},
        {"busy, file gone meanwhile", EBUSY, false, false},
        {"permission denied", EACCES, true, false},
        {"not permitted", EPERM, true, false},
        {"missing", ENOENT, false, false},
        {"exists", EEXIST, true, false},
        {"disk full", ENOSPC, true, false},
    };
    for (const auto &c : linux)
        EXPECT_EQ(IsLinuxFileInUse(SystemErrorCode(c.code), c.exists), c.inUse) << c.what;
}

TEST(FileInUse, ThePauseGrowsFrom50MsToASecond)
{
    std::vector<int> pauses;
    for (int retry = 1; retry <= 8; ++retry)
        pauses.push_back(FileInUsePause(retry));
    // Retries are counted from 1 and the pause doubles each time: the fifth gives 800, and the
    // sixth would give 1600 but is capped at 1000.
    EXPECT_EQ(pauses, (std::vector<int>{50, 100, 200, 400, 800, 1000, 1000, 1000}));
}

TEST(FileInUse, TheWaitIsTenSecondsUnlessATestSetsIt)
{
    test::ScopedEnvironment environment;
    environment.set("VYO_FILE_IN_USE_TIMEOUT_MS", QString());
    EXPECT_EQ(FileInUseTimeoutMs(), 10000);
    environment.set("VYO_FILE_IN_USE_TIMEOUT_MS", QStringLiteral("250"));
    EXPECT_EQ(FileInUseTimeoutMs(), 250);
    // Text that is not a number falls back to the default. Read as 0 it would turn the waiting
    // off.
    environment.set("VYO_FILE_IN_USE_TIMEOUT_MS", QStringLiteral("soon"));
    EXPECT_EQ(FileInUseTimeoutMs(), 10000);
}

TEST(FileInUse, TheMessageNamesTheFileAndTheLikelyCause)
{
    // The message carries the file's name without its folder.
    EXPECT_EQ(FileInUseMessage(QStringLiteral("C:/Games/Rome Total War/REX.exe")),
              QStringLiteral("REX.exe is in use by another program (for example the game or an antivirus scan). "
                             "Close it and try again."));
}

// The codes this system gives for a file in use, and for a failure that is
// not one.
#ifdef Q_OS_WIN
constexpr SystemErrorCode InUse = 32;         // ERROR_SHARING_VIOLATION
// Counts as in use only while the file exists, so the tests below pair it with both an existing
// and a missing file.
constexpr SystemErrorCode InUseIfPresent = 5; // ERROR_ACCESS_DENIED
constexpr SystemErrorCode NotInUse = 112;     // ERROR_DISK_FULL
#else
// The same three roles filled with Linux codes, so the tests below need no branches for the
// system.
constexpr SystemErrorCode InUse = ETXTBSY;
constexpr SystemErrorCode InUseIfPresent = EBUSY;
constexpr SystemErrorCode NotInUse = ENOSPC;
#endif

// Runs the retry loop without real time passing: the operation and the pause are both functions
// supplied here, and the pause only notes its length. A wait of ten seconds is therefore checked
// at once.
class RetryWhileInUseTest : public ::testing::Test
{
protected:
    // Runs RetryWhileInUse on `file` with an operation that answers the
    // codes of `answers` in turn (0 after the last), recording the pauses.
    RetryResult run(const QString &file, std::vector<SystemErrorCode> answers, int timeoutMs = 10000)
    {
        // Started afresh for each run, so a test can call run() several times and check each
        // result by itself.
        tries = 0;
        pauses.clear();
        return RetryWhileInUse(
            file,
            [&] {
                // Counts every call, the successful last one included, so a run with four failures
                // ends with tries at 5.
                const std::size_t index = std::size_t(tries++);
                // Past the last answer the operation succeeds. A file held for good therefore
                // needs more answers than there can be tries, hence the lists of 1000.
                return index < answers.size() ? answers[index] : SystemErrorCode(0);
            },
            timeoutMs, [&](int ms) { pauses.push_back(ms); });
    }
    int waited() const { return std::accumulate(pauses.begin(), pauses.end(), 0); }

    // Has to stay ahead of the two paths, which are initialised from it in the order of
    // declaration.
    test::TempHome home;
    QString existing = home.file(QStringLiteral("REX.exe"));
    QString missing = home.file(QStringLiteral("missing.exe"));
    int tries = 0;
    std::vector<int> pauses;

    // Creates only the first of the two files; the other path has to stay without one.
    void SetUp() override { test::WriteFile(existing, "rex"); }
};

TEST_F(RetryWhileInUseTest, AFileReleasedInTimeSucceedsAfterGrowingPauses)
{
    // The third answer is the code that depends on the file being there. It is waited out like the
    // others because REX.exe exists.
    const RetryResult result = run(existing, {InUse, InUse, InUseIfPresent, InUse});
    EXPECT_EQ(result.code, 0u);
    EXPECT_FALSE(result.inUse);
    EXPECT_EQ(tries, 5);
    EXPECT_EQ(pauses, (std::vector<int>{50, 100, 200, 400}));
}

TEST_F(RetryWhileInUseTest, AFileHeldForGoodIsTriedForTheWholeTimeThenReported)
{
    const RetryResult result = run(existing, std::vector<SystemErrorCode>(1000, InUse));
    EXPECT_EQ(result.code, InUse);
    EXPECT_TRUE(result.inUse);
    EXPECT_EQ(waited(), 10000);
    // 50 + 100 + 200 + 400 + 800, eight seconds, and the 450 ms left.
    ASSERT_EQ(pauses.size(), 14u);
    EXPECT_EQ(pauses.back(), 450);
    // The 14 pauses lie between 15 tries: the operation is tried once more after the last pause,
    // so a file released during it is still caught.
    EXPECT_EQ(tries, 15);

    const RetryResult shortWait = run(existing, std::vector<SystemErrorCode>(1000, InUse), 120);
    EXPECT_TRUE(shortWait.inUse);
    // The second pause would be 100, but only 70 of the 120 ms are left, so it is cut to fit.
    EXPECT_EQ(pauses, (std::vector<int>{50, 70}));
    EXPECT_EQ(tries, 3);

    // With no time to wait the operation still runs once, and the failure is still reported as a
    // file in use.
    const RetryResult noWait = run(existing, {InUse}, 0);
    EXPECT_TRUE(noWait.inUse);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(tries, 1);
}

TEST_F(RetryWhileInUseTest, OtherFailuresAreReportedAtOnce)
{
    const struct
    {
        const char *what;
        bool useExisting;
        SystemErrorCode code;
    } cases[] = {
        {"another error", true, NotInUse},
        {"access denied or busy on a missing file", false, InUseIfPresent},
        {"success", true, 0},
    };
    for (const auto &c : cases) {
        const RetryResult result = run(c.useExisting ? existing : missing, {c.code});
        // The code is handed back unchanged, so the caller can report the real cause.
        EXPECT_EQ(result.code, c.code) << c.what;
        EXPECT_FALSE(result.inUse) << c.what;
        EXPECT_EQ(tries, 1) << c.what;
        EXPECT_TRUE(pauses.empty()) << c.what;
    }

#ifdef Q_OS_WIN
    // Windows refuses to replace or delete a read-only file with access
    // denied, for good: not a file in use.
    ASSERT_TRUE(QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    // The same code on the same file was waited out in the first test; the read-only mark alone
    // makes the difference here.
    const RetryResult readOnly = run(existing, {InUseIfPresent});
    EXPECT_FALSE(readOnly.inUse);
    EXPECT_EQ(tries, 1);
    // Writable again, so that the file can be deleted with its temporary folder.
    ASSERT_TRUE(QFile::setPermissions(existing, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
#endif
}

#ifdef Q_OS_WIN
// Under Wine (and on Windows) with a real program holding the file.
class HeldFileTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return home.file(relative); }
    test::TempHome home;
    test::ScopedEnvironment environment;
};

TEST_F(HeldFileTest, AMoveWaitsForAFileReleasedInTime)
{
    // Far longer than the two seconds the file is held, so a slow machine does not run out of
    // time.
    environment.set("VYO_FILE_IN_USE_TIMEOUT_MS", QStringLiteral("60000"));
    test::WriteFile(path(QStringLiteral("game/REX.exe")), "old rex");
    test::HeldFile held(path(QStringLiteral("game/REX.exe")), 2000);
    ASSERT_TRUE(held.ok());

    // Takes no timeout as an argument; the limit comes from the environment variable set above.
    StagingFolder::RenameEntry(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("game/REX.old")));

    EXPECT_TRUE(held.waitForRelease());
    EXPECT_EQ(test::ReadFile(path(QStringLiteral("game/REX.old"))), "old rex");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("game/REX.exe"))));
}

TEST_F(HeldFileTest, AFileHeldForGoodIsNamedAndLeftWhereItIs)
{
    // Short, because here the wait has to run out, once for the move and once for the copy.
    environment.set("VYO_FILE_IN_USE_TIMEOUT_MS", QStringLiteral("300"));
    test::WriteFile(path(QStringLiteral("game/REX.exe")), "old rex");
    test::WriteFile(path(QStringLiteral("mode/REX.exe")), "new rex");
    test::WriteFile(path(QStringLiteral("mode/other.txt")), "other");
    // With -1 instead of a time the file is not released while the checks run.
    const test::HeldFile held(path(QStringLiteral("game/REX.exe")), -1);
    ASSERT_TRUE(held.ok());
    const QString message = QStringLiteral(
        "REX.exe is in use by another program (for example the game or an antivirus scan). Close it and try again.");

    EXPECT_EQ(test::ErrorText([&] {
                  StagingFolder::RenameEntry(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("game/x")));
              }),
              message);
    EXPECT_EQ(test::ReadFile(path(QStringLiteral("game/REX.exe"))), "old rex");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("game/x"))));

    // PLAY's copy onto it: the other files are copied, the held one named.
    QString inUse;
    // The third argument receives the full path of the held file, with the system's separators,
    // which is why it is converted before the comparison.
    EXPECT_FALSE(CopyTree(path(QStringLiteral("mode")), path(QStringLiteral("game")), &inUse));
    EXPECT_EQ(QDir::fromNativeSeparators(inUse), path(QStringLiteral("game/REX.exe")));
    // The old content must be whole: the copy may not empty the file before it finds that it
    // cannot replace it.
    EXPECT_EQ(test::ReadFile(path(QStringLiteral("game/REX.exe"))), "old rex");
    EXPECT_EQ(test::ReadFile(path(QStringLiteral("game/other.txt"))), "other");
}
#endif

} // namespace
} // namespace vyo
