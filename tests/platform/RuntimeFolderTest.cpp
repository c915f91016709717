#include "platform/program/RuntimeFolder.h"
#include "platform/program/Paths.h"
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

    // The player's private folder in this test's home, with a "/" at the end.
    QString privateFolder() const
    {
#ifdef Q_OS_WIN
        return home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/runtime/");
#else
        return home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime/"));
#endif
    }

    test::TempHome home;
    QTemporaryDir programs;
};

// Paths compared in Qt's form: Windows gives them with backslashes.
QString Slashed(const QString &path)
{
    return QDir::fromNativeSeparators(path);
}

TEST_F(RuntimeFolderTest, AWritableProgramFolderHoldsTheRuntimeFiles)
{
    OverrideProgramDirForTesting(programs.path());
    EXPECT_TRUE(CanCreateFilesIn(programs.path()));
    EXPECT_EQ(Slashed(RuntimeFilesDir()), programs.path() + u'/');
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
    EXPECT_EQ(Slashed(RuntimeFilesDir()), privateFolder());

    // The answer follows the program folder.
    OverrideProgramDirForTesting(programs.path());
    EXPECT_EQ(Slashed(RuntimeFilesDir()), programs.path() + u'/');
}

TEST_F(RuntimeFolderTest, ThePrivateFolderFollowsXdgCacheHomeThenHome)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(Slashed(PrivateRuntimeDir()), privateFolder());
    qunsetenv("LOCALAPPDATA");
    EXPECT_EQ(PrivateRuntimeDir(), QString());
    return;
#endif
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
