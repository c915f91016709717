// The one removal of a folder tree: it removes links as the entries they
// are and never goes through one, nor into another mount, whatever is
// behind. Every case checks the folder behind byte for byte.
#include "platform/files/RemoveTree.h"

#include "support/BindMount.h"
#include "support/FileLinks.h"
#include "support/FileTree.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace vyo::test {

inline void PrintTo(const Tree &tree, std::ostream *out)
{
    for (const auto &[path, content] : tree)
        *out << "\n  " << path.toStdString() << " = " << content.toStdString();
}

namespace {

bool Exists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

class RemoveTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteTree(victim(), VictimTree());
        WriteTree(tree(), {{QStringLiteral("a.txt"), "a"},
                           {QStringLiteral("sub/b.txt"), "b"},
                           {QStringLiteral("sub/deeper/c.txt"), "c"},
                           {QStringLiteral("empty/"), {}}});
        before = Snapshot(victim());
        ASSERT_EQ(before.size(), VictimTree().size() + 1); // and its folder
    }

    static Tree VictimTree()
    {
        return {{QStringLiteral("saves/game.sav"), "the player's save"},
                {QStringLiteral("notes.txt"), "the player's notes"}};
    }
    QString path(const QString &relative) const { return dir.filePath(relative); }
    QString victim() const { return path(QStringLiteral("victim")); }
    QString tree() const { return path(QStringLiteral("tree")); }

    QTemporaryDir dir;
    Tree before;
};

TEST_F(RemoveTreeTest, AFolderTreeIsRemovedWhole)
{
    // A read-only file goes too.
    ASSERT_TRUE(QFile::setPermissions(path(QStringLiteral("tree/sub/b.txt")), QFile::ReadOwner));
    EXPECT_TRUE(RemoveTree(tree()));
    EXPECT_FALSE(Exists(tree()));
    EXPECT_TRUE(RemoveTree(tree())) << "nothing there is nothing left";
    EXPECT_EQ(Snapshot(victim()), before);
    // A single file.
    WriteFile(path(QStringLiteral("file.txt")), "x");
    EXPECT_TRUE(RemoveTree(path(QStringLiteral("file.txt"))));
    EXPECT_FALSE(Exists(path(QStringLiteral("file.txt"))));
}

// Links inside the tree, and the tree's own entry a link: each link goes,
// what it points to stays as it was.
TEST_F(RemoveTreeTest, LinksAreRemovedNeverFollowed)
{
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine shows the host's links, the only ones it can make, as reparse points but neither "
                        "removes a folder's link nor a file's link without its target";
    using MakeLink = void (*)(const QString &, const QString &);
    const struct
    {
        const char *what;
        MakeLink make;
    } kinds[] = {{"symbolic links", &MakeSymbolicLink}, {"junctions", &MakeJunction}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        WriteTree(tree(), {{QStringLiteral("sub/b.txt"), "b"}});
        kind.make(victim(), path(QStringLiteral("tree/link-to-folder")));
        kind.make(victim(), path(QStringLiteral("tree/sub/deep-link")));
        MakeSymbolicLink(path(QStringLiteral("victim/notes.txt")), path(QStringLiteral("tree/link-to-file")));
        MakeSymbolicLink(path(QStringLiteral("gone")), path(QStringLiteral("tree/dangling")));
        EXPECT_TRUE(RemoveTree(tree()));
        EXPECT_FALSE(Exists(tree()));
        EXPECT_EQ(Snapshot(victim()), before);

        // The entry given is itself a link (a staging folder's name made a
        // link to the player's folder).
        kind.make(victim(), path(QStringLiteral(".vyo-staging-x")));
        EXPECT_TRUE(RemoveTree(path(QStringLiteral(".vyo-staging-x"))));
        EXPECT_FALSE(Exists(path(QStringLiteral(".vyo-staging-x"))));
        EXPECT_EQ(Snapshot(victim()), before);
    }
}

// A bind mount of the player's folder on the same disk stands for a
// junction or a mounted folder: same device number, another mount. It is
// never entered, inside the tree or as the tree's own entry, and is left
// (not removed: false).
TEST_F(RemoveTreeTest, AMountIsNeverEntered)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tree/sub/mounted"))));
    {
        BindMount mount(victim(), path(QStringLiteral("tree/sub/mounted")));
        if (!mount.reason().isEmpty())
            GTEST_SKIP() << mount.reason().toStdString();
        ASSERT_EQ(ReadFile(path(QStringLiteral("tree/sub/mounted/notes.txt"))), "the player's notes");
        EXPECT_FALSE(RemoveTree(tree())) << "the mount point cannot go";
        EXPECT_EQ(Snapshot(victim()), before);
        // Everything else of the tree went.
        EXPECT_FALSE(Exists(path(QStringLiteral("tree/a.txt"))));
        EXPECT_FALSE(Exists(path(QStringLiteral("tree/sub/deeper"))));
        mount.unmount();
        EXPECT_TRUE(RemoveTree(tree())) << "once unmounted, an empty folder";
        EXPECT_EQ(Snapshot(victim()), before);
    }

    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral(".vyo-staging-x"))));
    BindMount mount(victim(), path(QStringLiteral(".vyo-staging-x")));
    ASSERT_TRUE(mount.reason().isEmpty()) << mount.reason().toStdString();
    EXPECT_FALSE(RemoveTree(path(QStringLiteral(".vyo-staging-x"))));
    EXPECT_EQ(Snapshot(victim()), before);
}

} // namespace
} // namespace vyo::test
