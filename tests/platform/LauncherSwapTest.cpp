// The launcher's swap of its own program file: started, watched, rolled back;
// stopped dead after each step and put right by the next start; killed for
// real after each step.
#include "LauncherSwapPrograms.h"

#include "platform/Error.h"
#include "platform/LauncherSwap.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vyo::test {
namespace {

bool ProcessRuns(long long pid)
{
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
#endif
}

class LauncherSwapTest : public ::testing::Test
{
protected:
    void SetUp() override { renew(StandIn::Reports); }

    // A fresh folder with launcher 1.0.0 and the update 1.0.1 staged beside it.
    void renew(StandIn newBehaviour)
    {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        files = std::make_unique<LauncherSwapFiles>(dir->path());
        argumentsFile = dir->filePath(QStringLiteral("arguments"));
        oldProgram = StandInLauncher(QStringLiteral("1.0.0"), StandIn::Reports, argumentsFile);
        newProgram = StandInLauncher(QStringLiteral("1.0.1"), newBehaviour, argumentsFile);
        WriteStandIn(files->program, oldProgram);
        WriteStandIn(files->staged, newProgram);
    }

    LauncherSwapOptions options(int waitMs = 60000) const
    {
        LauncherSwapOptions o;
        o.arguments = {QStringLiteral("--first"), QStringLiteral("two words")};
        o.fromVersion = QStringLiteral("1.0.0");
        o.toVersion = QStringLiteral("1.0.1");
        o.waitMs = waitMs;
        return o;
    }

    // Everything in the folder but the arguments record, by name.
    QStringList entries() const
    {
        QStringList names = QDir(dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("arguments"));
        names.removeAll(QStringLiteral("arguments.pid"));
        return names;
    }

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<LauncherSwapFiles> files;
    QString argumentsFile;
    QByteArray oldProgram;
    QByteArray newProgram;
};

TEST_F(LauncherSwapTest, TheNewProgramStartsWithTheSameArgumentsAndStays)
{
    ASSERT_TRUE(SwapLauncher(dir->path(), options()));
    EXPECT_EQ(ReadFile(files->program), newProgram);
    EXPECT_EQ(ReadFile(files->old), oldProgram);
    EXPECT_EQ(ReadFile(argumentsFile), "--first\ntwo words\n");
    // The record and the mark are gone; ".old" waits for the next start.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("veyra-launcher.exe"), QStringLiteral("veyra-launcher.exe.old")}));

    EXPECT_EQ(RecoverLauncherSwap(dir->path(), false), LauncherSwapRecovery::Nothing);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
    EXPECT_EQ(ReadFile(files->program), newProgram);
}

TEST_F(LauncherSwapTest, ANewProgramThatDoesNotReportIsEndedAndTheOldOneComesBack)
{
    for (const StandIn behaviour : {StandIn::EndsAtOnce, StandIn::NeverReports}) {
        SCOPED_TRACE(static_cast<int>(behaviour));
        renew(behaviour);
        // The wait is cut short for the program that never reports.
        EXPECT_FALSE(SwapLauncher(dir->path(), options(behaviour == StandIn::NeverReports ? 500 : 60000)));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
        EXPECT_EQ(ReadFile(files->program), oldProgram);
        if (behaviour == StandIn::NeverReports) {
            // It was started, and it is gone.
            const QByteArray pid = ReadFile(argumentsFile + QStringLiteral(".pid")).trimmed();
            ASSERT_FALSE(pid.isEmpty());
            EXPECT_FALSE(ProcessRuns(pid.toLongLong())) << "the unreported program still runs";
        }
    }
}

TEST_F(LauncherSwapTest, WithoutAStagedUpdateNothingChanges)
{
    ASSERT_TRUE(QFile::remove(files->staged));
    EXPECT_TRUE(ErrorText([&] { SwapLauncher(dir->path(), options()); }).startsWith(QStringLiteral("No update")));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
    EXPECT_EQ(ReadFile(files->program), oldProgram);
}

// Stopped dead after each step, as a killed launcher would be; the next
// start finishes the update once the new program is in its place, and
// undoes it before.
TEST_F(LauncherSwapTest, StoppedAfterAnyStepTheNextStartFinishesOrUndoes)
{
    const struct
    {
        int step;
        LauncherSwapRecovery recovery;
        bool newStays;
    } cases[] = {
        {1, LauncherSwapRecovery::Undone, false},  // record written
        {2, LauncherSwapRecovery::Undone, false},  // the program renamed to ".old"
        {3, LauncherSwapRecovery::Finished, true}, // the update in its place
        {4, LauncherSwapRecovery::Finished, true}, // started, waiting for its word
        {5, LauncherSwapRecovery::Nothing, true},  // record removed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        renew(StandIn::Reports);
        LauncherSwapOptions o = options();
        o.stepHook = [&c](int step) { return step != c.step; };
        EXPECT_THROW(SwapLauncher(dir->path(), o), LauncherSwapStopped);
        // What a player finds: a launcher under its name, or (between the
        // two renames) the old one beside it.
        if (c.step == 2) {
            EXPECT_EQ(ReadFile(files->old), oldProgram);
        } else {
            ASSERT_TRUE(QFileInfo(files->program).isFile());
            const QByteArray found = ReadFile(files->program);
            EXPECT_TRUE(found == oldProgram || found == newProgram);
        }
        // A launcher started by the update leaves it to the old one.
        const QStringList before = entries();
        EXPECT_EQ(RecoverLauncherSwap(dir->path(), true), LauncherSwapRecovery::Nothing);
        EXPECT_EQ(entries(), before);

        EXPECT_EQ(RecoverLauncherSwap(dir->path(), false), c.recovery);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
        EXPECT_EQ(ReadFile(files->program), c.newStays ? newProgram : oldProgram);
    }
}

// --- A real kill ----------------------------------------------------------

// The helper, copied into the program folder as veyra-launcher.exe, swaps
// itself (a running program renamed) for the stand-in staged beside it and
// stops for good after a given step, where the test kills it; the next
// start puts the folder right.
TEST_F(LauncherSwapTest, KilledAfterAnyStep)
{
    const QByteArray helperProgram = ReadFile(QStringLiteral(VYO_LAUNCHER_SWAP_HELPER));
    ASSERT_FALSE(helperProgram.isEmpty());
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        renew(StandIn::Reports);
        WriteStandIn(files->program, helperProgram);
        QProcess helper;
        helper.start(files->program, {QString::number(step)});
        ASSERT_TRUE(helper.waitForStarted(10000));
        QByteArray output;
        const QByteArray line = "step " + QByteArray::number(step) + '\n';
        const QDeadlineTimer deadline(30000);
        while (!output.contains(line) && !deadline.hasExpired() && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(100);
            // Windows writes text output with "\r\n" line ends.
            output += helper.readAllStandardOutput().replace("\r\n", "\n");
        }
        ASSERT_TRUE(output.contains(line)) << output.toStdString() << helper.readAllStandardError().toStdString();
        helper.kill();
        ASSERT_TRUE(helper.waitForFinished(10000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        if (step == 4) {
            // The new program was started and runs on without the old one:
            // the next start comes after it has shown its window.
            EXPECT_TRUE(WaitUntil([this] { return QFileInfo::exists(files->startedMark); }));
        }

        const LauncherSwapRecovery recovery = RecoverLauncherSwap(dir->path(), false);
        EXPECT_EQ(recovery, step <= 2   ? LauncherSwapRecovery::Undone
                            : step <= 4 ? LauncherSwapRecovery::Finished
                                        : LauncherSwapRecovery::Nothing);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
        EXPECT_EQ(ReadFile(files->program), step <= 2 ? helperProgram : newProgram);
    }
}

} // namespace
} // namespace vyo::test
