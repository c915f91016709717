/*
 * Starts real but fake programs and checks what reached them. WriteFakeProgram creates a program
 * that records its path, folder, arguments and chosen variables under a given base path;
 * StartProcess launches it without waiting, and WaitForRun then waits for that record. Since
 * StartProcess reports failures by throwing Error, the failing cases go through startError and
 * compare messages. On Linux a fake "wine" on PATH shows when a Windows program is handed over
 * instead of being run directly.
 */
#include "platform/process/ProcessLauncher.h"
#include "platform/Error.h"
#include "support/FakeProgram.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vyo {
namespace {

using test::ScopedEnv;
using test::WaitForRun;
using test::WriteFakeProgram;

class ProcessLauncherTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return home.file(relative); }
    // For comparing with the folder a program reports, in which symbolic links are resolved. The
    // path must exist, since canonicalFilePath() returns an empty string otherwise.
    QString canonical(const QString &relative) const { return QFileInfo(path(relative)).canonicalFilePath(); }

    // The message of the error StartProcess raises; fails when it raises none.
    QString startError(const QString &exe, const QString &folder, const QStringList &args = {})
    {
        try {
            StartProcess(exe, folder, args);
        } catch (const Error &e) {
            return e.message();
        }
        // Records the failure without ending the test, so the remaining rows of a table are still
        // checked.
        ADD_FAILURE() << "no error for " << exe.toStdString();
        return {};
    }

    test::TempHome home;
};

TEST_F(ProcessLauncherTest, PassesTheArgumentVectorUntouchedAndRunsInTheWorkingFolder)
{
    const QString game = path(QStringLiteral("Rome Total War"));
    QDir().mkpath(game);
    WriteFakeProgram(game + QStringLiteral("/RomeTW.exe"), path(QStringLiteral("run")));
    // Nothing here may pass through a shell: spaces, quotes, $, ;, globs,
    // an empty argument and a line break must arrive exactly as given.
    const QStringList args{QStringLiteral("-mod:veyra"),
                           QStringLiteral("two words"),
                           QStringLiteral("\"quoted\" 'single'"),
                           QStringLiteral("$HOME;echo x|*"),
                           QString(),
                           QStringLiteral("line\nbreak"),
                           QStringLiteral("Ünïcode")};

    StartProcess(game + QStringLiteral("/RomeTW.exe"), game, args);

    const auto run = WaitForRun(path(QStringLiteral("run")));
    // Without a record there is nothing to dereference, so the test has to stop here.
    ASSERT_TRUE(run);
    // The program is recorded by the path it was given, while the working folder is compared in
    // its canonical form.
    EXPECT_EQ(run->program, game + QStringLiteral("/RomeTW.exe"));
    EXPECT_EQ(run->folder, canonical(QStringLiteral("Rome Total War")));
    EXPECT_EQ(run->arguments, args);
}

TEST_F(ProcessLauncherTest, ReturnsWithoutWaitingForTheProgram)
{
    // The program finishes only after the test has seen StartProcess return.
    // Were the start to wait, the program would give up after its bound and
    // record that instead of the arguments.
    const QString gate = path(QStringLiteral("gate"));
    test::WriteFakeProgramWaitingFor(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("run")), gate);

    StartProcess(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("game")), {QStringLiteral("-mod:veyra")});
    // The gate is opened only here, after StartProcess has returned, which is what lets the
    // program finish in time.
    test::WriteFile(gate, "open");

    const auto run = WaitForRun(path(QStringLiteral("run")));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, QStringList{QStringLiteral("-mod:veyra")});
}

TEST_F(ProcessLauncherTest, HandsNoOpenFileToTheProgram)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: it looks for an inherited descriptor under /proc; CreateProcessW is called without "
                    "inheritable handles";
#else
    const int fd = ::open(QFile::encodeName(path(QStringLiteral("held"))).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // The number is fixed because the script below looks for /proc/$$/fd/57 by name; the two must
    // be changed together.
    const int inheritable = 57; // dup2 clears close-on-exec
    ASSERT_EQ(::dup2(fd, inheritable), inheritable);
    // The script replaces its own arguments with one word, so the answer comes back through the
    // recorded arguments.
    WriteFakeProgram(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("run")),
                     "if [ -e /proc/$$/fd/57 ]; then set -- inherited; else set -- clean; fi");

    StartProcess(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("game")), {});
    // The descriptor has to stay open until the program has looked for it. It is closed before the
    // assertion, which could otherwise leave the test early with both still open.
    const auto run = WaitForRun(path(QStringLiteral("run")));
    ::close(inheritable);
    ::close(fd);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, QStringList{QStringLiteral("clean")});
#endif
}

TEST_F(ProcessLauncherTest, StartsAWindowsProgramWithoutExecutePermissionThroughWine)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows starts its programs itself, there is no wine to hand them to";
#else
    const QString bin = path(QStringLiteral("bin"));
    WriteFakeProgram(bin + QStringLiteral("/wine"), path(QStringLiteral("wine-run")));
    const QString game = path(QStringLiteral("Rome Total War"));
    // It has its own record, "run", so that a direct start would be told apart from one through
    // wine.
    WriteFakeProgram(game + QStringLiteral("/REX.exe"), path(QStringLiteral("run")), {}, /*executable=*/false);
    // The fake wine's folder comes first, so it is found ahead of one installed on the system.
    ScopedEnv pathEnv("PATH", bin.toUtf8() + ":/usr/bin:/bin");

    StartProcess(game + QStringLiteral("/REX.exe"), game, {QStringLiteral("-mod:veyra"), QStringLiteral("-ne")});

    const auto run = WaitForRun(path(QStringLiteral("wine-run")));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, bin + QStringLiteral("/wine"));
    EXPECT_EQ(run->folder, canonical(QStringLiteral("Rome Total War")));
    // Wine gets the program's path as its first argument and the program's own arguments after it,
    // in the same order.
    EXPECT_EQ(run->arguments,
              (QStringList{game + QStringLiteral("/REX.exe"), QStringLiteral("-mod:veyra"), QStringLiteral("-ne")}));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("run.done"))));
#endif
}

TEST_F(ProcessLauncherTest, StartsAWindowsProgramTheSystemCannotRunThroughWine)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows starts its programs itself, there is no wine to hand them to";
#else
    // Execute permission, but neither a script nor a native program: the
    // system refuses the format, and wine gets it.
    const QString bin = path(QStringLiteral("bin"));
    // The only wine on the PATH set below, so its record proves which way the program was started.
    WriteFakeProgram(bin + QStringLiteral("/wine"), path(QStringLiteral("wine-run")));
    // The extension is in capitals here, and the file must still count as a Windows program.
    const QString exe = path(QStringLiteral("game/RomeTW.EXE"));
    // The length is given because the data contains zero bytes; without it the array would end at
    // the first one, after three bytes.
    test::WriteFile(exe, QByteArray("MZ\x90\0\x03\0\0\0", 8));
    // With execute permission set, the start gets as far as the system's look at the format,
    // unlike in the test before, where the permission is missing.
    ASSERT_TRUE(QFile::setPermissions(exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ScopedEnv pathEnv("PATH", bin.toUtf8());

    StartProcess(exe, path(QStringLiteral("game")), {QStringLiteral("-mod:veyra")});

    const auto run = WaitForRun(path(QStringLiteral("wine-run")));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, (QStringList{exe, QStringLiteral("-mod:veyra")}));
#endif
}

TEST_F(ProcessLauncherTest, TheProgramAndWineGetTheEnvironmentChangesOnTopOfTheLaunchers)
{
#ifdef Q_OS_WIN
    // Wine hands every program it starts its own WINEDLLOVERRIDES, whatever
    // the environment block says; another name shows the block the same.
    const QString replacedName = QStringLiteral("VYO_REPLACED");
    const char *const replacedVariable = "VYO_REPLACED";
#else
    const QString replacedName = QStringLiteral("WINEDLLOVERRIDES");
    const char *const replacedVariable = "WINEDLLOVERRIDES";
#endif
    const QString bin = path(QStringLiteral("bin"));
    // Names the fake programs have to record. One is set and gets replaced, one is set and left
    // alone, and one exists only through the changes.
    const QStringList variables{replacedName, QStringLiteral("VYO_KEPT"), QStringLiteral("VYO_ADDED")};
    WriteFakeProgram(bin + QStringLiteral("/wine"), path(QStringLiteral("wine-run")), {}, true, variables);
    WriteFakeProgram(path(QStringLiteral("game/RomeTW.exe")), path(QStringLiteral("direct-run")), {}, true, variables);
    WriteFakeProgram(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("run")), {}, /*executable=*/false);
    ScopedEnv pathEnv("PATH", bin.toUtf8());
    ScopedEnv kept("VYO_KEPT", "kept as it is");
    // The launcher's own value. The changed starts must show "d3d9=n,b" in its place, and the last
    // start must show this one again.
    ScopedEnv replaced(replacedVariable, "d3d11=b");
    const EnvironmentChanges changes{{replacedName, QStringLiteral("d3d9=n,b")},
                                     {QStringLiteral("VYO_ADDED"), QStringLiteral("a value; with $pace")}};
    // A variable that is not set is recorded as std::nullopt, which keeps it apart from one that
    // is set but empty.
    const std::map<QString, std::optional<QString>> expected{
        {replacedName, QStringLiteral("d3d9=n,b")},
        {QStringLiteral("VYO_KEPT"), QStringLiteral("kept as it is")},
        {QStringLiteral("VYO_ADDED"), QStringLiteral("a value; with $pace")}};

    // The two starts take the two routes on Linux: RomeTW.exe can be executed and runs directly,
    // REX.exe cannot and goes through wine. Both must apply the same changes.
    StartProcess(path(QStringLiteral("game/RomeTW.exe")), path(QStringLiteral("game")), {}, changes);
    StartProcess(path(QStringLiteral("game/REX.exe")), path(QStringLiteral("game")), {}, changes);

#ifdef Q_OS_WIN
    // Windows starts every program itself: no wine.
    const std::vector<const char *> records{"direct-run"};
#else
    const std::vector<const char *> records{"direct-run", "wine-run"};
#endif
    for (const char *record : records) {
        SCOPED_TRACE(record);
        const auto run = WaitForRun(path(QString::fromUtf8(record)));
        ASSERT_TRUE(run);
        EXPECT_EQ(run->environment, expected);
    }
    // Without changes the program sees the launcher's environment.
    QFile::remove(path(QStringLiteral("direct-run.done")));
    // The earlier record was removed first, or WaitForRun could return that one instead of this
    // start's.
    StartProcess(path(QStringLiteral("game/RomeTW.exe")), path(QStringLiteral("game")), {});
    const auto run = WaitForRun(path(QStringLiteral("direct-run")));
    ASSERT_TRUE(run);
    EXPECT_EQ(run->environment.at(replacedName), QStringLiteral("d3d11=b"));
    // The changes applied to the started programs only: after two starts with them, the launcher
    // itself still has no such variable to pass on.
    EXPECT_EQ(run->environment.at(QStringLiteral("VYO_ADDED")), std::nullopt);
}

TEST_F(ProcessLauncherTest, ErrorsNameTheFileAndTheReason)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux texts (errno); the Windows texts are checked by ErrorsNameTheFileAndTheWindowsReason";
#else
    const QString game = path(QStringLiteral("game"));
    // The folder exists but holds no wine, so the search of PATH runs and finds nothing.
    const QString emptyBin = path(QStringLiteral("empty-bin"));
    QDir().mkpath(emptyBin);
    // Three files for three outcomes: a Windows program that needs wine, a script that must not be
    // given to it, and a program that could run if its working folder existed.
    WriteFakeProgram(game + QStringLiteral("/REX.exe"), path(QStringLiteral("run")), {}, /*executable=*/false);
    WriteFakeProgram(game + QStringLiteral("/setup.sh"), path(QStringLiteral("run")), {}, /*executable=*/false);
    WriteFakeProgram(game + QStringLiteral("/RomeTW.exe"), path(QStringLiteral("run")));
    // A wine that would succeed, to show it is not used where it must not be.
    WriteFakeProgram(path(QStringLiteral("bin/wine")), path(QStringLiteral("wine-run")));
    const QByteArray withWine = path(QStringLiteral("bin")).toUtf8();

    struct Case
    {
        const char *name;
        QString exe;
        QString folder;
        QByteArray pathVariable;
        QString expected;
    };
    // Wine is on PATH in every row but the third, so the errors are not merely due to its absence.
    // A missing .exe is reported as missing, and setup.sh keeps the system's "Permission denied"
    // because it is not a Windows program.
    const Case cases[] = {
        {"missing program", game + QStringLiteral("/RomeTW-BI.exe"), game, withWine,
         QStringLiteral("Could not start \"%1/RomeTW-BI.exe\": No such file or directory.").arg(game)},
        {"not executable and not a Windows program", game + QStringLiteral("/setup.sh"), game, withWine,
         QStringLiteral("Could not start \"%1/setup.sh\": Permission denied.").arg(game)},
        {"no execute permission and no wine", game + QStringLiteral("/REX.exe"), game, emptyBin.toUtf8(),
         QStringLiteral("Could not start \"%1/REX.exe\": it has no execute permission, and no \"wine\" was found on "
                        "PATH to run it.")
             .arg(game)},
        {"missing working folder", game + QStringLiteral("/RomeTW.exe"), game + QStringLiteral("/gone"), withWine,
         QStringLiteral("Could not start \"%1/RomeTW.exe\": the working folder \"%1/gone\" cannot be entered: No such "
                        "file or directory.")
             .arg(game)},
        {"no program named", QString(), game, withWine,
         QStringLiteral("Could not start a program: no program file was named.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, because the search for wine depends on it.
        ScopedEnv pathEnv("PATH", c.pathVariable);
        EXPECT_EQ(startError(c.exe, c.folder, {QStringLiteral("-mod:veyra")}), c.expected);
    }
    // The wine that was available in four of the five rows must not have run in any of them.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("wine-run.done"))));
#endif
}

TEST_F(ProcessLauncherTest, ReportsAWineThatCannotStart)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows starts its programs itself, there is no wine to hand them to";
#else
    const QString bin = path(QStringLiteral("bin"));
    // A "wine" on PATH that the system cannot run (executable, unknown format).
    test::WriteFile(bin + QStringLiteral("/wine"), "not a program");
    // The permission makes the system accept the file as a candidate, so the failure is about its
    // format and not about access.
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/wine"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString exe = path(QStringLiteral("game/REX.exe"));
    WriteFakeProgram(exe, path(QStringLiteral("run")), {}, /*executable=*/false);
    ScopedEnv pathEnv("PATH", bin.toUtf8());

    // The message names both the program and the wine that failed. Passing both values in one
    // arg() call replaces them in a single pass, so a "%1" inside a path would not be filled in
    // again.
    EXPECT_EQ(startError(exe, path(QStringLiteral("game"))),
              QStringLiteral("Could not start \"%1\" through \"%2/wine\": Exec format error.").arg(exe, bin));
#endif
}

#ifdef Q_OS_WIN
TEST_F(ProcessLauncherTest, ErrorsNameTheFileAndTheWindowsReason)
{
    // Windows' texts, read with FormatMessageW: "%1 is not a valid Win32
    // application." has an insert, which once made the text "Unknown error".
    const QString game = path(QStringLiteral("game"));
    // Has the name of a program but not the format, so Windows finds the file and then refuses it.
    test::WriteFile(game + QStringLiteral("/RomeTW.exe"), "this is text, not a program");
    struct Case
    {
        const char *name;
        QString exe;
        QString folder;
    };
    const Case cases[] = {
        {"missing program", game + QStringLiteral("/RomeTW-BI.exe"), game},
        {"not a program", game + QStringLiteral("/RomeTW.exe"), game},
        {"missing working folder", game + QStringLiteral("/RomeTW.exe"), game + QStringLiteral("/gone")},
    };
    // Kept in the order of the cases, so that the first two can be compared after the loop. A
    // failed assertion leaves the test before that, so both entries exist by then.
    QStringList reasons;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = startError(c.exe, c.folder, {QStringLiteral("-mod:veyra")});
        // Only this part of the message is the launcher's own. The reason comes from Windows and
        // may be in another language, so it is checked by its properties and not word for word.
        const QString prefix = QStringLiteral("Could not start \"%1\": ").arg(c.exe);
        // The reason is cut out by the prefix's length, which makes sense only if the message
        // really starts with it.
        ASSERT_TRUE(message.startsWith(prefix)) << message.toStdString();
        const QString reason = message.mid(prefix.size());
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_FALSE(reason.contains(QStringLiteral("Unknown error"), Qt::CaseInsensitive)) << reason.toStdString();
        EXPECT_FALSE(reason.contains(QStringLiteral("%1"))) << reason.toStdString();
        // FormatMessageW usually ends its texts with a line break, which must be removed before
        // the text goes into the message.
        EXPECT_FALSE(reason.endsWith(u'\n') || reason.endsWith(u'\r')) << reason.toStdString();
        reasons.append(reason);
    }
    // A missing file and a file that is no program are told apart.
    EXPECT_NE(reasons[0], reasons[1]);
    EXPECT_EQ(startError(QString(), game), QStringLiteral("Could not start a program: no program file was named."));
}
#endif

} // namespace
} // namespace vyo
