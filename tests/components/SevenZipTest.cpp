/*
 * Unpacks archives with Extract7z and compares the files written, or the text of the error raised,
 * with what the archive should give. The archives are made on the spot by the host's 7z command or
 * a Python script from an input folder, and some are then damaged on purpose. Other tests watch
 * that the 7z library and the files are let go again, so the library must not stay loaded between
 * tests. The default library path is shared by the whole process and has to be reset by a test
 * that changes it. A last test compares the declared COM interfaces with the library's own.
 */
#include "components/SevenZip.h"
#include "components/SevenZipInterface.h"
#include "platform/Error.h"
#include "platform/program/Paths.h"
#include "support/DamagedArchive.h"
#include "support/ErrorText.h"
#include "support/FileLinks.h"
#include "support/FileSizeLimit.h"
#include "support/HostTool.h"
#include "support/SmallDisk.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "support/QtPrint.h"

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "platform/WindowsError.h"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <functional>
#include <iostream>
#include <map>
#include <utility>

namespace vyo {
namespace {

using test::FlipBytesOf;

using test::ReadFile;
using test::WriteFile;

// The path is fixed by the build and handed over through Using(), so these tests do not depend on
// a library lying beside the test program.
const QString SystemLibrary = QStringLiteral(VYO_SYSTEM_7Z_LIBRARY);

// Leaves the other options at their defaults; tests that need an archive name or an observer add
// it to the result.
ExtractOptions Using(const QString &library)
{
    ExtractOptions options;
    options.libraryPath = library;
    return options;
}

// Runs a tool to completion in `folder`; fails the test when it does not exit with 0.
void RunTool(const QString &program, const QStringList &arguments, const QString &folder)
{
    const test::ToolRun run = test::RunHostTool(program, arguments, folder);
    // An ASSERT leaves just this function: the failure is recorded, but the calling test carries
    // on with its next line.
    ASSERT_TRUE(run.finished) << program.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
}

// Every file below `root` by its relative path, with its content (small
// files) or its size and hash (large ones), readable in a failure report.
std::map<std::string, std::string> Files(const QString &root)
{
    std::map<std::string, std::string> files;
    // Hidden files are included so that a stray one is noticed. Folders are not listed, so an
    // empty folder does not show up in a comparison.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray content = ReadFile(path);
        // Relative keys make two trees comparable although their roots differ. Up to 64 bytes the
        // content itself is the value; big.bin, at 6291579 bytes, appears as its size and hash.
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
    // The generator fills 32-bit words, hence a quarter of the size: 200000 bytes take 50000
    // words. Random data hardly compresses, so archives of it stay about as large as the input.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

#ifdef Q_OS_WIN
// GetModuleHandleW does not raise the library's reference count, so there is nothing to release
// afterwards.
bool LibraryLoaded(const QString &path)
{
    // Looked up without loading it, like RTLD_NOLOAD.
    return GetModuleHandleW(QDir::toNativeSeparators(path).toStdWString().c_str()) != nullptr;
}

// Files below `folder` that something holds open: Windows refuses to open
// them for exclusive use (ERROR_SHARING_VIOLATION).
QStringList OpenFilesBelow(const QString &folder)
{
    QStringList open;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The share mode 0 asks for exclusive use, which fails as long as another handle is open.
        // A file that can be opened is closed again at once, and failures for other reasons are
        // not counted.
        const HANDLE handle = CreateFileW(QDir::toNativeSeparators(file).toStdWString().c_str(), GENERIC_READ, 0,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        else if (GetLastError() == ERROR_SHARING_VIOLATION)
            open.append(file);
    }
    return open;
}
#else
bool LibraryLoaded(const QString &path)
{
    // RTLD_NOLOAD gives a handle just for a library that is already loaded, but still raises its
    // reference count. Without the dlclose below, asking would itself keep the library loaded.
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
    // The links in /proc show resolved paths, so the folder has to be resolved too in case the
    // temporary folder is reached through a link. The slash keeps a sibling such as "/tmp/ab" from
    // matching "/tmp/a".
    const QString prefix = QFileInfo(folder).canonicalFilePath() + u'/';
    // The entries are symbolic links, one per descriptor. QDir::System also lists those whose
    // target is not an existing file, such as pipes and sockets.
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &fd : fds) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix))
            open.append(target);
    }
    return open;
}
#endif

class SevenZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Just the paths are set here. The folders come into being when a test writes into them,
        // so a test can also check that the target was not created.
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
        // The odd 123 bytes keep the file from ending on a round block boundary, so the last,
        // partly filled piece is covered too.
        WriteFile(input + QStringLiteral("/data/big.bin"), RandomBytes(6 * 1024 * 1024 + 123, 42));
        ASSERT_TRUE(QDir().mkpath(input + QStringLiteral("/empty/folder")));
    }

    // Runs inside the input folder and packs ".", so item names are relative to it and a file
    // comes out at the same place below the target. The name depends on the type, so a 7z and a
    // zip can lie side by side.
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

// Pairs the type name the 7z command understands with the format Extract7z is told. The name also
// ends up in the test's name.
struct FormatCase
{
    const char *type;
    ArchiveFormat format;
};

// GoogleTest finds this by its name and argument type and uses it in reports, where it would
// otherwise print the raw bytes of the struct.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.type;
}

// WithParamInterface adds GetParam() without a second ::testing::Test base, which TestWithParam
// would bring along beside the one from SevenZipTest.
class SevenZipFormatTest : public SevenZipTest, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(SevenZipFormatTest, UnpacksEveryFileOfAnArchiveMadeByThe7zCommand)
{
    MakeInputTree();
    const QString archive = MakeArchive(QString::fromLatin1(GetParam().type));

    // The target does not exist yet, so the unpack has to create it along with the nested folders.
    Extract7z(archive, GetParam().format, target, Using(SystemLibrary));

    const auto expected = Files(input);
    // Guards the comparison below: with an input tree that was not written, two empty maps would
    // agree.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(Files(target), expected);
    // Folder items give no output: an empty folder is not created.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/empty")));
}

TEST_P(SevenZipFormatTest, ReplacesExistingFilesAndLeavesOthersAlone)
{
    WriteFile(input + QStringLiteral("/a/b/c/deep.txt"), "new content\n");
    const QString archive = MakeArchive(QString::fromLatin1(GetParam().type));
    // The old content is longer than the new, so a file that was overwritten without being cut to
    // length would keep a visible tail.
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
    // Python's zipfile stores the names as given, ".." and leading slash included. The content
    // repeats the name, so a file that turns up in the wrong place tells which item made it.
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
    // The target lies two levels below the temporary folder, so "../evil" would land at
    // target/evil and "../../evil2" beside target. Both spots are still inside the folder that
    // Files() looks through afterwards.
    const QString deepTarget = target + QStringLiteral("/deep");
    ASSERT_TRUE(QDir().mkpath(deepTarget));
    // Exists beforehand, so a missing folder cannot be the reason why abs.txt is not written.
    ASSERT_TRUE(QDir().mkpath(outside));

    // Must not raise: an item that leaves the target is passed over and the others are still
    // unpacked. "a/../inside.txt" contains ".." but ends up inside, so it counts as harmless.
    Extract7z(archive, ArchiveFormat::Zip, deepTarget, Using(SystemLibrary));

    // Inside the target only the two harmless items; outside it nothing new.
    const std::map<std::string, std::string> expected = {
        {"target/deep/good/file.txt", "content of good/file.txt"},
        {"target/deep/inside.txt", "content of a/../inside.txt"},
    };
    auto written = Files(dir.path());
    // The archive itself lies in the folder being listed.
    written.erase("crafted.zip");
    EXPECT_EQ(written, expected);
    // This item points outside the temporary folder, where the listing above cannot see it.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs/path")));
}

// An archive that holds a symbolic link is refused whole, naming the
// archive and the link, before anything is written.
TEST_F(SevenZipTest, ArchivesHoldingALinkAreRefusedBeforeAnythingIsWritten)
{
    WriteFile(input + QStringLiteral("/REX.exe"), "rex");
    WriteFile(input + QStringLiteral("/data/units.txt"), "units");
    // The target is relative to the link's own folder, so from data/ it leads to the REX.exe
    // written above. The link is a valid one, and being a link is the sole reason to refuse it.
    test::MakeSymbolicLink(QStringLiteral("../REX.exe"), input + QStringLiteral("/data/link.exe"));
    // MakeSymbolicLink reports trouble as a test failure and not as a return value.
    ASSERT_FALSE(HasFailure());
    const QString crafted = dir.filePath(QStringLiteral("crafted.zip"));
    // A Unix symbolic link as zip tools store it: mode 0120777 in the high
    // half of the external attributes, the target as the data.
    RunTool(QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('REX.exe', b'rex')
    info = zipfile.ZipInfo('data/link.exe')
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    z.writestr(info, b'/etc/passwd')
)"),
             crafted},
            dir.path());
    const struct
    {
        const char *name;
        // Set for the script's archive; the other two are made inside the loop, where the input
        // tree with its link is packed.
        QString archive; // made by `make` below when empty
        const char *type;
        ArchiveFormat format;
    } cases[] = {
        {"7z, link stored by 7z -snl", {}, "7z", ArchiveFormat::SevenZip},
        {"zip, link stored by 7z -snl", {}, "zip", ArchiveFormat::Zip},
        {"zip, link made by another zip tool", crafted, "zip", ArchiveFormat::Zip},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString archive = c.archive;
        if (archive.isEmpty()) {
            archive = dir.filePath(QStringLiteral("linked.") + QString::fromLatin1(c.type));
            // The switch -snl makes 7z store the link itself, which is what the test needs in the
            // archive.
            RunTool(QStringLiteral("7z"),
                    {QStringLiteral("a"), QStringLiteral("-t") + QString::fromLatin1(c.type), QStringLiteral("-snl"),
                     archive, QStringLiteral(".")},
                    input);
        }
        ExtractOptions options = Using(SystemLibrary);
        // The file on disk is called linked.7z, linked.zip or crafted.zip. The message has to use
        // this name instead, even for the zips.
        options.archiveName = QStringLiteral("REX.7z");

        EXPECT_EQ(test::ErrorText([&] { Extract7z(archive, c.format, target, options); }),
                  QStringLiteral("REX.7z holds a link (\"%1\"); archives with links are not installed.")
                      .arg(QDir::toNativeSeparators(QStringLiteral("data/link.exe"))));
        // REX.exe and units.txt are ordinary files, and they must not be written either.
        EXPECT_TRUE(Files(target).empty());
    }
}

// `stored7z` (made with -mx=0 -mhc=off: Copy coders, a plain header) with
// the method id of every coder replaced by one the library does not have,
// and both header checksums made right again.
QByteArray WithUnknownMethod(const QByteArray &stored7z, const QString &folder)
{
    const QString archive = QDir(folder).filePath(QStringLiteral("unknown-method.7z"));
    // The script edits the archive in place, so the bytes go through a file and are read back at
    // the end.
    WriteFile(archive, stored7z);
    // The first 32 bytes hold the offset, size and checksum of the end header, which must be plain
    // for the search to work. In each folder record the bytes 01 01 00 become 01 01 7E. The order
    // of the two checksums matters: the one at 8 covers bytes 12 to 31, and the header's own
    // checksum at 28 lies in that range, so it has to be written first. With a wrong checksum the
    // library would reject the header before it looked at the method.
    RunTool(QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral(R"(
import re, struct, sys, zlib
data = bytearray(open(sys.argv[1], 'rb').read())
offset, size = struct.unpack_from('<QQ', data, 12)
header = bytearray(data[32 + offset:32 + offset + size])
# kFolder, n folders, not external, each with one coder: flags 0x01 (id of
# one byte), id 0x00 (Copy)
match = re.search(rb'\x0b([\x01-\x7f])\x00', header)
count = match.group(1)[0]
for i in range(count):
    at = match.end() + 3 * i
    assert header[at:at + 3] == b'\x01\x01\x00'
    header[at + 2] = 0x7E
data[32 + offset:32 + offset + size] = header
struct.pack_into('<I', data, 28, zlib.crc32(header))
struct.pack_into('<I', data, 8, zlib.crc32(bytes(data[12:32])))
open(sys.argv[1], 'wb').write(data)
)"),
             archive},
            folder);
    return ReadFile(archive);
}

// Each damaged or foreign file fails the unpack with a message that names
// the archive as the player knows it and says what is wrong with it.
TEST_F(SevenZipTest, DamagedOrForeignArchivesRaiseNamingTheArchive)
{
    const QByteArray rex = RandomBytes(200000, 5);
    // 64 bytes from the middle of REX.exe. In an archive stored without compression they appear
    // unchanged, so FlipBytesOf can find the spot.
    const QByteArray marker = rex.mid(100000, 64);
    WriteFile(input + QStringLiteral("/REX.exe"), rex);
    WriteFile(input + QStringLiteral("/readme.txt"), "read me\n");
    const auto make = [&](const QString &type, const QStringList &switches) {
        const QString archive = dir.filePath(QStringLiteral("made.") + type);
        // The command "7z a" updates an archive that is already there. Removing it makes each call
        // start anew with its own switches.
        QFile::remove(archive);
        RunTool(QStringLiteral("7z"),
                QStringList{QStringLiteral("a"), QStringLiteral("-t") + type} + switches +
                    QStringList{archive, QStringLiteral(".")},
                input);
        return ReadFile(archive);
    };
    const QByteArray stored7z = make(QStringLiteral("7z"), {QStringLiteral("-mx=0"), QStringLiteral("-mhc=off")});
    const QByteArray packed7z = make(QStringLiteral("7z"), {QStringLiteral("-mx=5")});
    const QByteArray storedZip = make(QStringLiteral("zip"), {QStringLiteral("-mx=0")});
    const QByteArray packedZip = make(QStringLiteral("zip"), {QStringLiteral("-mx=5")});
    QByteArray badEndHeader = packed7z;
    // A 7z keeps its header at the end, so these 64 bytes hit the header while the start of the
    // file still identifies it as a 7z. XOR with a value other than zero changes each byte it is
    // applied to.
    for (qsizetype i = badEndHeader.size() - 64; i < badEndHeader.size(); ++i)
        badEndHeader[i] = static_cast<char>(badEndHeader[i] ^ 0x5A);

    const QString damaged7z = QStringLiteral("REX.7z is damaged (%1). Please try again.");
    const QString damagedZip = QStringLiteral("edu.zip is damaged (%1). Please try again.");
    // The message follows from what is broken. Changed data in a whole structure is a CRC error, a
    // lost tail is an unexpected end, and a file whose start does not fit the format is no archive
    // of that kind. An empty file belongs to the last group, not to the damaged ones. For the
    // compressed 7z the sample is taken from a third of the way in, and is looked up in the same
    // bytes.
    const struct
    {
        const char *name;
        QByteArray content;
        ArchiveFormat format;
        QString message;
    } cases[] = {
        {"7z item with 8 flipped bytes", FlipBytesOf(stored7z, marker, 8), ArchiveFormat::SevenZip,
         damaged7z.arg(QStringLiteral("CRC error in REX.exe"))},
        {"compressed 7z with flipped bytes", FlipBytesOf(packed7z, packed7z.mid(packed7z.size() / 3, 16), 8),
         ArchiveFormat::SevenZip, damaged7z.arg(QStringLiteral("CRC error in REX.exe"))},
        {"7z with an unknown method", WithUnknownMethod(stored7z, dir.path()), ArchiveFormat::SevenZip,
         damaged7z.arg(QStringLiteral("unsupported compression method in REX.exe"))},
        {"7z cut in half", packed7z.left(packed7z.size() / 2), ArchiveFormat::SevenZip,
         damaged7z.arg(QStringLiteral("unexpected end of the archive"))},
        {"7z with a damaged end header", badEndHeader, ArchiveFormat::SevenZip,
         damaged7z.arg(QStringLiteral("headers error"))},
        {"Zip item with 8 flipped bytes", FlipBytesOf(storedZip, marker, 8), ArchiveFormat::Zip,
         damagedZip.arg(QStringLiteral("CRC error in REX.exe"))},
        {"Zip cut to 60%", packedZip.left(packedZip.size() * 6 / 10), ArchiveFormat::Zip,
         damagedZip.arg(QStringLiteral("unexpected end of the archive"))},
        {"Zip opened as 7z", packedZip, ArchiveFormat::SevenZip, QStringLiteral("REX.7z is not a 7z archive")},
        {"7z opened as Zip", packed7z, ArchiveFormat::Zip, QStringLiteral("edu.zip is not a Zip archive")},
        {"empty file", QByteArray(), ArchiveFormat::SevenZip, QStringLiteral("REX.7z is not a 7z archive")},
        {"web page", QByteArray("<html>Not found</html>\n").repeated(40), ArchiveFormat::Zip,
         QStringLiteral("edu.zip is not a Zip archive")},
        {"random bytes", RandomBytes(100000, 7), ArchiveFormat::SevenZip, QStringLiteral("REX.7z is not a 7z archive")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The name has no suffix, so neither the format nor the name in the message can come from
        // the path.
        const QString path = dir.filePath(QStringLiteral("download"));
        WriteFile(path, c.content);
        // A target per case, so output left by one cannot influence the next.
        const QString caseTarget = dir.filePath(QStringLiteral("out-") + QString::fromLatin1(c.name));
        ExtractOptions options = Using(SystemLibrary);
        // Has to agree with the expected texts above, which say edu.zip for the Zip format and
        // REX.7z for 7z, whatever the content really is.
        options.archiveName = c.format == ArchiveFormat::Zip ? QStringLiteral("edu.zip") : QStringLiteral("REX.7z");
        EXPECT_EQ(test::ErrorText([&] { Extract7z(path, c.format, caseTarget, options); }), c.message);
    }

    // The archives themselves are sound.
    for (const QByteArray &sound : {stored7z, packed7z, storedZip, packedZip}) {
        const QString path = dir.filePath(QStringLiteral("sound"));
        WriteFile(path, sound);
        const QString soundTarget = dir.filePath(QStringLiteral("sound-out"));
        // A zip file begins with the letters "PK", which is enough to tell the four archives apart
        // by format.
        const ArchiveFormat format = sound.startsWith("PK") ? ArchiveFormat::Zip : ArchiveFormat::SevenZip;
        // Shows that the errors above come from the damage and not from the switches the archives
        // were made with.
        EXPECT_EQ(test::ErrorText([&] { Extract7z(path, format, soundTarget, Using(SystemLibrary)); }), test::NoError);
        EXPECT_EQ(ReadFile(soundTarget + QStringLiteral("/REX.exe")), rex);
    }
}

TEST_F(SevenZipTest, LibraryFaultsGiveTheirMessages)
{
    MakeInputTree();
    const QString archive = MakeArchive(QStringLiteral("7z"));
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/7z.so"));
    const QString notALibrary = dir.filePath(QStringLiteral("text.so"));
    WriteFile(notALibrary, "this is not a shared object\n");
    // This library and the next do load, but each is refused at its own step: the first as no 7z
    // library, the second as no Format library.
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
        // The archive is sound in all four cases, so the message can only be about the library.
        EXPECT_EQ(test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, target, Using(c.library)); }),
                  c.message);
        // The library is unloaded before the error.
        EXPECT_FALSE(LibraryLoaded(c.library));
    }
    // The library is dealt with before the target is touched, so these errors do not even leave an
    // empty folder behind.
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(SevenZipTest, FilesThatCannotBeCreatedRaiseNamingThem)
{
    MakeInputTree();
    const QString archive = MakeArchive(QStringLiteral("7z"));
    // The target lies below a regular file, so no folder can be made there.
    WriteFile(dir.filePath(QStringLiteral("blocker")), "a file, not a folder");
    const QString blocked = dir.filePath(QStringLiteral("blocker/target"));
    // The expected text is a prefix, because what follows depends on which folder was tried and on
    // the system's reason.
    const QString message =
        test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, blocked, Using(SystemLibrary)); });
    // Paths are shown in the system's form (backslashes on Windows).
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot create folder \"") + QDir::toNativeSeparators(blocked)))
        << message.toStdString();

    // A folder standing where a file of the archive goes.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/top.txt")));
    // top.txt is now a folder inside the target, so the target itself is usable and the error has
    // to name the single file.
    const QString second =
        test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); });
    EXPECT_TRUE(second.startsWith(QStringLiteral("Cannot create file \"") +
                                  QDir::toNativeSeparators(target + QStringLiteral("/top.txt\""))))
        << second.toStdString();
}

// The unpacked size is weighed against the free space before anything is
// written; a short disk says how short, and the target stays as it was.
TEST_F(SevenZipTest, AnArchiveLargerThanTheFreeSpaceWritesNothing)
{
    // The disk may not be available on the machine running the test, in which case the test is
    // skipped with the reason.
    test::SmallDisk disk(1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    // The archive is made in the temporary folder, not on the small disk, so it takes nothing from
    // the space being measured.
    WriteFile(input + QStringLiteral("/REX.exe"), RandomBytes(3 * 1024 * 1024, 9));
    const QString archive = MakeArchive(QStringLiteral("7z"));
    const QString diskTarget = disk.path() + QStringLiteral("/game");
    ASSERT_TRUE(QDir().mkpath(diskTarget));

    ExtractOptions options = Using(SystemLibrary);
    options.archiveName = QStringLiteral("REX.7z");
    // The file has 3145728 bytes and is reported as 3.0 MB, so a megabyte is counted as 1024 *
    // 1024 bytes. The sizes show that the space needed is that of the unpacked files.
    EXPECT_EQ(test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, diskTarget, options); }),
              QStringLiteral("Not enough free space on %1: 3.0 MB needed, 1.0 MB available.").arg(disk.root()));
    EXPECT_TRUE(QDir(diskTarget).isEmpty());

    // Room for the files: they are written.
    QDir(input).removeRecursively();
    // Half a megabyte fits on the same disk, which shows that the refusal above was about the size
    // and not about the disk.
    WriteFile(input + QStringLiteral("/REX.exe"), RandomBytes(512 * 1024, 9));
    const QString small = MakeArchive(QStringLiteral("zip"));
    EXPECT_EQ(test::ErrorText([&] { Extract7z(small, ArchiveFormat::Zip, diskTarget, options); }), test::NoError);
}

// Another program fills the disk once the unpack has begun: the space was
// there when it was weighed, and the write that fails says that the disk is
// full, whatever file or folder it was making.
TEST_F(SevenZipTest, ADiskThatFillsUpWhileUnpackingSaysSo)
{
    test::SmallDisk disk(4 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    // Fills the disk up to a few kilobytes when the first file is begun.
    class Filler final : public UnpackObserver
    {
    public:
        explicit Filler(QString path)
            : path_(std::move(path))
        {
        }
        void unpackTotal(std::uint64_t) override {}
        void unpackCompleted(std::uint64_t) override {}
        void unpackFile(const QString &) override
        {
            // Sets the flag and returns its old value: the first file gets past this line, and
            // later ones return here. The disk is thus filled once, after the free space has been
            // weighed.
            if (std::exchange(filled_, true))
                return;
            QFile filler(path_);
            if (!filler.open(QIODevice::WriteOnly))
                return;
            const QByteArray block(4096, 'f');
            // The flush hands each block to the system at once. Without it the data could wait in
            // QFile's buffer, and the full disk would go unnoticed for a while.
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }

    private:
        QString path_;
        bool filled_ = false;
    };
    const struct
    {
        const char *name;
        const char *type;
        ArchiveFormat format;
        // Called inside the loop, once the input folder has been emptied, so the cases do not mix
        // their files.
        std::function<void()> make;
    } cases[] = {
        {"7z, one large file", "7z", ArchiveFormat::SevenZip,
         [&] { WriteFile(input + QStringLiteral("/REX.exe"), RandomBytes(1024 * 1024, 6)); }},
        {"zip, one large file", "zip", ArchiveFormat::Zip,
         [&] { WriteFile(input + QStringLiteral("/REX.exe"), RandomBytes(1024 * 1024, 7)); }},
        {"7z, many folders", "7z", ArchiveFormat::SevenZip,
         [&] {
             // 400 files of 3000 bytes are 1200000 bytes, well below the 4 MiB of the disk, so the
             // check before the unpack lets them through. With a folder for each file, the failing
             // step may just as well be making a folder.
             for (int i = 0; i < 400; ++i)
                 WriteFile(input + QStringLiteral("/data/f%1/units.txt").arg(i), RandomBytes(3000, quint32(i)));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(input).removeRecursively();
        QDir().mkpath(input);
        c.make();
        const QString archive = MakeArchive(QString::fromLatin1(c.type));
        const QString diskTarget = disk.path() + QStringLiteral("/game");
        QDir(diskTarget).removeRecursively();
        // The filler of the case before still takes up the disk. Left there, it would make the
        // check before the unpack fail, which is not what is tested here.
        QFile::remove(disk.path() + QStringLiteral("/filler"));
        ASSERT_TRUE(QDir().mkpath(diskTarget));
        // A new one per case, since its flag is not reset. It is declared before the options that
        // point to it and outlives the unpack.
        Filler filler(disk.path() + QStringLiteral("/filler"));
        ExtractOptions options = Using(SystemLibrary);
        options.archiveName = QStringLiteral("Veyra1.2_VYO.7z");
        options.observer = &filler;

        const QString message = test::ErrorText([&] { Extract7z(archive, c.format, diskTarget, options); });

        // "to unpack" with the archive's name sets this text apart from the one of the check
        // beforehand, which gives the sizes needed and available. The rest, from the bracket on,
        // differs by case and is left open.
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("Not enough free space on %1 to unpack Veyra1.2_VYO.7z (").arg(disk.root())))
            << message.toStdString();
        // Looks at the folder holding the archive, which must be closed after the failed write.
        EXPECT_EQ(OpenFilesBelow(dir.path()), QStringList());
    }
}

// A write the system refuses (here: past the process's file-size limit)
// fails the unpack and names the file.
TEST_F(SevenZipTest, AFailedWriteRaisesNamingTheFile)
{
    VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    WriteFile(input + QStringLiteral("/REX.exe"), RandomBytes(300 * 1024, 4));
    // Made before the limit is set: the archive is itself about 300 KiB and would go past the 100
    // KiB allowed.
    const QString archive = MakeArchive(QStringLiteral("7z"));
    // Declared outside the block so that the limit is gone again before the message is checked.
    QString message;
    {
        test::FileSizeLimit limit(100 * 1024);
        message = test::ErrorText([&] { Extract7z(archive, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); });
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to write \"%1/REX.exe\": ").arg(target)))
        << message.toStdString();
    // The target lies in this folder too, so the half-written REX.exe has to be closed as well as
    // the archive.
    EXPECT_EQ(OpenFilesBelow(dir.path()), QStringList());
}

TEST_F(SevenZipTest, AMissingArchiveRaises)
{
    const QString missing = dir.filePath(QStringLiteral("missing.7z"));
    // Library and target are in order here, so the message has to name the archive by its full
    // path.
    const QString message =
        test::ErrorText([&] { Extract7z(missing, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot open file \"") + QDir::toNativeSeparators(missing)))
        << message.toStdString();
}

TEST_F(SevenZipTest, ReleasesTheLibraryAndEveryFileOnEveryPath)
{
    MakeInputTree();
    const QString archive = MakeArchive(QStringLiteral("7z"));
    const QString zip = MakeArchive(QStringLiteral("zip"));
    // The checks below mean something only if the library is not loaded beforehand, for instance
    // by another test in the same process.
    ASSERT_FALSE(LibraryLoaded(SystemLibrary));

    Extract7z(archive, ArchiveFormat::SevenZip, target, Using(SystemLibrary));
    EXPECT_FALSE(LibraryLoaded(SystemLibrary));
    EXPECT_EQ(OpenFilesBelow(dir.path()), QStringList());

    // A zip opened as a 7z fails after the library has been loaded, so this covers the release on
    // the way out through an error.
    EXPECT_NE(test::ErrorText([&] { Extract7z(zip, ArchiveFormat::SevenZip, target, Using(SystemLibrary)); }),
              test::NoError);
    EXPECT_FALSE(LibraryLoaded(SystemLibrary));
    EXPECT_EQ(OpenFilesBelow(dir.path()), QStringList());
}

TEST_F(SevenZipTest, TheDefaultLibraryIsTheOneBesideTheProgram)
{
    EXPECT_EQ(SevenZipLibraryPath(), ProgramDir() + QStringLiteral(VYO_7Z_FILE_NAME));

    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere/7z.so"));
    // The path is taken over as it is, without a check that a library exists there; the fault
    // shows up when an unpack tries to load it.
    SetSevenZipLibraryPath(elsewhere);
    EXPECT_EQ(SevenZipLibraryPath(), elsewhere);
    // Called without options, so the default path is used. The archive a.7z does not exist either,
    // and since the message is about the library, that is loaded before the archive is opened.
    EXPECT_EQ(
        test::ErrorText([&] { Extract7z(dir.filePath(QStringLiteral("a.7z")), ArchiveFormat::SevenZip, target); }),
        QStringLiteral("Error loading library ") + elsewhere);

    // An empty path brings back the one beside the program. The setting belongs to the process, so
    // leaving it changed would reach into later tests.
    SetSevenZipLibraryPath(QString());
    EXPECT_EQ(SevenZipLibraryPath(), ProgramDir() + QStringLiteral(VYO_7Z_FILE_NAME));
}

// Our declarations must agree with what the library itself exports.
TEST(SevenZipInterface, MatchesTheLibrary)
{
    using namespace sevenzip;
    // Loads the library directly, without Extract7z, so that its exports can be looked up by name.
    QLibrary library(SystemLibrary);
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
#ifdef Q_OS_WIN
    // 7z.dll exports no interface ids (7z.so does): only its interface type
    // is checked there.
    std::cout << "not on Windows: the interface ids, which 7z.dll does not export\n";
#else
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
        {"IID_ISetProperties", IID_ISetProperties},
    };
    for (const auto &id : ids) {
        SCOPED_TRACE(id.symbol);
        // These symbols are data, not functions: the address found is that of the GUID itself,
        // hence the cast to a GUID pointer.
        const auto *theirs = reinterpret_cast<const GUID *>(library.resolve(id.symbol));
        ASSERT_NE(theirs, nullptr);
        // Interfaces are requested from the library by these ids, so a wrong digit in ours would
        // make the request fail rather than the build.
        EXPECT_TRUE(*theirs == id.ours);
    }
#endif

    // Interface type 0: plain COM layout, no virtual destructor in IUnknown.
    using GetModulePropFunc = HRESULT (*)(PROPID, PROPVARIANT *);
    const auto getModuleProp = reinterpret_cast<GetModulePropFunc>(library.resolve("GetModuleProp"));
    ASSERT_NE(getModuleProp, nullptr);
    // Set to zero first, so vt cannot hold the expected type by chance if the call leaves the
    // value alone.
    PROPVARIANT value{};
    ASSERT_EQ(getModuleProp(0, &value), S_OK);
    // ulVal is one member of a union and has a meaning only when vt says so, which is why the type
    // is checked along with the value.
    EXPECT_EQ(value.vt, 19); // VT_UI4
    EXPECT_EQ(value.ulVal, 0u);
    // QLibrary does not unload when it is destroyed. Left loaded, the library would break the
    // tests that expect it to be absent from the process.
    library.unload();
}

} // namespace
} // namespace vyo
