/*
 * Builds small Steam folder trees inside a temporary home and checks which install folder the
 * lookup returns for app 4760. A test writes a library list under a Steam root and a manifest
 * under one or more libraries, then calls find(), which takes the root folders and searches them
 * for the app. A hit is the library's steamapps/common folder plus the installdir from its
 * manifest; a miss compares equal to an empty string. The files must be in place before find()
 * runs, since the result rests on the disk and the environment at that moment.
 */
#include "platform/host/SteamLibrary.h"
#include "support/FakeProgram.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace vyo {
namespace {

using test::WriteFile;

// Numbers the blocks from 0 in list order, so two libraries become "0" and "1". Paths go in
// unescaped, so one with a quote or backslash needs hand-written text. Each block claims app 4760,
// even for a library without its manifest, so a test can show that the manifest decides.
QByteArray LibraryFoldersVdf(const QStringList &libraries)
{
    QByteArray text = "\"libraryfolders\"\n{\n";
    for (qsizetype i = 0; i < libraries.size(); ++i) {
        text += "\t\"" + QByteArray::number(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i].toUtf8() +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"4760\"\t\t\"3500000000\"\n\t\t}\n\t}\n";
    }
    return text + "}\n";
}

// installDir is a folder name, not a path, and is inserted as it stands: a caller whose name has
// quotes must pass them already escaped.
QByteArray Manifest(const QByteArray &installDir)
{
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"4760\"\n\t\"name\"\t\t\"Rome: Total War\"\n\t\"installdir\"\t\t\"" +
           installDir + "\"\n\t\"StateFlags\"\t\t\"4\"\n}\n";
}

class SteamLibraryTest : public ::testing::Test
{
protected:
    // A skip in SetUp keeps the test body from running, so no test needs its own platform check
    // for these folders.
    void SetUp() override
    {
#ifdef Q_OS_WIN
        GTEST_SKIP() << "Linux only: Steam's Linux folders; on Windows Steam is found through the registry and its "
                        "library files (SteamGameDirWindowsTest)";
#endif
    }

    QString path(const QString &relative) const
    {
        return home.file(relative);
    }
    QString steamRoot() const
    {
        return path(QStringLiteral(".local/share/Steam"));
    }

    void writeLibraryFolders(const QString &root, const QByteArray &content)
    {
        WriteFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), content);
    }
    void writeManifest(const QString &library, const QByteArray &content)
    {
        WriteFile(library + QStringLiteral("/steamapps/appmanifest_4760.acf"), content);
    }
    // Asks for the roots anew on each call, so changes a test makes to the home or to
    // XDG_DATA_HOME count.
    QString find() const
    {
        return FindSteamAppFolder(QStringLiteral("4760"), SteamRootFolders());
    }

    // gtest builds a new fixture for each test, so Steam folders made by one test do not carry
    // over through this object.
    test::TempHome home;
};

TEST_F(SteamLibraryTest, NoSteamFindsNothing)
{
    EXPECT_TRUE(SteamRootFolders().isEmpty());
    EXPECT_EQ(find(), QString());
}

TEST_F(SteamLibraryTest, RootFoldersAreSearchedInOrderAndEachFolderOnce)
{
    QDir().mkpath(steamRoot());
    // QFile::link does not create parent folders, so .steam must exist first.
    QDir().mkpath(path(QStringLiteral(".steam")));
    // The usual layout: ~/.steam/steam links to the real folder.
    ASSERT_TRUE(QFile::link(steamRoot(), path(QStringLiteral(".steam/steam"))));
    // Both paths lead to one folder, which is reported once, under its real path and not the
    // link's.
    EXPECT_EQ(SteamRootFolders(), QStringList{steamRoot()});

    const QString elsewhere = path(QStringLiteral("xdg-data"));
    QDir().mkpath(elsewhere + QStringLiteral("/Steam"));
    test::ScopedEnv data("XDG_DATA_HOME", elsewhere.toUtf8());
    // The XDG folder comes first, but the default one under .local/share stays in the list.
    EXPECT_EQ(SteamRootFolders(), (QStringList{elsewhere + QStringLiteral("/Steam"), steamRoot()}));
}

TEST_F(SteamLibraryTest, FindsTheGameInTheLibraryThatHoldsItsManifest)
{
    const QString second = path(QStringLiteral("mnt/Steam Library"));
    writeLibraryFolders(steamRoot(),
                        LibraryFoldersVdf({steamRoot(), path(QStringLiteral("mnt/empty")), second + u'/'}));
    // This library is listed and has a steamapps folder but no manifest, so the search has to go
    // on to the next one.
    QDir().mkpath(path(QStringLiteral("mnt/empty/steamapps")));
    writeManifest(second, Manifest("Rome Total War"));

    // The listed path ends in a slash, yet the result has no doubled one; the library list below
    // keeps the entry as written.
    EXPECT_EQ(find(), second + QStringLiteral("/steamapps/common/Rome Total War"));
    EXPECT_EQ(SteamLibraryFolders(steamRoot()),
              (QStringList{steamRoot(), path(QStringLiteral("mnt/empty")), second + u'/'}));
}

TEST_F(SteamLibraryTest, ReadsTheOlderLibraryListWhereTheSteamFolderIsImplied)
{
    const QString second = path(QStringLiteral("games"));
    // In this layout a numbered key holds the path directly. The two other keys hold plain values
    // as well and must not be taken for libraries.
    writeLibraryFolders(steamRoot(), "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
                                     "\t\"ContentStatsID\"\t\t\"-123\"\n\t\"1\"\t\t\"" +
                                         second.toUtf8() + "\"\n}\n");
    EXPECT_EQ(SteamLibraryFolders(steamRoot()), (QStringList{steamRoot(), second}));

    // The manifest is only in the Steam folder, which the list does not name, so finding it proves
    // that the implied library is searched too.
    writeManifest(steamRoot(), Manifest("Rome Total War Gold"));
    EXPECT_EQ(find(), steamRoot() + QStringLiteral("/steamapps/common/Rome Total War Gold"));
}

TEST_F(SteamLibraryTest, FindsTheGameThroughTheDotSteamFolder)
{
    const QString root = path(QStringLiteral(".steam/steam"));
    writeLibraryFolders(root, LibraryFoldersVdf({root}));
    writeManifest(root, Manifest("Rome Total War"));
    EXPECT_EQ(find(), root + QStringLiteral("/steamapps/common/Rome Total War"));
}

TEST_F(SteamLibraryTest, TheFirstUsableManifestWins)
{
    const QString xdgData = path(QStringLiteral("xdg-data"));
    test::ScopedEnv data("XDG_DATA_HOME", xdgData.toUtf8());
    const QString xdgRoot = xdgData + QStringLiteral("/Steam");
    const QString broken = path(QStringLiteral("broken-lib"));
    const QString good = path(QStringLiteral("good-lib"));
    writeLibraryFolders(xdgRoot, LibraryFoldersVdf({xdgRoot, broken, good}));
    // The text stops inside the block, so this manifest must be passed over without ending the
    // search: xdgRoot has none, broken is unusable, good wins.
    writeManifest(broken, "\"AppState\" { \"installdir\" ");
    writeManifest(good, Manifest("From XDG"));
    // A later root holds the game as well, but is searched after.
    writeLibraryFolders(steamRoot(), LibraryFoldersVdf({steamRoot()}));
    writeManifest(steamRoot(), Manifest("From local share"));

    EXPECT_EQ(find(), good + QStringLiteral("/steamapps/common/From XDG"));
}

TEST_F(SteamLibraryTest, EscapesInTheFilesAreDecoded)
{
    const QString library = path(QStringLiteral("lib \"quoted\""));
    // Each quote in the path is written as \" here, because LibraryFoldersVdf does not escape. The
    // whole list is on one line, so line breaks cannot matter to the reader.
    writeLibraryFolders(steamRoot(), "\"libraryfolders\" { \"0\" { \"path\" \"" +
                                         QByteArray(library.toUtf8()).replace("\"", "\\\"") + "\" } }");
    writeManifest(library, Manifest(R"(Rome \"Gold\" Edition)"));
    EXPECT_EQ(find(), library + QStringLiteral("/steamapps/common/Rome \"Gold\" Edition"));
}

#ifndef Q_OS_WIN // pipes and /dev/zero are a POSIX matter
TEST_F(SteamLibraryTest, FilesThatAreNotSmallRegularFilesAreNotRead)
{
    // A device or a pipe in place of Steam's files must neither fill the
    // memory nor hang the start; a good library after them is still found.
    const QString good = path(QStringLiteral("mnt/good"));
    const QString odd = path(QStringLiteral("mnt/odd"));
    // The oversized manifest is sound text followed by 1,048,576 spaces, so its size is what rules
    // it out.
    const struct
    {
        const char *what;
        // Returns void because ASSERT_EQ, used in the pipe case, needs a void function; a failed
        // assertion leaves the lambda, not the test.
        std::function<void()> make; // puts the odd file in place
    } cases[] = {
        {"manifest linked to /dev/zero",
         [&] {
             QDir().mkpath(odd + QStringLiteral("/steamapps"));
             QFile::link(QStringLiteral("/dev/zero"), odd + QStringLiteral("/steamapps/appmanifest_4760.acf"));
         }},
        {"manifest that is a pipe",
         [&] {
             QDir().mkpath(odd + QStringLiteral("/steamapps"));
             ASSERT_EQ(
                 mkfifo(QFile::encodeName(odd + QStringLiteral("/steamapps/appmanifest_4760.acf")).constData(), 0600),
                 0);
         }},
        {"manifest over 1 MiB", [&] { writeManifest(odd, Manifest("Rome Total War") + QByteArray(1024 * 1024, ' ')); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's manifest. Otherwise mkfifo would fail on the existing link,
        // and the oversized file would be written into a pipe that nobody reads.
        QDir(odd).removeRecursively();
        c.make();
        // The odd library is listed before the good one, so the search meets the odd file first.
        writeLibraryFolders(steamRoot(), LibraryFoldersVdf({odd, good}));
        writeManifest(good, Manifest("Rome Total War"));
        EXPECT_EQ(find(), good + QStringLiteral("/steamapps/common/Rome Total War"));
    }

    // The library list itself as a pipe: nothing found, and no hang.
    QFile::remove(steamRoot() + QStringLiteral("/steamapps/libraryfolders.vdf"));
    ASSERT_EQ(
        mkfifo(QFile::encodeName(steamRoot() + QStringLiteral("/steamapps/libraryfolders.vdf")).constData(), 0600), 0);
    // Not even the Steam folder itself is returned when its list cannot be read, unlike the older
    // list format, where it is implied.
    EXPECT_EQ(SteamLibraryFolders(steamRoot()), QStringList{});
}
#endif

TEST_F(SteamLibraryTest, DamagedOrIncompleteFilesFindNothing)
{
    // The game's manifest sits in the Steam folder's own library; each case
    // spoils one of the two files (nullopt: the file is missing).
    const QByteArray goodList = LibraryFoldersVdf({steamRoot()});
    const QByteArray goodManifest = Manifest("Rome Total War");
    struct Case
    {
        const char *name;
        // nullopt leaves the file out, while an empty QByteArray writes a file of zero bytes; both
        // are tested.
        std::optional<QByteArray> libraryFolders;
        std::optional<QByteArray> manifest;
        bool found;
    };
    // The control shows that the layout works, so the other cases fail because of the spoiled
    // file. Damage after the useful part, such as a missing last brace, still rejects the whole
    // file. The binary text needs its length of 19 (2 + 14 + 3), as its first byte is zero. The
    // truncated manifest keeps 14 characters from "installdir" on: the 10 letters, a quote, two
    // tabs and the quote that opens the value.
    const Case cases[] = {
        {"both files sound (control)", goodList, goodManifest, true},
        {"no libraryfolders.vdf", std::nullopt, goodManifest, false},
        {"empty libraryfolders.vdf", QByteArray(), goodManifest, false},
        {"truncated libraryfolders.vdf", goodList.left(goodList.size() / 2), goodManifest, false},
        {"libraryfolders.vdf without its last brace", goodList.left(goodList.lastIndexOf('}')), goodManifest, false},
        {"libraryfolders.vdf with an extra brace", goodList + "}", goodManifest, false},
        {"libraryfolders.vdf with an open quote", "\"libraryfolders\" { \"0\" { \"path\" \"/x } }", goodManifest,
         false},
        {"libraryfolders.vdf under another name", "\"somethingelse\" { }", goodManifest, false},
        {"libraryfolders as a plain value", "\"libraryfolders\" \"x\"", goodManifest, false},
        {"binary libraryfolders.vdf", QByteArray("\x00\x01libraryfolders\x00\x08\x08", 19), goodManifest, false},
        {"no manifest", goodList, std::nullopt, false},
        {"empty manifest", goodList, QByteArray(), false},
        {"truncated manifest", goodList, goodManifest.left(goodManifest.indexOf("installdir") + 14), false},
        {"manifest without installdir", goodList, "\"AppState\" { \"appid\" \"4760\" }", false},
        {"manifest with an empty installdir", goodList, "\"AppState\" { \"installdir\" \"\" }", false},
        {"installdir as a block", goodList, "\"AppState\" { \"installdir\" { \"x\" \"y\" } }", false},
        {"installdir outside AppState", goodList, "\"installdir\" \"Rome Total War\"", false},
        {"manifest with an unterminated quote", goodList, "\"AppState\" { \"installdir\" \"Rome }", false},
        {"manifest with a stray brace", goodList, goodManifest + "}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case with a missing file would find the one left by the case before it.
        QDir(steamRoot()).removeRecursively();
        QDir().mkpath(steamRoot() + QStringLiteral("/steamapps"));
        if (c.libraryFolders)
            writeLibraryFolders(steamRoot(), *c.libraryFolders);
        if (c.manifest)
            writeManifest(steamRoot(), *c.manifest);
        EXPECT_EQ(find(), c.found ? steamRoot() + QStringLiteral("/steamapps/common/Rome Total War") : QString());
    }
}

} // namespace
} // namespace vyo
