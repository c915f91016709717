#include "platform/Paths.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(ConfigDir, UsesXdgConfigHomeWhenSet)
{
    test::TempHome home;
    EXPECT_EQ(ConfigDir(QStringLiteral("Veyra Online Team"), QStringLiteral("Veyra Online Launcher")),
              home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/"));
}

TEST(ConfigDir, FallsBackToDotConfigInHome)
{
    test::TempHome home;
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigDir(QStringLiteral("V"), QStringLiteral("L")), home.path() + QStringLiteral("/.config/V/L/"));
}

TEST(ConfigDir, FallsBackToTheProgramFolderWithoutAHome)
{
    test::TempHome home;
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    EXPECT_EQ(ConfigDir(QStringLiteral("V"), QStringLiteral("L")), ProgramDir());
}

TEST(ProgramDir, IsTheFolderOfTheExecutableWithATrailingSeparator)
{
    EXPECT_EQ(ProgramDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/"));
}

} // namespace
} // namespace vyo
