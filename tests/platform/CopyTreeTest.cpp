/*
 * Checks CopyTree, which copies the content of one folder over another, together with the
 * functions that tell files, folders and links apart. The tests build small trees in a temporary
 * folder, run the copy and read the target back. Between them they fix its rules: files in the way
 * are replaced, files known only to the target stay, a linked file arrives as a plain file, and a
 * linked folder is left out. An entry that cannot be copied makes the result false but does not
 * stop the others. Tests that need links give up early when making one failed.
 */
#include "platform/files/CopyTree.h"
#include "platform/files/EntryKind.h"
#include "support/FileLinks.h"
#include "support/HostTool.h"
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

// KindOfEntry takes a standard path. On Windows it is built from wide characters, because a narrow
// string would be read in the system's code page and could garble names outside it. Elsewhere the
// name is passed as the bytes Qt itself uses for file names.
std::filesystem::path FsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// GoogleTest creates a new fixture object for each test, so each one gets a TempHome of its own,
// and the same relative names can be used again without clashes.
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
    // Qt's folder listings leave out names with a leading dot on Linux unless hidden entries are
    // asked for, so this file would be missed by a plain listing.
    write(QStringLiteral("src/.hidden"), "hidden");
    // Holds no file, so it reaches the target only if folders are created for themselves and not
    // just as parents of files.
    QDir().mkpath(path(QStringLiteral("src/empty folder")));
    // Longer than the new content "short" on purpose: a copy that wrote over the old file without
    // cutting it off would leave the rest of this text behind.
    write(QStringLiteral("dst/text/names.txt"), "a much longer old text that must not survive");
    write(QStringLiteral("dst/keep.txt"), "untouched");
    QFile old(path(QStringLiteral("src/export_descr_unit.txt")));
    // A file's time can be set only while it is open, and ReadWrite keeps the content, which
    // WriteOnly alone would cut to nothing.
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
    // The copy does not take over the source's old modification time.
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
    // Three ways to have no source folder: a path with nothing there, a path that is a file, and
    // an empty path, which Qt's QDir would take for the current folder.
    for (const QString &source : {path(QStringLiteral("missing")), path(QStringLiteral("not-a-folder")), QString()}) {
        EXPECT_FALSE(CopyTree(source, path(QStringLiteral("dst")))) << source.toStdString();
        // The target must not even be created, so the source has to be checked before anything is
        // made.
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst"))));
    }
}

TEST_F(CopyTreeTest, AFileThatCannotBeCopiedDoesNotStopTheOthers)
{
    write(QStringLiteral("src/a.txt"), "a");
    write(QStringLiteral("src/blocked.txt"), "b");
    // By name one file comes before blocked.txt and one after it, so whichever way the folder is
    // sorted, a file is still to be copied after the failure.
    write(QStringLiteral("src/z.txt"), "z");
    write(QStringLiteral("src/sub/blocked"), "c");
    write(QStringLiteral("src/sub/y.txt"), "y");
    // A folder where a file has to go cannot be replaced by a copy; this
    // fails for any user, root included.
    QDir().mkpath(path(QStringLiteral("dst/blocked.txt")));
    // The folder inside makes this one non-empty, so it could not be cleared away by a plain
    // remove of an empty folder either. It also puts a failure one level down, next to y.txt.
    QDir().mkpath(path(QStringLiteral("dst/sub/blocked/inner")));

    EXPECT_FALSE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("dst"))));

    EXPECT_EQ(read(QStringLiteral("dst/a.txt")), "a");
    EXPECT_EQ(read(QStringLiteral("dst/z.txt")), "z");
    EXPECT_EQ(read(QStringLiteral("dst/sub/y.txt")), "y");
    // The folder in the way is kept, not deleted to make room for the file.
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("dst/blocked.txt"))).isDir());
}

// Marks a file read-only the way the system does: Windows' attribute (disc
// installs leave it on the game's files), on Linux no write permission.
void MarkReadOnly(const QString &file)
{
#ifdef Q_OS_WIN
    const std::wstring native = QDir::toNativeSeparators(file).toStdWString();
    // A failed ASSERT returns from this helper only; the calling test goes on, with the failure
    // recorded.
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
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first check a file that is not
    // there would count as read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
    // Goes by the owner's write permission, one of those that MarkReadOnly leaves out.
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
    // The two files cover the two directions: the units file has a read-only target, this one a
    // read-only source and, at first, no target.
    MarkReadOnly(path(QStringLiteral("src/data/names.txt")));

    // In the first round dst/data/names.txt does not exist yet. In the second it is the copy made
    // from the read-only source, and that has to be replaced in its turn.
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
    // The target comes into being inside the folder that is being walked. If the walk entered it,
    // the copy would be copied into itself, one level deeper each time.
    EXPECT_TRUE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("src/copy"))));
    EXPECT_EQ(read(QStringLiteral("src/copy/a.txt")), "a");
    EXPECT_EQ(read(QStringLiteral("src/copy/sub/b.txt")), "b");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("src/copy/copy"))));
}

TEST_F(CopyTreeTest, LinksToFilesAreCopiedAsFilesAndLinkedFoldersAreNotFollowed)
{
    // Folders linked both ways Windows has: "mklink /D" and "mklink /J".
    const struct
    {
        const char *name;
        // Makes the folder links of a case, so both kinds go through the same checks.
        void (*makeFolderLink)(const QString &target, const QString &link);
    } cases[] = {
        {"symbolic links", &test::MakeSymbolicLink},
        {"junctions", &test::MakeJunction},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in a folder of its own, so the second one does not find the first one's
        // files.
        const QString base = QString::fromLatin1(c.name) + u'/';
        write(base + QStringLiteral("outside/target.txt"), "linked content");
        write(base + QStringLiteral("outside/folder/x.txt"), "x");
        write(base + QStringLiteral("src/plain.txt"), "plain");
        write(base + QStringLiteral("src/sub/inner.txt"), "inner");
        // Symbolic in both cases, since a junction can only point to a folder.
        test::MakeSymbolicLink(path(base + QStringLiteral("outside/target.txt")),
                               path(base + QStringLiteral("src/link.txt")));
        c.makeFolderLink(path(base + QStringLiteral("outside/folder")),
                         path(base + QStringLiteral("src/linked-folder")));
        // A folder holding a link to itself, one level down.
        c.makeFolderLink(path(base + QStringLiteral("src")), path(base + QStringLiteral("src/sub/loop")));
        // The link makers return nothing, so a failure they recorded is picked up here. Without
        // the links the checks below would fail for a misleading reason.
        if (HasFailure())
            return;

        EXPECT_TRUE(CopyTree(path(base + QStringLiteral("src")), path(base + QStringLiteral("dst"))));

        EXPECT_EQ(read(base + QStringLiteral("dst/plain.txt")), "plain");
        EXPECT_EQ(read(base + QStringLiteral("dst/sub/inner.txt")), "inner");
        EXPECT_EQ(read(base + QStringLiteral("dst/link.txt")), "linked content");
        // Reading gives the same content through a link as from a file, so the check above cannot
        // tell them apart. KindOfEntry does not follow links and can.
        EXPECT_EQ(KindOfEntry(FsPath(path(base + QStringLiteral("dst/link.txt")))), EntryKind::File);
        EXPECT_FALSE(QFileInfo::exists(path(base + QStringLiteral("dst/linked-folder"))));
        EXPECT_FALSE(QFileInfo::exists(path(base + QStringLiteral("dst/sub/loop"))));
        // Compares the whole top level, so an unexpected extra entry fails as well. entryList
        // sorts by name unless told otherwise, which fixes the order.
        EXPECT_EQ(QDir(path(base + QStringLiteral("dst"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("link.txt"), QStringLiteral("plain.txt"), QStringLiteral("sub")}));
    }
}

TEST_F(CopyTreeTest, ABrokenLinkFailsTheCopyButNotTheOtherFiles)
{
    if (test::RunningUnderWine())
        GTEST_SKIP() << "Wine leaves a link whose target is missing out of folder listings";
    write(QStringLiteral("src/plain.txt"), "plain");
    write(QStringLiteral("gone/file.txt"), "soon gone");
    test::MakeSymbolicLink(path(QStringLiteral("gone/file.txt")), path(QStringLiteral("src/broken.txt")));
    if (HasFailure())
        return;
    // Takes the target away and leaves the link in src. If this failed, the link would still work
    // and the copy would rightly succeed.
    ASSERT_TRUE(QDir(path(QStringLiteral("gone"))).removeRecursively());

    EXPECT_FALSE(CopyTree(path(QStringLiteral("src")), path(QStringLiteral("dst"))));
    EXPECT_EQ(read(QStringLiteral("dst/plain.txt")), "plain");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dst/broken.txt"))));
}

TEST_F(CopyTreeTest, EntriesAreToldApartWithoutFollowingLinks)
{
    write(QStringLiteral("file.txt"), "f");
    QDir().mkpath(path(QStringLiteral("folder")));
    test::MakeSymbolicLink(path(QStringLiteral("file.txt")), path(QStringLiteral("file-link")));
    test::MakeSymbolicLink(path(QStringLiteral("folder")), path(QStringLiteral("folder-link")));
    test::MakeJunction(path(QStringLiteral("folder")), path(QStringLiteral("junction")));
    if (HasFailure())
        return;
    // A junction and a symbolic link to a folder share one kind, and a name with nothing behind it
    // has a kind too instead of raising an error.
    const struct
    {
        const char *name;
        EntryKind kind;
    } cases[] = {
        {"file.txt", EntryKind::File},         {"folder", EntryKind::Folder},
        {"file-link", EntryKind::LinkToFile},  {"folder-link", EntryKind::LinkToFolder},
        {"junction", EntryKind::LinkToFolder}, {"missing", EntryKind::Unreadable},
    };
    for (const auto &c : cases) {
        // Wine shows a link to a file as that file, a link to a folder as a
        // reparse point.
        const EntryKind expected =
            c.kind == EntryKind::LinkToFile && test::RunningUnderWine() ? EntryKind::File : c.kind;
        EXPECT_EQ(KindOfEntry(FsPath(path(QString::fromLatin1(c.name)))), expected) << c.name;
    }
}

// Windows' rule for links, from the attributes and the reparse tag its
// listing gives (values of Windows' headers).
TEST(IsLinkReparsePoint, ReparsePointsThatStandForAnotherEntryAreLinks)
{
    // Written out as numbers, so the rule can be tested on systems without Windows' headers.
    constexpr std::uint32_t normal = 0x80, directory = 0x10, reparse = 0x400, archive = 0x20;
    const struct
    {
        const char *what;
        std::uint32_t attributes;
        // In a reparse tag the bit 0x20000000 says that the entry stands for another one.
        // 0xA000000C has it and makes a link; 0x9000001A and 0x80000013 do not, so those entries
        // count as ordinary files. Without the reparse attribute the tag is ignored, and a reparse
        // folder with tag 0 still counts as a link.
        std::uint32_t tag;
        bool link;
    } cases[] = {
        {"a plain file", archive, 0, false},
        {"a plain folder", directory, 0, false},
        {"a symbolic link to a file", archive | reparse, 0xA000000C, true},
        {"a symbolic link to a folder", directory | reparse, 0xA000000C, true},
        {"a junction", directory | reparse, 0xA0000003, true},
        {"a link made by Linux programs on Windows", normal | reparse, 0xA000001D, true},
        {"a folder link as Wine shows it, without a tag", directory | reparse, 0, true},
        {"a file held by a cloud storage program", archive | reparse, 0x9000001A, false},
        {"a cloud storage folder", directory | reparse, 0x9000601A, false},
        {"a deduplicated file", archive | reparse, 0x80000013, false},
        {"a tag without the reparse attribute", archive, 0xA000000C, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLinkReparsePoint(c.attributes, c.tag), c.link) << c.what;
}

} // namespace
} // namespace vyo
