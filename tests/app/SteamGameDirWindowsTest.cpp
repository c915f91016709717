// Windows only: where FindSteamGameDir looks, against the real registry
// (under Wine: the test run's prefix) through keys of the test's own.
#include "app/SteamGameDir.h"
#include "support/TempHome.h"
#include "support/WindowsRegistry.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::RegistryView;
using test::ScratchRegistryKey;
using test::WriteFile;

// Steam writes its files with Windows paths, backslashes escaped.
QByteArray Escaped(const QString &path)
{
    // Separators are made native before the doubling, so that each one ends up escaped: C:/Games
    // becomes C:\Games and then C:\\Games in the file.
    return QDir::toNativeSeparators(path).toUtf8().replace("\\", "\\\\");
}

class SteamGameDirWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both lookups are pointed below the scratch keys, so that the entries of a Steam really
        // installed on this computer do not decide the result.
        OverrideSteamRegistryKeysForTesting(machine.path(QStringLiteral("Uninstall\\Steam App 4760")),
                                            user.path(QStringLiteral("Valve\\Steam")));
    }
    // Runs before the fixture's members are destroyed, so the override ends while the scratch keys
    // it names still exist.
    void TearDown() override { OverrideSteamRegistryKeysForTesting({}, {}); }

    void recordInstall(RegistryView view, const QString &folder)
    {
        machine.setText(view, QStringLiteral("Uninstall\\Steam App 4760"), QStringLiteral("InstallLocation"), folder);
    }

    // A Steam installation whose second library holds the game.
    QString layOutSteam()
    {
        const QString steam = home.file(QStringLiteral("Program Files (x86)/Steam"));
        const QString library = home.file(QStringLiteral("Games/SteamLibrary"));
        // Library "0" is Steam's own folder and gets no manifest; only library "1" has one, so a
        // search that stopped at the first entry would miss the game.
        WriteFile(steam + QStringLiteral("/steamapps/libraryfolders.vdf"),
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + Escaped(steam) +
                      "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + Escaped(library) + "\"\n\t}\n}\n");
        // The game folder itself is not created: its path has to come from the library's path and
        // the installdir given here.
        WriteFile(library + QStringLiteral("/steamapps/appmanifest_4760.acf"),
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"4760\"\n\t\"installdir\"\t\t\"Rome Total War\"\n}\n");
        // Steam records its own folder in lower case with forward slashes.
        user.setText(RegistryView::Bits64, QStringLiteral("Valve\\Steam"), QStringLiteral("SteamPath"),
                     steam.toLower());
        return library;
    }

    test::TempHome home;
    ScratchRegistryKey machine{HKEY_LOCAL_MACHINE};
    ScratchRegistryKey user{HKEY_CURRENT_USER};
};

TEST_F(SteamGameDirWindowsTest, TheUninstallRecordOfEitherViewGivesTheFolderAsRecorded)
{
    recordInstall(RegistryView::Bits32, QStringLiteral("D:\\SteamLibrary\\steamapps\\common\\Rome Total War"));
    EXPECT_EQ(FindSteamGameDir(), QStringLiteral("D:\\SteamLibrary\\steamapps\\common\\Rome Total War"));
    // The 32-bit record stays in place, so this also shows that the 64-bit one is preferred when
    // both exist.
    recordInstall(RegistryView::Bits64, QStringLiteral("E:\\Rome Total War\\"));
    EXPECT_EQ(FindSteamGameDir(), QStringLiteral("E:\\Rome Total War\\"));
}

TEST_F(SteamGameDirWindowsTest, WithoutARecordSteamsLibraryFilesAreRead)
{
    const QString library = layOutSteam();
    const QString found = FindSteamGameDir();
    // Compared without regard to separators or letter case, which do not change the place a
    // Windows path names.
    EXPECT_EQ(QDir::cleanPath(QDir::fromNativeSeparators(found)).toLower(),
              (library + QStringLiteral("/steamapps/common/Rome Total War")).toLower())
        << found.toStdString();
}

TEST_F(SteamGameDirWindowsTest, ARecordThatIsNotTextCountsAsNoRecord)
{
    machine.setNumber(RegistryView::Bits64, QStringLiteral("Uninstall\\Steam App 4760"),
                      QStringLiteral("InstallLocation"), 1);
    // No Steam is laid out yet, so there is nothing to fall back on and the number must not be
    // turned into a folder.
    EXPECT_EQ(FindSteamGameDir(), QString());
    layOutSteam();
    EXPECT_FALSE(FindSteamGameDir().isEmpty());
}

TEST_F(SteamGameDirWindowsTest, NoSteamFindsNothingAndWritesNothing)
{
    EXPECT_EQ(FindSteamGameDir(), QString());
    // Looking must not create the keys it looks for; the uninstall key is checked in both views
    // because a record may be in either.
    EXPECT_FALSE(machine.exists(RegistryView::Bits64, QStringLiteral("Uninstall\\Steam App 4760")));
    EXPECT_FALSE(machine.exists(RegistryView::Bits32, QStringLiteral("Uninstall\\Steam App 4760")));
    EXPECT_FALSE(user.exists(RegistryView::Bits64, QStringLiteral("Valve\\Steam")));
}

} // namespace
} // namespace vyo
