/*
 * Checks where the settings folder lies: under LOCALAPPDATA on Windows, elsewhere under
 * XDG_CONFIG_HOME or else .config in the home, and in the program's own folder when none of these
 * is known. Each ConfigDir test sets up a TempHome first and then takes variables away to reach
 * the next fallback.
 */
#include "platform/program/Paths.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

#ifdef Q_OS_WIN
TEST(ConfigDir, UsesLocalAppDataOnWindows)
{
    test::TempHome home; // LOCALAPPDATA is its configHome()
    EXPECT_EQ(
        ConfigDir(QStringLiteral("Veyra Online Team"), QStringLiteral("Veyra Online Launcher")),
        QDir::toNativeSeparators(home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/")));
    // With the variable gone, the vendor and product names no longer count: the result is the bare
    // program folder.
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(ConfigDir(QStringLiteral("V"), QStringLiteral("L")), ProgramDir());
}
#endif

TEST(ConfigDir, UsesXdgConfigHomeWhenSet)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows keeps the settings under LOCALAPPDATA (UsesLocalAppDataOnWindows)";
#endif
    test::TempHome home;
    // The result ends in a separator, so callers can append a file name directly.
    EXPECT_EQ(ConfigDir(QStringLiteral("Veyra Online Team"), QStringLiteral("Veyra Online Launcher")),
              home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/"));
}

TEST(ConfigDir, FallsBackToDotConfigInHome)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows keeps the settings under LOCALAPPDATA (UsesLocalAppDataOnWindows)";
#endif
    test::TempHome home;
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigDir(QStringLiteral("V"), QStringLiteral("L")), home.path() + QStringLiteral("/.config/V/L/"));
}

TEST(ConfigDir, FallsBackToTheProgramFolderWithoutAHome)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows keeps the settings under LOCALAPPDATA (UsesLocalAppDataOnWindows)";
#endif
    test::TempHome home;
    qunsetenv("XDG_CONFIG_HOME");
    // HOME has to go as well, or the .config fallback would still apply.
    qunsetenv("HOME");
    EXPECT_EQ(ConfigDir(QStringLiteral("V"), QStringLiteral("L")), ProgramDir());
}

TEST(ProgramDir, IsTheFolderOfTheExecutableWithATrailingSeparator)
{
    // In the system's own form: backslashes on Windows.
    EXPECT_EQ(ProgramDir(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/")));
}

} // namespace
} // namespace vyo
