// The launcher's swap of its own program file: started, watched, rolled back;
// stopped dead after each step and put right by the next start; killed for
// real after each step.
#include "LauncherSwapPrograms.h"
#include "platform/PathJoin.h"

#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/Processes.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"
#include "update/LauncherSwap.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace vyo::test {
namespace {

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

    // The process id of the started stand-in, once it has written it.
    qint64 standInPid() const
    {
        const QString file = argumentsFile + QStringLiteral(".pid");
        EXPECT_TRUE(WaitUntil([&file] { return !ReadFile(file).trimmed().isEmpty(); })) << "no stand-in started";
        return ReadFile(file).trimmed().toLongLong();
    }

    // Waits until the started stand-in has ended: a next start that comes
    // while it runs finds its file held on Windows.
    void waitUntilTheStandInHasEnded() const
    {
        const qint64 pid = standInPid();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitUntil([pid] { return !ProcessAlive(pid); }, 30000));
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

TEST_F(LauncherSwapTest, TheNewProgramStartsWithTheSameArgumentsAndTakesTheNameOnceTheOldOneHasEnded)
{
    ASSERT_TRUE(SwapLauncher(dir->path(), options()));
    EXPECT_EQ(ReadFile(argumentsFile), "--first\ntwo words\n");
    // Started from where it was unpacked; the old program keeps its name
    // while it runs.
    EXPECT_EQ(ReadFile(files->program), oldProgram);
    EXPECT_EQ(ReadFile(files->staged), newProgram);
    EXPECT_TRUE(QFileInfo::exists(files->record));
    EXPECT_TRUE(QFileInfo::exists(files->startedMark));

    // The new program, once the old one has ended.
    ASSERT_TRUE(FinishLauncherSwap(dir->path()));
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("veyra-launcher.exe"), QStringLiteral("veyra-launcher.exe.started")}));
    EXPECT_EQ(ReadFile(files->program), newProgram);
    EXPECT_FALSE(FinishLauncherSwap(dir->path())) << "nothing is left to finish";
    // The next start removes the mark.
    EXPECT_EQ(RecoverLauncherSwap(dir->path(), false), LauncherSwapRecovery::Nothing);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
}

// A renamed copy of the launcher updates in place: the name it runs under
// gets the new program, and no "veyra-launcher.exe" appears beside it. A
// record of an earlier version, or one naming what is no file of the
// folder, replaces "veyra-launcher.exe".
TEST_F(LauncherSwapTest, ARenamedProgramIsReplacedUnderItsOwnName)
{
    // As the swap spells a path in the folder (JoinPath).
    const QString renamed = JoinPath(dir->path(), QStringLiteral("Veyra.exe"));
    ASSERT_TRUE(QFile::rename(files->program, renamed));
    LauncherSwapOptions renamedOptions = options();
    renamedOptions.programName = QStringLiteral("Veyra.exe");
    ASSERT_TRUE(SwapLauncher(dir->path(), renamedOptions));
    EXPECT_EQ(SwapTargetProgram(dir->path()), renamed);
    QString took;
    ASSERT_TRUE(FinishLauncherSwap(dir->path(), &took));
    EXPECT_EQ(took, renamed);
    EXPECT_EQ(ReadFile(renamed), newProgram);
    EXPECT_EQ(RecoverLauncherSwap(dir->path(), false), LauncherSwapRecovery::Nothing);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Veyra.exe")});

    // The runtime files the old launcher left are named for the new one.
    WriteStandIn(files->staged, newProgram);
    LauncherSwapOptions withRuntime = options();
    withRuntime.runtimeFiles = {QStringLiteral("7z.dll"), QStringLiteral("JosefinSans.ttf")};
    ASSERT_TRUE(SwapLauncher(dir->path(), withRuntime));
    EXPECT_EQ(SwapRuntimeFiles(dir->path()), withRuntime.runtimeFiles);
    waitUntilTheStandInHasEnded();
    WriteFile(files->record, R"({"runtimeFiles": ["7z.dll", "../7z.dll", "C:\\7z.dll", 3, ""]})");
    EXPECT_EQ(SwapRuntimeFiles(dir->path()), QStringList{QStringLiteral("7z.dll")});
    ASSERT_TRUE(QFile::remove(files->record));
    EXPECT_EQ(SwapRuntimeFiles(dir->path()), QStringList());
    RecoverLauncherSwap(dir->path(), false);

    // What a record may name.
    for (const auto &[named, target] : std::vector<std::pair<QByteArray, QString>>{
             {R"({"from": "1.0.0", "to": "1.0.1"})", files->program},
             {R"({"program": "../outside.exe"})", files->program},
             {R"({"program": "C:\\Windows\\x.exe"})", files->program},
             {R"({"program": "veyra-launcher.new.exe"})", files->program},
             {R"({"program": "VYO Launcher.exe"})", JoinPath(dir->path(), QStringLiteral("VYO Launcher.exe"))}}) {
        WriteFile(files->record, named);
        EXPECT_EQ(SwapTargetProgram(dir->path()), target) << named.toStdString();
    }
    QFile::remove(files->record);
    EXPECT_EQ(SwapTargetProgram(dir->path()), std::nullopt);
    // A name that is no file of the folder is never written in a record.
    renamedOptions.programName = QStringLiteral("../Veyra.exe");
    WriteStandIn(files->staged, newProgram);
    EXPECT_FALSE(ErrorText([&] { SwapLauncher(dir->path(), renamedOptions); }).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(files->record));
}

// A program file marked read-only (Windows refuses to replace one) is
// replaced all the same.
TEST_F(LauncherSwapTest, AReadOnlyProgramFileIsReplaced)
{
    ASSERT_TRUE(SwapLauncher(dir->path(), options()));
    ASSERT_TRUE(QFile::setPermissions(files->program, QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(FinishLauncherSwap(dir->path()));
    EXPECT_EQ(ReadFile(files->program), newProgram);
    EXPECT_FALSE(QFileInfo::exists(files->staged));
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
            EXPECT_FALSE(ProcessAlive(pid.toLongLong())) << "the unreported program still runs";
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

// Stopped dead at each point, as a killed launcher would be: the program's
// name always holds a launcher, and the next start keeps the update once it
// has taken that name and removes it otherwise.
TEST_F(LauncherSwapTest, StoppedAtAnyPointTheNextStartFinishesOrUndoes)
{
    const struct
    {
        const char *what;
        int step; // the old launcher's step it stops after; 0: it finished
        StandIn update;
        LauncherSwapRecovery recovery;
        bool newStays;
    } cases[] = {
        {"record written", 1, StandIn::Reports, LauncherSwapRecovery::Undone, false},
        {"update started, it shows its window", 2, StandIn::Reports, LauncherSwapRecovery::Undone, false},
        {"update started, it ends without a window", 2, StandIn::EndsAtOnce, LauncherSwapRecovery::Undone, false},
        {"update started, it never shows a window", 2, StandIn::NeverReports, LauncherSwapRecovery::Undone, false},
        {"update reported, the old one ending", 3, StandIn::Reports, LauncherSwapRecovery::Undone, false},
        {"new program in its name, record not yet removed", 0, StandIn::Reports, LauncherSwapRecovery::Finished, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        renew(c.update);
        if (c.step > 0) {
            LauncherSwapOptions o = options();
            o.stepHook = [&c](int step) { return step != c.step; };
            EXPECT_THROW(SwapLauncher(dir->path(), o), LauncherSwapStopped);
            // The started program runs on without the old one: the next
            // start comes once it has ended, or while it runs on unreported.
            if (c.step >= 2) {
                if (c.update == StandIn::NeverReports)
                    ASSERT_GT(standInPid(), 0);
                else
                    waitUntilTheStandInHasEnded();
                EXPECT_EQ(QFileInfo::exists(files->startedMark), c.update == StandIn::Reports);
            }
        } else {
            ASSERT_TRUE(SwapLauncher(dir->path(), options()));
            // The replacement made, its record left.
            ASSERT_TRUE(QFile::remove(files->program));
            ASSERT_TRUE(QFile::rename(files->staged, files->program));
        }
        // What a player finds at every point: a launcher under its name.
        ASSERT_TRUE(QFileInfo(files->program).isFile());
        const QByteArray found = ReadFile(files->program);
        EXPECT_TRUE(found == oldProgram || found == newProgram);

        // A launcher started by the update leaves it to the old one.
        const QStringList before = entries();
        EXPECT_EQ(RecoverLauncherSwap(dir->path(), true), LauncherSwapRecovery::Nothing);
        EXPECT_EQ(entries(), before);

        EXPECT_EQ(RecoverLauncherSwap(dir->path(), false), c.recovery);
        if (c.update == StandIn::NeverReports) {
            // On Windows its file cannot go while it runs; the start after
            // it has ended removes it.
            EndProcess(standInPid());
            RecoverLauncherSwap(dir->path(), false);
        }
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
    for (int step = 1; step <= 3; ++step) {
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
        // The killed launcher's name still holds it.
        EXPECT_EQ(ReadFile(files->program), helperProgram);
        if (step >= 2) {
            // The new program was started and runs on without the old one:
            // the next start comes after it has shown its window and ended.
            waitUntilTheStandInHasEnded();
            EXPECT_TRUE(QFileInfo::exists(files->startedMark));
        }

        const LauncherSwapRecovery recovery = RecoverLauncherSwap(dir->path(), false);
        // The update had not taken the program's name: it goes.
        EXPECT_EQ(recovery, LauncherSwapRecovery::Undone);
        EXPECT_EQ(entries(), QStringList{QStringLiteral("veyra-launcher.exe")});
        EXPECT_EQ(ReadFile(files->program), helperProgram);
    }
}

} // namespace
} // namespace vyo::test
