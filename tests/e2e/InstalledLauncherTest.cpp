// The launcher as separate processes, the way players end it: the exit
// status after an error, a normal close and a second start, and (Linux) the
// program installed as its package installs it, which writes nothing into
// the folders the package put there, whoever runs it and however it ends.
#include "support/Processes.h"
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <optional>

namespace vyo {
namespace {

using test::CountContaining;
using test::LogLines;
using test::WaitUntil;

// The test build of the launcher: the real program, its first boxes
// answered from VYO_TEST_ANSWERS, its window closed when it shows with
// VYO_TEST_CLOSE_WINDOW (tests/support/TestLauncherMain.cpp).
const QString TestLauncher = QStringLiteral(VYO_TEST_LAUNCHER_1_0_0);

const QString GameFolderQuestion = QStringLiteral("INFO  Question: Steam installation of Rome: Total War not found.");
const QString OfflineNote = QStringLiteral("INFO  Message box: Note: No internet connection detected.");

// What a start of the launcher is given.
struct Start
{
    QString program;
    QString answers;          // VYO_TEST_ANSWERS; empty: none
    bool closeWindow = false; // VYO_TEST_CLOSE_WINDOW
    QStringList runAs;        // a command that runs the program as another user, before it
};

// A launcher process with a home of the test's, no network (the probe and
// the listings meet a closed port), on Qt's offscreen platform (Linux).
// Killed at the end if it still runs.
class LauncherProcess
{
public:
    LauncherProcess(const Start &start, const test::TempHome &home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "VYO_TEST_ANSWERS", "VYO_TEST_CLOSE_WINDOW"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
#ifndef Q_OS_WIN
        // The home's own: a launcher run as another user owns it too.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeDir());
#endif
        env.insert(QStringLiteral("VYO_PROBE_URL"), QStringLiteral("https://127.0.0.1:9/"));
        env.insert(QStringLiteral("VYO_API_BASE"), QStringLiteral("https://127.0.0.1:9"));
        if (!start.answers.isEmpty())
            env.insert(QStringLiteral("VYO_TEST_ANSWERS"), start.answers);
        if (start.closeWindow)
            env.insert(QStringLiteral("VYO_TEST_CLOSE_WINDOW"), QStringLiteral("1"));
#ifdef Q_OS_WIN
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
#else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(output_.filePath(QStringLiteral("stderr")));
        if (start.runAs.isEmpty())
            process_.start(start.program, {});
        else
            process_.start(start.runAs.first(), start.runAs.mid(1) + QStringList{start.program});
        EXPECT_TRUE(process_.waitForStarted(30000)) << process_.errorString().toStdString();
    }
    ~LauncherProcess()
    {
        kill();
    }
    LauncherProcess(const LauncherProcess &) = delete;
    LauncherProcess &operator=(const LauncherProcess &) = delete;

    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    void terminate()
    {
        process_.terminate();
        process_.waitForFinished(30000);
    }
    // The exit status once it has ended by itself; nothing when it still
    // runs after `timeoutMs` or ended on a signal.
    std::optional<int> exitCode(int timeoutMs = 60000)
    {
        if (!process_.waitForFinished(timeoutMs) || process_.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return process_.exitCode();
    }
    QString errorOutput() const
    {
        return test::TextOutput(test::ReadFile(output_.filePath(QStringLiteral("stderr"))));
    }

private:
    QTemporaryDir output_;
    QProcess process_;
};

// A game folder with everything installed, named in the settings: an
// offline start goes through to the window after the offline note.
void PrepareInstalledGame(const test::TempHome &home)
{
    const QString game = home.file(QStringLiteral("games/Rome Total War"));
    test::WriteFile(game + QStringLiteral("/RomeTW.exe"), "game");
    test::WriteFile(game + QStringLiteral("/REX.exe"), "#!/bin/sh\n");
    test::WriteFile(game + QStringLiteral("/d3d9.dll"), QByteArray("MZ\0\0dxvk v2.3.1\0", 17));
    ASSERT_TRUE(QDir().mkpath(game + QStringLiteral("/veyra")));
    test::WriteFile(home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/config.ini"),
                    "[Main]\nRTW Directory=" + game.toUtf8() + "\n");
}

QString LogText(const test::TempHome &home)
{
    return LogLines(home.logFile()).join(u'\n');
}

class LauncherExitStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programs.isValid());
        // A copy, so that its runtime files stay out of the build folder.
        program = programs.filePath(QFileInfo(TestLauncher).fileName());
        ASSERT_TRUE(QFile::copy(TestLauncher, program));
    }

    test::TempHome home;
    QTemporaryDir programs;
    QString program;
};

// 1 when the start-up ends on an error, after its box; 0 when the player
// closes the window. (--help, --version and --log: LauncherProcessTest.)
TEST_F(LauncherExitStatusTest, AnErrorEndsWithOneANormalCloseWithZero)
{
    const struct
    {
        const char *what;
        bool installedGame; // else no game folder anywhere
        bool removeRex;     // REX missing, and offline: it cannot be installed
        QString answers;
        bool closeWindow;
        int status;
        QString lastBox; // a log line the start must have written
    } cases[] = {
        {"no game folder: the question declined, then the error", false, false, QStringLiteral("no;ok"), false, 1,
         QStringLiteral("ERROR Error box: No valid Rome: Total War directory found.")},
        {"REX needed and offline: the error", true, true, QStringLiteral("ok"), false, 1,
         QStringLiteral("ERROR Error box: In order to download REX, an internet connection is required.")},
        {"everything installed, the window closed", true, false, QStringLiteral("ok"), true, 0, OfflineNote},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home.runtimeDir()));
        ASSERT_TRUE(QFile::setPermissions(home.runtimeDir(),
                                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        if (c.installedGame) {
            ASSERT_NO_FATAL_FAILURE(PrepareInstalledGame(home));
        }
        if (c.removeRex) {
            ASSERT_TRUE(QFile::remove(home.file(QStringLiteral("games/Rome Total War/REX.exe"))));
        }

        LauncherProcess launcher({program, c.answers, c.closeWindow, {}}, home);
        const std::optional<int> status = launcher.exitCode();
        ASSERT_TRUE(status) << "still running, or ended on a signal\n"
                            << launcher.errorOutput().toStdString() << LogText(home).toStdString();
        EXPECT_EQ(*status, c.status) << launcher.errorOutput().toStdString() << LogText(home).toStdString();
        EXPECT_EQ(CountContaining(LogLines(home.logFile()), c.lastBox), 1) << LogText(home).toStdString();
        EXPECT_EQ(CountContaining(LogLines(home.logFile()),
                                  QStringLiteral("INFO  Launcher closed, exit status %1").arg(c.status)),
                  1);
        // An orderly end: the runtime files beside the program are gone.
        EXPECT_EQ(QDir(programs.path()).entryList({QStringLiteral("JosefinSans.ttf"), QStringLiteral("7z.*")}),
                  QStringList());
    }
}

// A second start hands over to the running launcher (which comes to the
// front) and ends with 0 after its box.
TEST_F(LauncherExitStatusTest, ASecondStartThatHandsOverEndsWithZero)
{
    LauncherProcess first({program, {}, false, {}}, home);
    ASSERT_TRUE(WaitUntil([&] { return CountContaining(LogLines(home.logFile()), GameFolderQuestion) == 1; }, 90000))
        << LogText(home).toStdString();

    LauncherProcess second({program, QStringLiteral("ok"), false, {}}, home);
    const std::optional<int> status = second.exitCode();
    ASSERT_TRUE(status) << second.errorOutput().toStdString();
    EXPECT_EQ(*status, 0) << second.errorOutput().toStdString();
    EXPECT_TRUE(second.errorOutput().contains(QStringLiteral("The launcher is already running.")));
    EXPECT_TRUE(WaitUntil([&] {
        return CountContaining(LogLines(home.logFile()), QStringLiteral("Brought to the front for a later start")) == 1;
    })) << LogText(home).toStdString();
}

#ifndef Q_OS_WIN

// Every entry below `root` with its kind, permissions, owner, size,
// modification time and, for a file, a digest of its bytes.
QStringList Snapshot(const QString &root)
{
    QStringList entries;
    const auto describe = [&](const QString &path) {
        const QFileInfo info(path);
        QString line = QDir(root).relativeFilePath(path) + u' ' + QString::number(int(info.permissions()), 16) + u' ' +
                       QString::number(info.ownerId()) + u' ' +
                       QString::number(info.lastModified().toMSecsSinceEpoch());
        if (info.isSymLink())
            line += QStringLiteral(" link ") + info.symLinkTarget();
        else if (info.isDir())
            line += QStringLiteral(" folder");
        else
            line +=
                u' ' + QString::number(info.size()) + u' ' +
                QString::fromLatin1(QCryptographicHash::hash(test::ReadFile(path), QCryptographicHash::Sha256).toHex());
        entries.append(line);
    };
    describe(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        describe(it.next());
    entries.sort();
    return entries;
}

// What differs between two snapshots: "- " before an entry gone or
// changed, "+ " before one added or changed.
QStringList Changes(const QStringList &before, const QStringList &after)
{
    QStringList changes;
    for (const QString &entry : before)
        if (!after.contains(entry))
            changes.append(QStringLiteral("- ") + entry);
    for (const QString &entry : after)
        if (!before.contains(entry))
            changes.append(QStringLiteral("+ ") + entry);
    return changes;
}

// The package's tree, as cmake's install rules lay it out under /usr, in a
// scratch root owned by whoever runs the test (root, as the package
// manager installs it, when the test runs as root).
class InstalledLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), scratch.path());
        QProcess install;
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(VYO_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(VYO_INSTALL_BUILD_DIR), QStringLiteral("--prefix"),
                       QStringLiteral("/usr")});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
        root = scratch.path() + QStringLiteral("/usr");
        program = root + QStringLiteral("/games/veyra-launcher");
        font = root + QStringLiteral("/share/veyra-online-launcher/JosefinSans.ttf");
        ASSERT_TRUE(QFileInfo(program).isExecutable());
        ASSERT_TRUE(QFileInfo(font).isFile());
        // Readable by every user, as /usr is.
        QFile::setPermissions(scratch.path(), QFileInfo(root).permissions());
    }

    // How to run the program: as the user running the test or, when that is
    // root, as a player ("nobody", whose home is then made theirs); nothing
    // when there is no player to run as.
    static std::optional<QStringList> runAs(bool player, const test::TempHome &home)
    {
        if (!player)
            return QStringList();
        if (::geteuid() != 0)
            return std::nullopt;
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), home.path()});
        EXPECT_TRUE(chown.waitForFinished(30000) && chown.exitCode() == 0);
        return QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }

    QTemporaryDir scratch;
    QString root;
    QString program;
    QString font;
};

// Started, then ended by SIGTERM (as `timeout` ends it), by SIGKILL, and
// closed normally: the installed files are the same, byte for byte, and
// nothing was added beside them. The font is used where the package put
// it and 7-Zip's library where p7zip-full put it; nothing is written, not
// even to the player's cache.
TEST_F(InstalledLauncherTest, NothingIsWrittenWhereThePackageInstalledIt)
{
    const QStringList installed = Snapshot(scratch.path());
    for (const bool player : {false, true}) {
        SCOPED_TRACE(player ? "a player" : "the user running the test");
        test::TempHome home;
        const std::optional<QStringList> command = runAs(player, home);
        if (!command)
            continue;
        const QString cache = home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime"));

        for (const char *end : {"SIGTERM", "SIGKILL"}) {
            SCOPED_TRACE(end);
            LauncherProcess launcher({program, {}, false, *command}, home);
            ASSERT_TRUE(
                WaitUntil([&] { return CountContaining(LogLines(home.logFile()), GameFolderQuestion) >= 1; }, 90000))
                << launcher.errorOutput().toStdString() << LogText(home).toStdString();
            const QStringList log = LogLines(home.logFile());
            EXPECT_EQ(CountContaining(log, QStringLiteral("INFO  Runtime file JosefinSans.ttf as installed: ") + font),
                      1)
                << LogText(home).toStdString();
            EXPECT_EQ(CountContaining(log, QStringLiteral("INFO  Runtime file 7z.so as installed: " VYO_PACKAGE_7Z)), 1)
                << LogText(home).toStdString();
            EXPECT_EQ(CountContaining(log, QStringLiteral("Runtime files in")), 0) << LogText(home).toStdString();
            if (QLatin1String(end) == QLatin1String("SIGTERM"))
                launcher.terminate();
            else
                launcher.kill();
            EXPECT_EQ(Changes(installed, Snapshot(scratch.path())), QStringList());
            EXPECT_FALSE(QFileInfo::exists(cache));
            QFile::remove(home.logFile());
        }
    }

    // A normal close, by the test build of the same program in the same
    // place (its window closes as soon as it shows).
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::copy(TestLauncher, program));
    QFile::setPermissions(program, QFileInfo(font).permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                       QFileDevice::ExeOther);
    const QStringList withTestBuild = Snapshot(scratch.path());
    for (const bool player : {false, true}) {
        SCOPED_TRACE(player ? "a player" : "the user running the test");
        test::TempHome home;
        ASSERT_NO_FATAL_FAILURE(PrepareInstalledGame(home));
        const std::optional<QStringList> command = runAs(player, home);
        if (!command)
            continue;
        LauncherProcess launcher({program, QStringLiteral("ok"), true, *command}, home);
        const std::optional<int> status = launcher.exitCode();
        ASSERT_TRUE(status) << launcher.errorOutput().toStdString() << LogText(home).toStdString();
        EXPECT_EQ(*status, 0) << launcher.errorOutput().toStdString() << LogText(home).toStdString();
        EXPECT_EQ(CountContaining(LogLines(home.logFile()), OfflineNote), 1) << LogText(home).toStdString();
        EXPECT_EQ(Changes(withTestBuild, Snapshot(scratch.path())), QStringList());
        EXPECT_FALSE(
            QFileInfo::exists(home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime"))));
    }
}

#endif

} // namespace
} // namespace vyo
