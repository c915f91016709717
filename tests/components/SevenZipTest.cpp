#include "components/SevenZip.h"
#include "components/SevenZipInterface.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "support/ErrorText.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>

namespace vyo {
namespace {

using test::ReadFile;
using test::WriteFile;

const QString SystemLibrary = QStringLiteral(VYO_SYSTEM_7Z_LIBRARY);

ExtractOptions Using(const QString &library)
{
    ExtractOptions options;
    options.libraryPath = library;
    return options;
}

// Runs a tool to completion in `folder`; fails the test when it does not exit with 0.
void RunTool(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
}

// Every file below `root` by its relative path, with its content (small
// files) or its size and hash (large ones), readable in a failure report.
std::map<std::string, std::string> Files(const QString &root)
{
    std::map<std::string, std::string> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray content = ReadFile(path);
        files[QDir(root).relativeFilePath(path).toStdString()] =
            content.size() <= 64
                ? content.toStdString()
                : std::to_string(content.size()) + " bytes, sha256 " +
                      QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().toStdString();
    }
    return files;
}

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool LibraryLoaded(const QString &path)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

// Open descriptors of this process that refer to something below `folder`.
QStringList OpenFilesBelow(const QString &folder)
{
    QStringList open;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &fd : fds) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix))
            open.append(target);
    }
    return open;
}

class SevenZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        input = dir.filePath(QStringLiteral("input"));
        target = dir.filePath(QStringLiteral("target"));
    }

    // Nested folders, an empty folder, non-ASCII names, an empty file and a
    // file of several MiB.
    void MakeInputTree()
    {
        WriteFile(input + QStringLiteral("/top.txt"), "top level\n");
        WriteFile(input + QStringLiteral("/a/b/c/deep.txt"), "three levels down\n");
        WriteFile(input + QStringLiteral("/a/b/sibling.cfg"), "[section]\nkey=value\n");
        WriteFile(input + QStringLiteral("/a/zero.bin"), QByteArray());
        WriteFile(input + QString::fromUtf8("/Ünïcödé ordner/日本語 ファイル.txt"), QString::fromUtf8("ß€").toUtf8());
        WriteFile(input + QStringLiteral("/data/big.bin"), RandomBytes(6 * 1024 * 1024 + 123, 42));
        ASSERT_TRUE(QDir().mkpath(input + QStringLiteral("/empty/folder")));
    }

    QString MakeArchive(const QString &type)
    {
        const QString archive = dir.filePath(QStringLiteral("archive.") + type);
        RunTool(
            QStringLiteral("7z"),
            {QStringLiteral("a"), QStringLiteral("-t") + type, QStringLiteral("-mx=1"), archive, QStringLiteral(".")},
            input);
        return archive;
    }

    QTemporaryDir dir;
    QString input;
    QString target;
};

struct FormatCase
{
    const char *type;
    ArchiveFormat format;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.type;
}

class SevenZipFormatTest : public SevenZipTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(SevenZipFormatTest, UnpacksEveryFileOfAnArchiveMadeByThe7zCommand)
{
    MakeInputTree();
    const QString archive = MakeArchive(QString::fromLatin1(GetParam().type));

    Extract7z(archive, GetParam().format, target, Using(SystemLibrary));

    const auto expected = Files(input);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(Files(target), expected);
    // Folder items give no output: an empty folder is not created.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/empty")));
}

TEST_P(SevenZipFormatTest, ReplacesExistingFilesAndLeavesOthersAlone)
{
    WriteFile(input + QStringLiteral("/a/b/c/deep.txt"), "new content\n");
    const QString archive = MakeArchive(QString::fromLatin1(GetParam().type));
    WriteFile(target + QStringLiteral("/a/b/c/deep.txt"), "an older and much longer content that must not survive\n");
    WriteFile(target + QStringLiteral("/a/unrelated.txt"), "kept\n");

    Extract7z(archive, GetParam().format, target, Using(SystemLibrary));

    EXPECT_EQ(ReadFile(target + QStringLiteral("/a/b/c/deep.txt")), "new content\n");
    EXPECT_EQ(ReadFile(target + QStringLiteral("/a/unrelated.txt")), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, SevenZipFormatTest,
                         ::testing::Values(FormatCase{"7z", ArchiveFormat::SevenZip},
                                           FormatCase{"zip", ArchiveFormat::Zip}),
                         [](const auto &info) { return std::string(info.param.type); });

TEST_F(SevenZipTest, ItemsThatLeaveTheTargetWriteNothing)
{
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString archive = dir.filePath(QStringLiteral("crafted.zip"));
    const QString script = QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in sys.argv[2:]:
        z.writestr(zipfile.ZipInfo(name), b'content of ' + name.encode())
)");
    RunTool(QStringLiteral("python3"),
            {QStringLiteral("-c"), script, archive, QStringLiteral("../evil"), QStringLiteral("../../evil2"),
             outside + QStringLiteral("/abs.txt"), QStringLiteral("/abs/path"), QStringLiteral("a/../../b"),
             QStringLiteral("a/./../../c"), QStringLiteral("good/file.txt"), QStringLiteral("a/../inside.txt")},
            dir.path());
    const QString deepTarget = target + QStringLiteral("/deep");
    ASSERT_TRUE(QDir().mkpath(deepTarget));
    ASSERT_TRUE(QDir().mkpath(outside));

    Extract7z(archive, ArchiveFormat::Zip, deepTarget, Using(SystemLibrary));

    // Inside the target only the two harmless items; outside it nothing new.
    const std::map<std::string, std::string> expected = {
        {"target/deep/good/file.txt", "content of good/file.txt"},
        {"target/deep/inside.txt", "content of a/../inside.txt"},
    };
    auto written = Files(dir.path());
    written.erase("crafted.zip");
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs/path")));
}

TEST_F(SevenZipTest, DamagedOrForeignArchivesRaise)
{
    MakeInputTree();
    const QByteArray sevenZip = ReadFile(MakeArchive(QStringLiteral("7z")));
    const QString zip = MakeArchive(QStringLiteral("zip"));
    ASSERT_GT(sevenZip.size(), 4096);

    QByteArray badEndHeader = sevenZip;
    for (qsizetype i = badEndHeader.size() - 64; i < badEndHeader.size(); ++i)
        badEndHeader[i] = static_cast<char>(badEndHeader[i] ^ 0x5A);

    const struct
    {
        const char *name;
        QByteArray content;
        ArchiveFormat format;
    } cases[] = {
        {"truncated 7z", sevenZip.left(sevenZip.size() / 2), ArchiveFormat::SevenZip},
        {"7z with a damaged end header", badEndHeader, ArchiveFormat::SevenZip},
        {"Zip opened as 7z", ReadFile(zip), ArchiveFormat::SevenZip},
        {"7z opened as Zip", sevenZip, ArchiveFormat::Zip},
        {"empty file", QByteArray(), ArchiveFormat::SevenZip},
        {"random bytes", RandomBytes(100000, 7), ArchiveFormat::SevenZip},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("damaged"));
        WriteFile(path, c.content);
        const QString caseTarget = dir.filePath(QStringLiteral("out-") + QString::fromLatin1(c.name));
        // Open answers S_FALSE for a file that is not in the chosen format.
        EXPECT_EQ(test::ErrorText([&] { Extract7z(path, c.format, caseTarget, Using(SystemLibrary)); }),
                  QStringLiteral("Incorrect function."));
        EXPECT_FALSE(QFileInfo::exists(caseTarget));
    }
}

TEST_F(SevenZipTest, LibraryFaultsGiveTheirMessages)
{
    MakeInputTree();
    const QString archive = MakeArchive(QStringLiteral("7z"));
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/7z.so"));
    const QString notALibrary = dir.filePath(QStringLiteral("text.so"));
    WriteFile(notALibrary, "this is not a shared object\n");
    const QString noCreateObject = QStringLiteral(VYO_FAKE7Z_EMPTY);
    const QString noHandlerProperty = QStringLiteral(VYO_FAKE7Z_CREATE_ONLY);

    const struct
    {
        QString library;
        QString message;
    } cases[] = {
        {missing, QStringLiteral("Error loading library ") + missing},
        {notALibrary, QStringLiteral("Error loading library ") + notALibrary},
        {noCreateObject, noCreateObject + QStringLiteral(" is not a 7z library")},
        {noHandlerProperty, noHandlerProperty + QStringLiteral(" is not a Format library")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library.toStdString());
        EXPECT_EQ(test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, target, Using(c.library)); }),
                  c.message);
        // The library is unloaded before the error.
        EXPECT_FALSE(LibraryLoaded(c.library));
    }
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(SevenZipTest, FilesThatCannotBeCreatedRaiseNamingThem)
{
    MakeInputTree();
    const QString archive = MakeArchive(QStringLiteral("7z"));
    // The target lies below a regular file, so no folder can be made there.
    WriteFile(dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
    const QString blocked = dir.filePath(QStringLiteral("blocker/target"));
    const QString message =
        test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, blocked, Using(SystemLibrary)); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot create folder \"") + blocked)) << message.toStdString();

    // A folder standing where a file of the archive goes.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/top.txt")));
    const QString second =
        test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); });
    EXPECT_TRUE(second.startsWith(QStringLiteral("Cannot create file \"") + target + QStringLiteral("/top.txt\"")))
        << second.toStdString();
}

TEST_F(SevenZipTest, AMissingArchiveRaises)
{
    const QString missing = dir.filePath(QStringLiteral("missing.7z"));
    const QString message =
        test::ErrorText([&] { Extract7z(missing, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open file \"") + missing)) << message.toStdString();
}

TEST_F(SevenZipTest, ReleasesTheLibraryAndEveryFileOnEveryPath)
{
    MakeInputTree();
    const QString archive = MakeArchive(QStringLiteral("7z"));
    const QString zip = MakeArchive(QStringLiteral("zip"));
    ASSERT_FALSE(LibraryLoaded(SystemLibrary));

    Extract7z(archive, ArchiveFormat::SevenZip, target, Using(SystemLibrary));
    EXPECT_FALSE(LibraryLoaded(SystemLibrary));
    EXPECT_EQ(OpenFilesBelow(dir.path()), QStringList());

    EXPECT_NE(test::ErrorText([&] { Extract7z(zip, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); }),
              test::NoError);
    EXPECT_FALSE(LibraryLoaded(SystemLibrary));
    EXPECT_EQ(OpenFilesBelow(dir.path()), QStringList());
}

TEST_F(SevenZipTest, TheDefaultLibraryIsTheOneBesideTheProgram)
{
    EXPECT_EQ(SevenZipLibraryPath(), ProgramDir() + QStringLiteral("7z.so"));

    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere/7z.so"));
    SetSevenZipLibraryPath(elsewhere);
    EXPECT_EQ(SevenZipLibraryPath(), elsewhere);
    EXPECT_EQ(
        test::ErrorText([&] { Extract7z(dir.filePath(QStringLiteral("a.7z")), ArchiveFormat::SevenZip, target); }),
        QStringLiteral("Error loading library ") + elsewhere);

    SetSevenZipLibraryPath(QString());
    EXPECT_EQ(SevenZipLibraryPath(), ProgramDir() + QStringLiteral("7z.so"));
}

// Our declarations must agree with what the library itself exports.
TEST(SevenZipInterface, MatchesTheLibrary)
{
    using namespace sevenzip;
    QLibrary library(SystemLibrary);
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();

    const struct
    {
        const char *symbol;
        GUID ours;
    } ids[] = {
        {"IID_IProgress", IID_IProgress},
        {"IID_ISequentialInStream", IID_ISequentialInStream},
        {"IID_ISequentialOutStream", IID_ISequentialOutStream},
        {"IID_IInStream", IID_IInStream},
        {"IID_IArchiveOpenCallback", IID_IArchiveOpenCallback},
        {"IID_IArchiveExtractCallback", IID_IArchiveExtractCallback},
        {"IID_IInArchive", IID_IInArchive},
    };
    for (const auto &id : ids) {
        SCOPED_TRACE(id.symbol);
        const auto *theirs = reinterpret_cast<const GUID *>(library.resolve(id.symbol));
        ASSERT_NE(theirs, nullptr);
        EXPECT_TRUE(*theirs == id.ours);
    }

    // Interface type 0: plain COM layout, no virtual destructor in IUnknown.
    using GetModulePropFunc = HRESULT (*)(PROPID, PROPVARIANT *);
    const auto getModuleProp = reinterpret_cast<GetModulePropFunc>(library.resolve("GetModuleProp"));
    ASSERT_NE(getModuleProp, nullptr);
    PROPVARIANT value{};
    ASSERT_EQ(getModuleProp(0, &value), S_OK);
    EXPECT_EQ(value.vt, 19); // VT_UI4
    EXPECT_EQ(value.ulVal, 0u);
    library.unload();
}

} // namespace
} // namespace vyo
