// The launcher started from a folder that holds libraries of the names DXVK
// and the game ship (d3d9.dll, d3d11.dll, dxgi.dll), each built to leave a
// mark when it is loaded, with Wine told to prefer such libraries to its
// own as Windows does (a program's folder comes first): none is loaded.
#include "support/TempHome.h"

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

TEST(LauncherPlantedLibraries, NoLibraryOfTheProgramsFolderIsLoaded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("veyra-launcher.exe"));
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

    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("d3d9,d3d11,dxgi=n,b"));
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(folder.path());
    launcher.start(program, {QStringLiteral("--version")});
    ASSERT_TRUE(launcher.waitForFinished(60000));
    EXPECT_EQ(launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.exitCode(), 0) << "the launcher did not start from the folder";
    EXPECT_TRUE(launcher.readAllStandardOutput().startsWith("Veyra Online Launcher "));
    for (const QString &name : Planted)
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(name + QStringLiteral(".loaded"))))
            << name.toStdString() << " of the program's folder was loaded";
}

} // namespace
} // namespace vyo
