/*
 * Runs two file writers against real temporary folders: WriteWholeFile, which replaces what is
 * there, and WriteNewFile, which refuses to. Both must be all or nothing, so after a short write
 * the tests look at the result, the error text and what the folder holds. A full disk is imitated
 * by a file size limit that lives only in an inner block, so the checks after it run without the
 * limit.
 */
#include "platform/files/WholeFile.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(WholeFile, ReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    // Longer than the new content, so that overwriting without truncating would leave a tail and
    // fail the comparison.
    test::WriteFile(path, "old content that is longer");
    QString error;
    ASSERT_TRUE(WriteWholeFile(path, "new", &error)) << error.toStdString();
    EXPECT_EQ(test::ReadFile(path), QByteArray("new"));
}

TEST(WholeFile, AShortWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    test::WriteFile(path, "old");
    QString error;
    {
        test::FileSizeLimit limit(1024); // like a disk that fills up halfway
        EXPECT_FALSE(WriteWholeFile(path, QByteArray(8192, 'n'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::ReadFile(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.bin")});
}

TEST(WholeFile, AMissingFolderFails)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(WriteWholeFile(dir.filePath(QStringLiteral("no/such/folder/f.bin")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(NewFile, CreatesTheFileAndNeverReplacesOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QString error;
    ASSERT_TRUE(WriteNewFile(path, "first", &error)) << error.toStdString();
    EXPECT_EQ(test::ReadFile(path), QByteArray("first"));

    // The path is taken now, so the same call must fail and leave the first content alone.
    EXPECT_FALSE(WriteNewFile(path, "second", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::ReadFile(path), QByteArray("first"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("f.bin")});
}

TEST(NewFile, AShortWriteLeavesNoFileAtAll)
{
    VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QString error;
    {
        test::FileSizeLimit limit(1024); // like a disk that fills up halfway
        EXPECT_FALSE(WriteNewFile(path, QByteArray(64 * 1024, 'n'), &error));
    }
    EXPECT_FALSE(error.isEmpty());
    // There was no earlier file to keep, so a failed write must remove what it began; a partial
    // file would also block the next WriteNewFile on this path.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace vyo
