#include "app/EmbeddedFiles.h"
#include "components/SevenZip.h"
#include "platform/Error.h"
#include "platform/program/Paths.h"
#include "platform/program/RuntimeFolder.h"
#include "support/HostTool.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::ReadFile;
using test::WriteFile;

const QString Family = QStringLiteral("Josefin Sans");
const QByteArray FontBytes = ReadFile(QStringLiteral(VYO_SOURCE_DIR "/resources/fonts/JosefinSans.ttf"));
const QByteArray LibraryBytes = ReadFile(QStringLiteral(VYO_SEVENZIP_LIBRARY));

// Leaves no registration behind, whatever a test did.
class EmbeddedFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(FontBytes.size(), 10000);
        ASSERT_GT(LibraryBytes.size(), 100000);
    }
    void TearDown() override { RemoveFontRegistration(); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Makes "a.7z" holding "hello.txt" with the build machine's 7z.
    void makeHelloArchive()
    {
        WriteFile(path(QStringLiteral("input/hello.txt")), "hello\n");
        const test::ToolRun sevenZip = test::RunHostTool(
            QStringLiteral("7z"), {QStringLiteral("a"), path(QStringLiteral("a.7z")), QStringLiteral(".")},
            path(QStringLiteral("input")), 60000);
        ASSERT_TRUE(sevenZip.finished);
        ASSERT_EQ(sevenZip.exitCode, 0) << sevenZip.output.toStdString();
    }

    QTemporaryDir dir;
};

QString FamilyShownBy(const QString &family)
{
    QWidget widget;
    widget.setFont(QFont(family, 9));
    return QFontInfo(widget.font()).family();
}

TEST_F(EmbeddedFilesTest, WritesTheFilesBesideTheProgramAndDeletesThemAgain)
{
    const QString font = ProgramDir() + QStringLiteral("JosefinSans.ttf");
    const QString library = ProgramDir() + QStringLiteral(VYO_7Z_FILE_NAME);
    const QString neighbour = ProgramDir() + QStringLiteral("neighbour.txt");
    QFile::remove(font);
    QFile::remove(library);
    WriteFile(neighbour, "not ours");

    ExtractEmbeddedFiles();
    EXPECT_EQ(ReadFile(font), FontBytes);
    EXPECT_EQ(ReadFile(library), LibraryBytes);
    // No temporary file of the writer is left beside them.
    EXPECT_EQ(
        QDir(ProgramDir()).entryList({QStringLiteral("*.ttf*"), QStringLiteral(VYO_7Z_FILE_NAME "*")}, QDir::Files),
        QStringList({QStringLiteral(VYO_7Z_FILE_NAME), QStringLiteral("JosefinSans.ttf")}));

    RemoveFontRegistration();
    DeleteEmbeddedFiles();
    EXPECT_FALSE(QFileInfo::exists(font));
    EXPECT_FALSE(QFileInfo::exists(library));
    EXPECT_EQ(ReadFile(neighbour), "not ours");
    QFile::remove(neighbour);
}

TEST_F(EmbeddedFilesTest, ExistingFilesAreKeptAndUsed)
{
    // A 7z.so of another build (here: the same library with extra bytes
    // behind it, which the loader ignores) and a font of another content.
    const QByteArray otherLibrary = LibraryBytes + QByteArray("another build of the library");
    WriteFile(path(QStringLiteral(VYO_7Z_FILE_NAME)), otherLibrary);
    WriteFile(path(QStringLiteral("JosefinSans.ttf")), FontBytes);

    ExtractEmbeddedFiles(dir.path());
    EXPECT_EQ(ReadFile(path(QStringLiteral(VYO_7Z_FILE_NAME))), otherLibrary);

    // The kept library is the one Extract7z loads and uses.
    ASSERT_NO_FATAL_FAILURE(makeHelloArchive());
    ExtractOptions library;
    library.libraryPath = path(QStringLiteral(VYO_7Z_FILE_NAME));
    Extract7z(path(QStringLiteral("a.7z")), ArchiveFormat::SevenZip, path(QStringLiteral("out")), library);
    EXPECT_EQ(ReadFile(path(QStringLiteral("out/hello.txt"))), "hello\n");

    // Whatever the existing file holds, it stays, and Extract7z meets it.
    WriteFile(path(QStringLiteral(VYO_7Z_FILE_NAME)), "not a library");
    ExtractEmbeddedFiles(dir.path());
    EXPECT_EQ(ReadFile(path(QStringLiteral(VYO_7Z_FILE_NAME))), "not a library");
    try {
        Extract7z(path(QStringLiteral("a.7z")), ArchiveFormat::SevenZip, path(QStringLiteral("out")), library);
        ADD_FAILURE() << "the broken library was not used";
    } catch (const Error &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Error loading library ") + path(QStringLiteral(VYO_7Z_FILE_NAME)));
    }
}

// What a start killed while writing the runtime files left beside them goes
// at the next start: their temporary copies and the write-test files. Names
// that are not of that form, and links, stay.
TEST_F(EmbeddedFilesTest, LeftoversOfAStartCutShortAreRemoved)
{
    const struct
    {
        const char *name;
        bool removed;
    } cases[] = {
        {"JosefinSans.ttf.Ab12Cd", true},
        {VYO_7Z_FILE_NAME ".x9Y8z7", true},
        {VYO_7Z_FILE_NAME ".qwerty", true},
        {".write-test-4242", true},
        {".write-test-1", true},
        {"JosefinSans.ttf.backup1", false},
        {VYO_7Z_FILE_NAME ".old", false},
        {".write-test-x", false},
        {".write-test-", false},
        {"JosefinSans.ttf.Ab-2Cd", false},
        {"JosefinSans.ttf.Ab12Cde", false},
        {"notes.txt.Ab12Cd", false},
    };
    for (const auto &c : cases)
        WriteFile(path(QString::fromUtf8(c.name)), "left");
#ifndef Q_OS_WIN // QFile::link makes a shell shortcut there
    WriteFile(path(QStringLiteral("target")), "the player's");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("target")), path(QStringLiteral(".write-test-77"))));
#endif

    ExtractEmbeddedFiles(dir.path());

    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(path(QString::fromUtf8(c.name))), !c.removed) << c.name;
#ifndef Q_OS_WIN
    EXPECT_TRUE(QFileInfo(path(QStringLiteral(".write-test-77"))).isSymLink());
    EXPECT_EQ(ReadFile(path(QStringLiteral("target"))), "the player's");
#endif
    EXPECT_EQ(ReadFile(path(QStringLiteral("JosefinSans.ttf"))), FontBytes);
}

// Where only this program's own runtime files may be used (running as
// administrator; started by an update, for the files the launcher before
// it left): a file of other bytes is moved aside under a leftover name and
// the embedded one written before anything loads it; one of the same bytes
// is kept as it is. Other files keep the plain rule.
TEST_F(EmbeddedFilesTest, FilesThatMustBeTheProgramsOwnAreReplacedWhenTheyDiffer)
{
    const QString library = path(QStringLiteral(VYO_7Z_FILE_NAME));
    const QString font = path(QStringLiteral("JosefinSans.ttf"));
    const QByteArray planted = LibraryBytes + QByteArray("planted by another program");
    WriteFile(library, planted);
    WriteFile(font, "another font");

    ExtractEmbeddedFiles(dir.path(), {QStringLiteral(VYO_7Z_FILE_NAME)});
    EXPECT_EQ(ReadFile(library), LibraryBytes);
    EXPECT_EQ(ReadFile(font), "another font") << "not named: the plain rule";
    const QStringList aside =
        QDir(dir.path()).entryList({QStringLiteral(VYO_7Z_FILE_NAME ".??????")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(ReadFile(path(aside.first())), planted);

    // The own bytes are kept as they are; the next start removes what was
    // moved aside.
    const QDateTime written = QFileInfo(library).lastModified();
    ExtractEmbeddedFiles(dir.path(), {QStringLiteral(VYO_7Z_FILE_NAME), QStringLiteral("JosefinSans.ttf")});
    EXPECT_EQ(ReadFile(library), LibraryBytes);
    EXPECT_EQ(QFileInfo(library).lastModified(), written);
    EXPECT_EQ(ReadFile(font), FontBytes);
    EXPECT_FALSE(QFileInfo::exists(path(aside.first())));

    // A link in its place is replaced as the link it is; what it pointed to
    // stays.
    WriteFile(path(QStringLiteral("elsewhere")), "the player's file");
    ASSERT_TRUE(QFile::remove(library));
#ifndef Q_OS_WIN // QFile::link makes a shell shortcut there
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), library));
    ExtractEmbeddedFiles(dir.path(), {QStringLiteral(VYO_7Z_FILE_NAME)});
    EXPECT_FALSE(QFileInfo(library).isSymLink());
    EXPECT_EQ(ReadFile(library), LibraryBytes);
    EXPECT_EQ(ReadFile(path(QStringLiteral("elsewhere"))), "the player's file");
#endif
}

TEST_F(EmbeddedFilesTest, TheFontIsRegisteredUntilItsRegistrationIsRemoved)
{
    if (QFontDatabase::families().contains(Family))
        GTEST_SKIP() << "Josefin Sans is installed on this system";
    EXPECT_NE(FamilyShownBy(Family), Family);

    ExtractEmbeddedFiles(dir.path());
    EXPECT_TRUE(QFontDatabase::families().contains(Family));
    EXPECT_EQ(FamilyShownBy(Family), Family);

    // A second start registers anew instead of piling up registrations.
    ExtractEmbeddedFiles(dir.path());
    RemoveFontRegistration();
    EXPECT_FALSE(QFontDatabase::families().contains(Family));
    RemoveFontRegistration(); // nothing registered: nothing happens

    // The files stay until they are deleted.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("JosefinSans.ttf"))));
    DeleteEmbeddedFiles(dir.path());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("JosefinSans.ttf"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral(VYO_7Z_FILE_NAME))));
    DeleteEmbeddedFiles(dir.path()); // already gone: ignored
}

// A launcher in a folder the player cannot write (such as /usr/bin) keeps its
// runtime files in a private per-user folder and works the same.
TEST_F(EmbeddedFilesTest, AnUnwritableProgramFolderUsesThePlayersPrivateFolder)
{
    test::TempHome home;
    // A file where the program folder should be: unwritable even for root.
    WriteFile(path(QStringLiteral("bin")), "a file, not a folder");
    OverrideProgramDirForTesting(path(QStringLiteral("bin")));
#ifdef Q_OS_WIN
    const QString privateDir = home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/runtime");
#else
    const QString privateDir = home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime"));
#endif
    const QString library = privateDir + QStringLiteral("/" VYO_7Z_FILE_NAME);

    ExtractEmbeddedFiles();
    EXPECT_EQ(ReadFile(privateDir + QStringLiteral("/JosefinSans.ttf")), FontBytes);
    EXPECT_EQ(ReadFile(library), LibraryBytes);
#ifndef Q_OS_WIN
    // Private to the player (Windows' per-user folders are private already).
    EXPECT_EQ(QFileInfo(privateDir).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
#endif

    // The library written there is the one Extract7z loads.
    EXPECT_EQ(QDir::fromNativeSeparators(SevenZipLibraryPath()), library);
    ASSERT_NO_FATAL_FAILURE(makeHelloArchive());
    Extract7z(path(QStringLiteral("a.7z")), ArchiveFormat::SevenZip, path(QStringLiteral("out")));
    EXPECT_EQ(ReadFile(path(QStringLiteral("out/hello.txt"))), "hello\n");

    RemoveFontRegistration();
    DeleteEmbeddedFiles();
    EXPECT_FALSE(QFileInfo::exists(privateDir + QStringLiteral("/JosefinSans.ttf")));
    EXPECT_FALSE(QFileInfo::exists(library));
    EXPECT_EQ(ReadFile(path(QStringLiteral("bin"))), "a file, not a folder");
    OverrideProgramDirForTesting({});
}

#ifndef Q_OS_WIN
// A launcher installed with its package (its font in
// ../share/veyra-online-launcher) uses the system's copies where they are
// and writes nothing, not even to the player's folder; without its 7-Zip
// dependency only the library is written there, never beside the program.
TEST_F(EmbeddedFilesTest, APackagedLauncherUsesTheInstalledFilesWhereTheyAre)
{
    test::TempHome home;
    const QString bin = path(QStringLiteral("usr/bin"));
    const QString font = path(QStringLiteral("usr/share/veyra-online-launcher/JosefinSans.ttf"));
    ASSERT_TRUE(QDir().mkpath(bin));
    WriteFile(font, FontBytes);
    OverrideProgramDirForTesting(bin);
    const QString privateDir = home.file(QStringLiteral(".cache/Veyra Online Team/Veyra Online Launcher/runtime"));

    ExtractEmbeddedFiles();
    EXPECT_EQ(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(privateDir));
    EXPECT_EQ(FamilyShownBy(Family), Family) << "registered from the installed font";
    // p7zip-full's library is the one Extract7z loads.
    EXPECT_EQ(SevenZipLibraryPath(), QStringLiteral(VYO_PACKAGE_7Z));
    ASSERT_NO_FATAL_FAILURE(makeHelloArchive());
    Extract7z(path(QStringLiteral("a.7z")), ArchiveFormat::SevenZip, path(QStringLiteral("out")));
    EXPECT_EQ(ReadFile(path(QStringLiteral("out/hello.txt"))), "hello\n");
    RemoveFontRegistration();
    DeleteEmbeddedFiles();
    EXPECT_EQ(ReadFile(font), FontBytes) << "the installed font stays";
    SetSevenZipLibraryPath({});
    OverrideProgramDirForTesting({});
}
#endif

TEST_F(EmbeddedFilesTest, AFileThatCannotBeWrittenStopsWithItsText)
{
    WriteFile(path(QStringLiteral("blocker")), "a file, not a folder");
    const QString folder = path(QStringLiteral("blocker"));
    try {
        ExtractEmbeddedFiles(folder);
        ADD_FAILURE() << "no error";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot create file \"") +
                                           QDir::toNativeSeparators(folder + QStringLiteral("/JosefinSans.ttf")) +
                                           QStringLiteral("\". ")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFontDatabase::families().contains(Family));
}

} // namespace
} // namespace vyo
