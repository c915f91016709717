#include "platform/program/RuntimeFolder.h"
#include "platform/program/Paths.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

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

#ifndef Q_OS_WIN
// A program in a folder the package manager owns never writes beside
// itself, whoever runs it (root may write there): under /usr, in a folder
// of another user, or beside its package's own files. Nothing is tried
// there, not even the write test.
TEST_F(RuntimeFolderTest, AProgramFolderThePackageManagerOwnsIsNeverWritten)
{
    const QString packaged = programs.filePath(QStringLiteral("usr/bin"));
    ASSERT_TRUE(QDir().mkpath(packaged));
    ASSERT_TRUE(QDir().mkpath(programs.filePath(QStringLiteral("usr/share/veyra-online-launcher"))));
    const QString othersFolder = programs.filePath(QStringLiteral("others"));
    ASSERT_TRUE(QDir().mkpath(othersFolder));
    const bool root = ::geteuid() == 0;
    if (root) {
        // A folder of "nobody" that anybody may write to.
        ASSERT_EQ(::chown(QFile::encodeName(othersFolder).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(othersFolder).constData(), 0777), 0);
    }
    const QString plain = programs.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(plain));
    // A file made and removed there would change the folder's time.
    const timeval longAgo[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(packaged).constData(), longAgo), 0);
    const struct
    {
        const char *what;
        QString folder;
        bool managed;
    } cases[] = {
        {"/usr/bin", QStringLiteral("/usr/bin"), true},
        {"/usr/lib", QStringLiteral("/usr/lib"), true},
        {"beside the package's files", packaged, true},
        {"the player's own folder", plain, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OverrideProgramDirForTesting(c.folder);
        EXPECT_EQ(ProgramFolderIsManaged(), c.managed);
        EXPECT_EQ(Slashed(RuntimeFilesDir()), c.managed ? privateFolder() : c.folder + u'/');
    }
    EXPECT_EQ(Slashed(PackagedFilesDir()),
              plain.left(plain.lastIndexOf(u'/')) + QStringLiteral("/share/veyra-online-launcher/"));
    if (root) {
        SCOPED_TRACE("a folder of another user, writable by all");
        OverrideProgramDirForTesting(othersFolder);
        EXPECT_TRUE(CanCreateFilesIn(othersFolder));
        EXPECT_TRUE(ProgramFolderIsManaged());
        EXPECT_EQ(Slashed(RuntimeFilesDir()), privateFolder());
    }
    // The write test was never tried where the package manager owns.
    EXPECT_EQ(QFileInfo(packaged).lastModified().toSecsSinceEpoch(), 946684800);
}
#endif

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
