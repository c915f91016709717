// The real launcher program, started as a player would: its command-line
// options without a display, a second start while one runs, and a program
// folder that cannot be written.
#include "platform/program/ProgramVersion.h"
#include "platform/program/Version.h"
#include "support/HostTool.h"
#include "support/Processes.h"
#include "support/TempHome.h"
#include "update/LauncherSwap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <functional>

namespace vyo {
namespace {

using test::CountContaining;
using test::EndProcess;
using test::LogLines;
using test::TextOutput;

const QString Launcher = QStringLiteral(VYO_LAUNCHER);
const QString LogPathInHome = QStringLiteral("/Veyra Online Team/Veyra Online Launcher/launcher.log");

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 90000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The launcher's environment: a temporary home and nothing from the
// caller's desktop.
QProcessEnvironment LauncherEnvironment(const test::TempHome &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    // No network: the connectivity probe, and the release listings asked
    // for beside it, meet a closed loopback port.
    env.insert(QStringLiteral("VYO_PROBE_URL"), QStringLiteral("https://127.0.0.1:9/"));
    env.insert(QStringLiteral("VYO_API_BASE"), QStringLiteral("https://127.0.0.1:9"));
    return env;
}

struct Finished
{
    int exitCode = -1;
    QString out;
    QString err;
};

Finished RunToEnd(const QStringList &arguments, const QProcessEnvironment &env, const QString &program = Launcher)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(u' ').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), TextOutput(process.readAllStandardOutput()),
            TextOutput(process.readAllStandardError())};
}

struct OptionCase
{
    QStringList arguments;
    int exitCode;
    QString out;
    QString err;
};

// What an update is checked against before it runs: the built program
// says its own version, read from its bytes (on Windows its version
// resource, elsewhere its record, which the linker must keep).
TEST(LauncherProcess, TheBuiltProgramSaysItsVersionInItsBytes)
{
    EXPECT_EQ(ReadProgramVersion(Launcher), FileVersion());
}

TEST(LauncherProcess, OptionsAreAnsweredWithoutADisplay)
{
    test::TempHome home;
    const QString help = QStringLiteral("Usage: veyra-launcher [option]\n"
                                        "Starts the Veyra Online Launcher; with an option, answers it and exits.\n"
                                        "\n"
                                        "Options:\n"
                                        "  -h, --help   Show this help.\n"
                                        "  --version    Show the launcher's version.\n"
                                        "  --log        Show where the launcher writes its log.\n");
    const QString tryHelp = QStringLiteral("Try \"veyra-launcher --help\" for the options.\n");
    const OptionCase cases[] = {
        {{QStringLiteral("--help")}, 0, help, {}},
        {{QStringLiteral("-h")}, 0, help, {}},
        {{QStringLiteral("--version")}, 0, QStringLiteral("Veyra Online Launcher ") + FileVersion() + u'\n', {}},
        {{QStringLiteral("--log")}, 0, QDir::toNativeSeparators(home.logFile()) + u'\n', {}},
        {{QStringLiteral("--log"), QStringLiteral("--version")},
         0,
         QDir::toNativeSeparators(home.logFile()) + u'\n',
         {}},
        {{QStringLiteral("--bogus")}, 2, {}, QStringLiteral("veyra-launcher: Unknown option \"--bogus\".\n") + tryHelp},
        {{QStringLiteral("--version"), QStringLiteral("-x")},
         2,
         {},
         QStringLiteral("veyra-launcher: Unknown option \"-x\".\n") + tryHelp},
        {{QStringLiteral("game.exe")},
         2,
         {},
         QStringLiteral("veyra-launcher: Unexpected argument \"game.exe\"; the launcher takes no file or folder.\n") +
             tryHelp},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Finished result = RunToEnd(c.arguments, LauncherEnvironment(home));
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // Answering an option starts no log.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(home.logFile()).absolutePath()));

#ifndef Q_OS_WIN
    // --log follows the environment: ~/.local/state without XDG_STATE_HOME.
    QProcessEnvironment env = LauncherEnvironment(home);
    env.remove(QStringLiteral("XDG_STATE_HOME"));
    EXPECT_EQ(RunToEnd({QStringLiteral("--log")}, env).out,
              home.path() + QStringLiteral("/.local/state") + LogPathInHome + u'\n');
#endif
}

// A launcher process on Qt's offscreen platform, stopped (killed) at the end.
class RunningLauncher
{
public:
    RunningLauncher(const QString &program, const QStringList &arguments, QProcessEnvironment env)
    {
#ifndef Q_OS_WIN
        // The Windows program carries only Qt's windows platform (the test
        // runs on Windows' desktop, or under Wine on its X server); asked for
        // another one it would stop at Qt's error box before its first line.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
        process_.setProcessEnvironment(env);
        process_.start(program, arguments);
        EXPECT_TRUE(process_.waitForStarted(10000));
    }
    ~RunningLauncher()
    {
        kill();
    }

    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    QString standardError()
    {
        process_.waitForReadyRead(10);
        err_ += process_.readAllStandardError();
        return TextOutput(err_);
    }
    bool running() const
    {
        return process_.state() == QProcess::Running;
    }

private:
    QProcess process_;
    QByteArray err_;
};

// Where the first start stops on the offscreen platform: the question about
// the missing game folder (the temporary home has no Steam library), a
// modal box that keeps the process running.
const QString GameFolderQuestion = QStringLiteral("INFO  Question: Steam installation of Rome: Total War not found.");

class LauncherInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programs.isValid());
        // A copy of the program, so that its runtime files stay out of the
        // build folder.
#ifdef Q_OS_WIN
        program = programs.filePath(QStringLiteral("veyra-launcher.exe"));
#else
        program = programs.filePath(QStringLiteral("veyra-launcher"));
#endif
        ASSERT_TRUE(QFile::copy(Launcher, program));
    }

    QString logFile() const
    {
        return home.logFile();
    }

    test::TempHome home;
    QTemporaryDir programs;
    QString program;
};

TEST_F(LauncherInstanceTest, ASecondStartIsRefusedWhileTheFirstRunsAndAfterACrashTheNextOneRuns)
{
    RunningLauncher first(program, {}, LauncherEnvironment(home));
    ASSERT_TRUE(WaitUntil([&] { return CountContaining(LogLines(logFile()), GameFolderQuestion) == 1; }))
        << LogLines(logFile()).join(u'\n').toStdString();

    // The first start's log: version and system first, then where the runtime
    // files went, then what the player was asked.
    const QStringList lines = LogLines(logFile());
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(
        lines[0].contains(QStringLiteral(" INFO  Veyra Online Launcher ") + FileVersion() + QStringLiteral(" on ")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(", Qt 6."))) << lines[0].toStdString();
    QStringList slashed = lines;
    slashed.replaceInStrings(QStringLiteral("\\"), QStringLiteral("/"));
    EXPECT_EQ(CountContaining(slashed, QStringLiteral(" INFO  Runtime files in ") + programs.path() + u'/'), 1);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Would you like to browse for the Rome: Total War directory?")));

    RunningLauncher second(program, {}, LauncherEnvironment(home));
    EXPECT_TRUE(WaitUntil([&] {
        return second.standardError().contains(QStringLiteral("The launcher is already running.\n"));
    })) << second.standardError().toStdString();
    EXPECT_TRUE(WaitUntil([&] {
        return CountContaining(LogLines(logFile()),
                               QStringLiteral("INFO  Message box: The launcher is already running.")) == 1;
    }));
    // The first launcher was told and brought its open box to the front.
    EXPECT_TRUE(WaitUntil([&] {
        return CountContaining(LogLines(logFile()),
                               QStringLiteral("INFO  Brought to the front for a later start: Veyra Online Launcher")) ==
               1;
    })) << LogLines(logFile()).join(u'\n').toStdString();
    EXPECT_EQ(CountContaining(LogLines(logFile()), QStringLiteral("Asked the running launcher to come to the front")),
              1);
    // The second start went no further: one set of runtime files, one question.
    EXPECT_EQ(CountContaining(LogLines(logFile()), QStringLiteral("Runtime files in")), 1);
    EXPECT_EQ(CountContaining(LogLines(logFile()), GameFolderQuestion), 1);
    second.kill();

    // A launcher that died without unlocking does not lock the player out.
    first.kill();
    RunningLauncher third(program, {}, LauncherEnvironment(home));
    EXPECT_TRUE(WaitUntil([&] { return CountContaining(LogLines(logFile()), GameFolderQuestion) == 2; }))
        << LogLines(logFile()).join(u'\n').toStdString();
    EXPECT_TRUE(third.running());
}

// A launcher started by an update runs beside the one it replaces: it is let
// in, tells the old one when its first box shows, and takes the
// single-instance lock once the old one has ended.
TEST_F(LauncherInstanceTest, ALauncherStartedByAnUpdateIsLetInAndTakesOverTheLock)
{
    RunningLauncher old(program, {}, LauncherEnvironment(home));
    ASSERT_TRUE(WaitUntil([&] { return CountContaining(LogLines(logFile()), GameFolderQuestion) == 1; }))
        << LogLines(logFile()).join(u'\n').toStdString();

    const QString mark = programs.filePath(QStringLiteral("veyra-launcher.exe.started"));
    QProcessEnvironment updated = LauncherEnvironment(home);
    updated.insert(QString::fromLatin1(StartedMarkVariable), mark);
    RunningLauncher next(program, {}, updated);
    // Its first box is up: it said so, and was not turned away.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(mark); })) << LogLines(logFile()).join(u'\n').toStdString();
    EXPECT_TRUE(WaitUntil([&] { return CountContaining(LogLines(logFile()), GameFolderQuestion) == 2; }));
    EXPECT_EQ(CountContaining(LogLines(logFile()), QStringLiteral("already running")), 0);
    EXPECT_TRUE(next.running());

    // The old one ends; the new one holds the lock, and turns a third away.
    old.kill();
    ASSERT_TRUE(WaitUntil([&] {
        return CountContaining(LogLines(logFile()), QStringLiteral("The launcher before the update has ended")) == 1;
    })) << LogLines(logFile()).join(u'\n').toStdString();
    RunningLauncher third(program, {}, LauncherEnvironment(home));
    EXPECT_TRUE(WaitUntil([&] {
        return third.standardError().contains(QStringLiteral("The launcher is already running.\n"));
    })) << third.standardError().toStdString();
    EXPECT_TRUE(next.running());
}

// The real program, swapped in by an update, is started by the swap, says
// when its first box shows, takes the lock and the program's name once the
// launcher before it is gone, and then runs as the launcher.
TEST_F(LauncherInstanceTest, TheRealProgramSwappedInReportsItsFirstBox)
{
    const LauncherSwapFiles files(programs.path());
    test::WriteFile(files.program, "the launcher before the update");
    ASSERT_TRUE(QFile::copy(Launcher, files.staged));

    LauncherSwapOptions options;
    options.fromVersion = QStringLiteral("0.9.0");
    options.toVersion = FileVersion();
    // No network, as for every process here; the home is this test's.
    options.environment = {{QStringLiteral("VYO_PROBE_URL"), QStringLiteral("https://127.0.0.1:9/")},
                           {QStringLiteral("VYO_API_BASE"), QStringLiteral("https://127.0.0.1:9")}};
    // The test runs on the offscreen platform; the Windows program carries
    // only the windows one.
#ifdef Q_OS_WIN
    options.environment.emplace_back(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
#else
    options.environment.emplace_back(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
    ASSERT_TRUE(SwapLauncher(programs.path(), options)) << LogLines(logFile()).join(u'\n').toStdString();

    // It holds the lock (nobody else did), takes the program's name and
    // waits at its first question.
    ASSERT_TRUE(WaitUntil([&] {
        return CountContaining(LogLines(logFile()), QStringLiteral("The update is in place")) == 1;
    })) << LogLines(logFile()).join(u'\n').toStdString();
    EXPECT_EQ(CountContaining(LogLines(logFile()), QStringLiteral("The launcher before the update has ended")), 1);
    EXPECT_EQ(CountContaining(LogLines(logFile()), GameFolderQuestion), 1);
    EXPECT_EQ(test::ReadFile(files.program), test::ReadFile(Launcher));
    for (const QString &gone : {files.staged, files.record})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    // Its process id is in the lock file it holds.
    const QString lockFile =
#ifdef Q_OS_WIN
        home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/launcher.lock");
#else
        QFileInfo(logFile()).absolutePath() + QStringLiteral("/launcher.lock");
#endif
    const qint64 pid = test::ReadFile(lockFile).split('\n').first().trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    EndProcess(pid);

    const Finished version = RunToEnd({QStringLiteral("--version")}, LauncherEnvironment(home), files.program);
    EXPECT_TRUE(version.out.contains(FileVersion())) << version.out.toStdString();
#ifdef Q_OS_WIN
    // Its next start removes the mark the update left.
    RunningLauncher next(files.program, {}, LauncherEnvironment(home));
    EXPECT_TRUE(WaitUntil([&] { return CountContaining(LogLines(logFile()), GameFolderQuestion) == 2; }));
    EXPECT_FALSE(QFileInfo::exists(files.startedMark));
#endif
}

// A launcher installed where the player cannot write (such as /usr/bin)
// writes its runtime files to the player's private folder and starts the same.
TEST_F(LauncherInstanceTest, AnUnwritableProgramFolderKeepsTheRuntimeFilesInThePlayersFolder)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: it runs the launcher as another user (setpriv); on Windows the per-user "
                    "folder is chosen by the same code and tested in embedded_files_tests";
#else
    const QString bin = programs.path();
    QStringList arguments;
    QString command = program;
    if (::geteuid() == 0) {
        // Root writes anywhere; the launcher runs as "nobody" instead, with a
        // home of its own and the program folder still owned by root.
        QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther);
        QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ExeOther);
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home.path()});
        ASSERT_TRUE(chown.waitForFinished(30000) && chown.exitCode() == 0);
        command = QStringLiteral("setpriv");
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--"), program};
    } else {
        QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QStringList before = QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    RunningLauncher launcher(command, arguments, LauncherEnvironment(home));
    ASSERT_TRUE(WaitUntil([&] { return CountContaining(LogLines(logFile()), GameFolderQuestion) == 1; }))
        << launcher.standardError().toStdString() << LogLines(logFile()).join(u'\n').toStdString();

    const QString privateDir = home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime/"));
    EXPECT_EQ(CountContaining(LogLines(logFile()), QStringLiteral(" INFO  Runtime files in ") + privateDir), 1);
    EXPECT_TRUE(QFileInfo(privateDir + QStringLiteral("JosefinSans.ttf")).size() > 10000);
    EXPECT_TRUE(QFileInfo(privateDir + QStringLiteral("7z.so")).size() > 100000);
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    launcher.kill();
    QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
}

} // namespace
} // namespace vyo
