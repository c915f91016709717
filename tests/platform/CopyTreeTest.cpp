#include "platform/CopyTree.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vyo {
namespace {

using test::ReadFile;
using test::WriteFile;

class CopyTreeTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return home.file(relative); }
    QByteArray read(const QString &relative) const { return ReadFile(path(relative)); }
    void write(const QString &relative, const QByteArray &content) { WriteFile(path(relative), content); }

    test::TempHome home;
};

TEST_F(CopyTreeTest, CopiesEveryFileToItsPlaceReplacingAndKeeping)
{
    write(QStringLiteral("src/export_descr_unit.txt"), "new units");
    write(QStringLiteral("src/text/names.txt"), "short");
    write(QStringLiteral("src/ui/cards/deep/card.tga"), "card");
    write(QStringLiteral("src/.hidden"), "hidden");
    QDir().mkpath(path(QStringLiteral("src/empty folder")));
    write(QStringLiteral("dst/text/names.txt"), "a much longer old text that must not survive");
    write(QStringLiteral("dst/keep.txt"), "untouched");
    QFile old(path(QStringLiteral("src/export_descr_unit.txt")));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    const QDateTime longAgo(QDate(2004, 9, 22), QTime(12, 0), Qt::UTC);
    ASSERT_TRUE(old.setFileTime(longAgo, QFileDevice::FileModificationTime));
    old.close();

    EXPECT_TRUE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("dst"))));

    EXPECT_EQ(read(QStringLiteral("dst/export_descr_unit.txt")), "new units");
    EXPECT_EQ(read(QStringLiteral("dst/text/names.txt")), "short");
    EXPECT_EQ(read(QStringLiteral("dst/ui/cards/deep/card.tga")), "card");
    EXPECT_EQ(read(QStringLiteral("dst/.hidden")), "hidden");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/empty folder"))).isDir());
    EXPECT_EQ(read(QStringLiteral("dst/keep.txt")), "untouched");
    EXPECT_EQ(read(QStringLiteral("src/text/names.txt")), "short"); // the source stays as it was
    EXPECT_NE(QFileInfo(path(QStringLiteral("dst/export_descr_unit.txt"))).lastModified(), longAgo);
}

TEST_F(CopyTreeTest, CreatesAMissingTargetWithItsParents)
{
    write(QStringLiteral("src/a.txt"), "a");
    EXPECT_TRUE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("new/deeper/dst"))));
    EXPECT_EQ(read(QStringLiteral("new/deeper/dst/a.txt")), "a");
}

TEST_F(CopyTreeTest, AMissingSourceCopiesNothing)
{
    write(QStringLiteral("not-a-folder"), "file");
    for (const QString &source : {path(QStringLiteral("missing")), path(QStringLiteral("not-a-folder")), QString()}) {
        EXPECT_FALSE(CopyTree(source, path(QStringLiteral("dst")))) << source.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst"))));
    }
}

TEST_F(CopyTreeTest, AFileThatCannotBeCopiedDoesNotStopTheOthers)
{
    write(QStringLiteral("src/a.txt"), "a");
    write(QStringLiteral("src/blocked.txt"), "b");
    write(QStringLiteral("src/z.txt"), "z");
    write(QStringLiteral("src/sub/blocked"), "c");
    write(QStringLiteral("src/sub/y.txt"), "y");
    // A folder where a file has to go cannot be replaced by a copy; this
    // fails for any user, root included.
    QDir().mkpath(path(QStringLiteral("dst/blocked.txt")));
    QDir().mkpath(path(QStringLiteral("dst/sub/blocked/inner")));

    EXPECT_FALSE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("dst"))));

    EXPECT_EQ(read(QStringLiteral("dst/a.txt")), "a");
    EXPECT_EQ(read(QStringLiteral("dst/z.txt")), "z");
    EXPECT_EQ(read(QStringLiteral("dst/sub/y.txt")), "y");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/blocked.txt"))).isDir());
}

// Marks a file read-only the way the system does: Windows' attribute (disc
// installs leave it on the game's files), on Linux no write permission.
void MarkReadOnly(const QString &file)
{
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
    ASSERT_TRUE(SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_READONLY));
#else
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
#endif
}

bool MarkedReadOnly(const QString &file)
{
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
    const DWORD attributes = GetFileAttributesW(native.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    return (QFile::permissions(file) & QFile::WriteOwner) == 0;
#endif
}

// PLAY copies the mode's files over the game's: read-only ones are replaced
// too, and a read-only source (whose copy Windows marks read-only as well)
// can be copied again at the next PLAY.
TEST_F(CopyTreeTest, ReadOnlyFilesAreReplaced)
{
    write(QStringLiteral("src/data/export_descr_unit.txt"), "mod units");
    write(QStringLiteral("src/data/names.txt"), "mod names");
    write(QStringLiteral("dst/data/export_descr_unit.txt"), "disc units");
    MarkReadOnly(path(QStringLiteral("dst/data/export_descr_unit.txt")));
    MarkReadOnly(path(QStringLiteral("src/data/names.txt")));

    for (int play = 1; play <= 2; ++play) {
        SCOPED_TRACE(play);
        EXPECT_TRUE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("dst"))));
        EXPECT_EQ(read(QStringLiteral("dst/data/export_descr_unit.txt")), "mod units");
        EXPECT_EQ(read(QStringLiteral("dst/data/names.txt")), "mod names");
        // The mark is gone from the replaced file (Wine and root, which would
        // write over it anyway, show the fix this way).
        EXPECT_FALSE(MarkedReadOnly(path(QStringLiteral("dst/data/export_descr_unit.txt"))));
    }
}

TEST_F(CopyTreeTest, ATargetInsideTheSourceIsCopiedOnce)
{
    write(QStringLiteral("src/a.txt"), "a");
    write(QStringLiteral("src/sub/b.txt"), "b");
    EXPECT_TRUE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("src/copy"))));
    EXPECT_EQ(read(QStringLiteral("src/copy/a.txt")), "a");
    EXPECT_EQ(read(QStringLiteral("src/copy/sub/b.txt")), "b");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src/copy/copy"))));
}

TEST_F(CopyTreeTest, LinksToFilesAreCopiedAsFilesAndLinkedFoldersAreNotFollowed)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: on Windows QFile::link makes shell shortcuts (.lnk files), not links";
#endif
    write(QStringLiteral("outside/target.txt"), "linked content");
    write(QStringLiteral("outside/folder/x.txt"), "x");
    write(QStringLiteral("src/plain.txt"), "plain");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/target.txt")), path(QStringLiteral("src/link.txt"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/folder")), path(QStringLiteral("src/linked-folder"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("src")), path(QStringLiteral("src/loop"))));

    EXPECT_TRUE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("dst"))));

    EXPECT_EQ(read(QStringLiteral("dst/plain.txt")), "plain");
    EXPECT_EQ(read(QStringLiteral("dst/link.txt")), "linked content");
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("dst/link.txt"))).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/linked-folder"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/loop"))));
}

} // namespace
} // namespace vyo
