// The launcher started from a folder that holds libraries of the names DXVK
// and the game ship (d3d9.dll, d3d11.dll, dxgi.dll), each built to leave a
// mark when it is loaded, with Wine told to prefer such libraries to its
// own as Windows does (a program's folder comes first): none is loaded,
// and while the launcher runs there, they can be replaced as a DXVK update
// replaces them.
#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

namespace vyo {
namespace {

const QStringList Planted{QStringLiteral("d3d9.dll"), QStringLiteral("d3d11.dll"), QStringLiteral("dxgi.dll")};

// The program's folder with the launcher and the planted libraries, and
// Wine told to load such libraries from there first, as Windows does.
class LauncherPlantedLibraries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VYO_LAUNCHER), program));
        for (const QString &name : Planted)
            ASSERT_TRUE(QFile::copy(QStringLiteral(VYO_PLANTED_LIBRARY), folder.filePath(name)));

        // The mark works: a planted library loaded on purpose leaves it.
        const QString probe = folder.filePath(QStringLiteral("probe.dll"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VYO_PLANTED_LIBRARY), probe));
        const HMODULE loaded = LoadLibraryW(QDir::toNativeSeparators(probe).toStdWString().c_str());
        ASSERT_NE(loaded, nullptr);
        FreeLibrary(loaded);
        ASSERT_TRUE(QFileInfo::exists(probe + QStringLiteral(".loaded")));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("d3d9,d3d11,dxgi=n,b"));
        // The program carries only Qt's windows platform; the tests' own
        // offscreen one would stop it at Qt's error box.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // No network: the probe and the listings meet a closed port.
        environment.insert(QStringLiteral("VYO_PROBE_URL"), QStringLiteral("https://127.0.0.1:9/"));
        environment.insert(QStringLiteral("VYO_API_BASE"), QStringLiteral("https://127.0.0.1:9"));
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(folder.path());
    }
    void TearDown() override
    {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(10000);
        }
    }

    void expectNoneLoaded() const
    {
        for (const QString &name : Planted)
            EXPECT_FALSE(QFileInfo::exists(folder.filePath(name + QStringLiteral(".loaded"))))
                << name.toStdString() << " of the program's folder was loaded";
    }

    test::TempHome home;
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("veyra-launcher.exe"));
    QProcess launcher;
};

TEST_F(LauncherPlantedLibraries, NoLibraryOfTheProgramsFolderIsLoaded)
{
    launcher.start(program, {QStringLiteral("--version")});
    ASSERT_TRUE(launcher.waitForFinished(60000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0) << "the launcher did not start from the folder";
    EXPECT_TRUE(launcher.readAllStandardOutput().startsWith("Veyra Online Launcher "));
    expectNoneLoaded();
}

// The whole start to its first box (no game folder in this home): the
// window's graphics load nothing from the folder either, and DXVK's files
// there are not held, so an update replaces them while the launcher runs.
TEST_F(LauncherPlantedLibraries, WhileTheLauncherRunsTheFolderLibrariesAreNotLoadedAndCanBeReplaced)
{
    launcher.start(program, {});
    ASSERT_TRUE(launcher.waitForStarted(10000));
    const QString question = QStringLiteral("INFO  Question: Steam installation of Rome: Total War not found.");
    ASSERT_TRUE(
        test::WaitUntil([&] { return QString::fromUtf8(test::ReadFile(home.logFile())).contains(question); }, 60000))
        << test::ReadFile(home.logFile()).toStdString();
    expectNoneLoaded();
    // As the DXVK install puts a new version in place: the old file goes,
    // the new one takes its name.
    for (const QString &name : Planted) {
        const QString path = folder.filePath(name);
        const QString next = path + QStringLiteral(".next");
        test::WriteFile(next, "a newer DXVK library");
        EXPECT_TRUE(QFile::remove(path)) << name.toStdString() << " is held";
        EXPECT_TRUE(QFile::rename(next, path)) << name.toStdString();
        EXPECT_EQ(test::ReadFile(path), QByteArray("a newer DXVK library"));
    }
    EXPECT_EQ(launcher.state(), QProcess::Running);
}

} // namespace
} // namespace vyo
