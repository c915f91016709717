#include "platform/RuntimeFolder.h"
#include "platform/Paths.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

class RuntimeFolderTest : public ::testing::Test
{
protected:
    void TearDown() override { OverrideProgramDirForTesting({}); }

    test::TempHome home;
    QTemporaryDir programs;
};

TEST_F(RuntimeFolderTest, AWritableProgramFolderHoldsTheRuntimeFiles)
{
    OverrideProgramDirForTesting(programs.path());
    EXPECT_TRUE(CanCreateFilesIn(programs.path()));
    EXPECT_EQ(RuntimeFilesDir(), programs.path() + u'/');
    // The probe leaves nothing behind.
    EXPECT_EQ(QDir(programs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(RuntimeFolderTest, AnUnwritableProgramFolderSendsThemToThePrivateFolder)
{
    // A file where a folder is expected cannot take new files, even for root
    // (who ignores permission bits).
    const QString blocker = programs.filePath(QStringLiteral("bin"));
    test::WriteFile(blocker, "a file, not a folder");
    OverrideProgramDirForTesting(blocker);
    EXPECT_FALSE(CanCreateFilesIn(blocker));
    EXPECT_EQ(RuntimeFilesDir(), home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime/")));

    // The answer follows the program folder.
    OverrideProgramDirForTesting(programs.path());
    EXPECT_EQ(RuntimeFilesDir(), programs.path() + u'/');
}

TEST_F(RuntimeFolderTest, ThePrivateFolderFollowsXdgCacheHomeThenHome)
{
    qputenv("XDG_CACHE_HOME", "/elsewhere/cache");
    EXPECT_EQ(PrivateRuntimeDir(), QStringLiteral("/elsewhere/cache/Veyra Online Team/Veyra Online Launcher/runtime/"));
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(PrivateRuntimeDir(),
              home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime/")));
    qunsetenv("HOME");
    EXPECT_EQ(PrivateRuntimeDir(), QString());
}

TEST_F(RuntimeFolderTest, AMissingFolderTakesNoFiles)
{
    EXPECT_FALSE(CanCreateFilesIn(programs.filePath(QStringLiteral("missing"))));
}

} // namespace
} // namespace vyo
