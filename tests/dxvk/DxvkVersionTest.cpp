#include "dxvk/DxvkVersion.h"

#include "dxvk/DxvkFixtures.h"
#include "platform/Error.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include <functional>
#include <limits>
#include <ostream>

namespace vyo {

void PrintTo(const TDxvkVersion &v, std::ostream *os)
{
    *os << '(' << v.Major << ", " << v.Minor << ", " << v.Patch << ')';
}

namespace {

using test::WriteFile;

struct TextCase
{
    const char *input;
    TDxvkVersion expected;
};

TEST(ParseDxvkVersion, ReadsTheLeftmostVersionInText)
{
    const TextCase cases[] = {
        // The examples of the version rule.
        {"v2.3.1", {2, 3, 1}},
        {"v2.3", {2, 3, 0}},
        {"v1.10.3", {1, 10, 3}},
        {"v2.31", {2, 31, 0}},
        {"v2.3.", {2, 3, 0}},
        {"dxvk-v2.3-rc1", {2, 3, 0}},
        {"v2.x v3.4", {3, 4, 0}},
        {"2.3", {0, 0, 0}},
        {"V2.3", {0, 0, 0}},
        {"v2", {0, 0, 0}},
        // A failed start is looked at again: the byte that broke it may
        // begin the match.
        {"vv2.3", {2, 3, 0}},
        {"v2v3.4", {3, 4, 0}},
        {"v2.v3.4.5", {3, 4, 5}},
        {"v.1 v1. v1.2", {1, 2, 0}},
        // Greedy numbers, only the third is optional, a fourth is ignored.
        {"v1.2.3.4", {1, 2, 3}},
        {"v1.2..3", {1, 2, 0}},
        {"v1.2.x", {1, 2, 0}},
        {"v007.08.009", {7, 8, 9}},
        {"", {0, 0, 0}},
        {"version 2.3", {0, 0, 0}},
        {"v2147483647.0.2147483647", {std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max()}},
        // An oversized number in text that is no match does not matter.
        {"v99999999999x v1.2", {1, 2, 0}},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(ParseDxvkVersion(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST(ParseDxvkVersion, NonAsciiDigitsAndLettersTakeNoPart)
{
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("v\uFF12.\uFF13")), TDxvkVersion{}); // full-width digits
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("v\u0662.\u0663")), TDxvkVersion{}); // Arabic-Indic digits
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("\u00fcv\u00e9 v2.3")), (TDxvkVersion{2, 3, 0}));
}

TEST(ParseDxvkVersion, ANumberBeyond32BitsRaises)
{
    for (const char *input : {"v2147483648.0", "v1.4294967296", "v1.2.99999999999", "x v1.2.000000000002147483648",
                              "v1.99999999999999999999999999999999999999999999999999999"}) {
        EXPECT_THROW(ParseDxvkVersion(QString::fromLatin1(input)), Error) << input;
    }
    // Leading zeros do not make a number large.
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("v00000000000000000001.2")), (TDxvkVersion{1, 2, 0}));
}

// The scanner against the regular-expression engine on random byte strings
// made of the pattern's own characters and some that must not matter, fed
// in pieces of random sizes: `rounds` inputs of up to `maxLength` bytes, in
// pieces of 1 to `maxPiece` bytes, with a run of digits at one position in
// `runEvery` (the fewer, the later the first match).
void ExpectScannerAgreesWithPattern(int rounds, int maxLength, int maxPiece, int runEvery, quint32 seed)
{
    const QRegularExpression pattern(QStringLiteral("v(\\d+)\\.(\\d+)\\.?(\\d+)?"));
    const char alphabet[] = {'v', 'v', 'V', '.', '.', '.', '1', '2', '0', '9', 'x', '\0', '\n', '\xff', '\xb2'};
    QRandomGenerator random(seed);
    for (int round = 0; round < rounds; ++round) {
        QByteArray input;
        const int length = random.bounded(maxLength);
        for (int i = 0; i < length; ++i) {
            if (random.bounded(runEvery) == 0) { // a long digit run now and then
                input += QByteArray(random.bounded(1, 13), static_cast<char>('0' + random.bounded(10)));
                continue;
            }
            input += alphabet[random.bounded(int(sizeof alphabet))];
        }

        std::optional<TDxvkVersion> expected;
        bool expectTooLarge = false;
        const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(input));
        if (m.hasMatch()) {
            qint64 v[3] = {};
            for (int g = 0; g < 3; ++g) {
                bool ok = true;
                v[g] = m.captured(g + 1).isEmpty() ? 0 : m.captured(g + 1).toLongLong(&ok);
                expectTooLarge = expectTooLarge || !ok || v[g] > std::numeric_limits<int32_t>::max();
            }
            expected = TDxvkVersion{int32_t(v[0]), int32_t(v[1]), int32_t(v[2])};
        }

        DxvkVersionScanner scanner;
        for (qsizetype at = 0; at < input.size();) {
            const qsizetype piece = random.bounded(1, maxPiece + 1);
            scanner.feed(input.constData() + at, std::size_t(std::min(piece, input.size() - at)));
            at += piece;
        }
        const std::string shown = input.toPercentEncoding().toStdString();
        if (expectTooLarge) {
            EXPECT_THROW(scanner.finish(), Error) << shown;
        } else {
            EXPECT_EQ(scanner.finish(), expected) << shown;
        }
    }
}

TEST(DxvkVersionScanner, AgreesWithTheRegularExpressionEngine)
{
    ExpectScannerAgreesWithPattern(20000, 30, 5, 8, 20240601);
}

// Long inputs in long pieces: the scanner's wide search (sixteen bytes at a
// time) meets matches at every offset, across its chunks and across pieces.
TEST(DxvkVersionScanner, AgreesWithTheRegularExpressionEngineOnLongInputs)
{
    ExpectScannerAgreesWithPattern(3000, 400, 120, 8, 20261218);
    // Versions seldom and late, as in a library.
    ExpectScannerAgreesWithPattern(3000, 2000, 300, 200, 20261219);
}

class ParseDxvkVersionFolder : public ::testing::Test
{
protected:
    QString library() const { return dir.filePath(QStringLiteral("d3d9.dll")); }
    QTemporaryDir dir;
};

TEST_F(ParseDxvkVersionFolder, FolderWithoutLibraryIsNoVersion)
{
    EXPECT_EQ(ParseDxvkVersion(dir.path()), TDxvkVersion{});
    EXPECT_EQ(ParseDxvkVersion(dir.path() + u'/'), TDxvkVersion{});
}

TEST_F(ParseDxvkVersionFolder, FindsTheVersionAmongBinaryBytes)
{
    QByteArray bytes = test::RandomBytes(200000, 7).replace('v', 'w');
    // Decoys: a capital V, a v without a dot or digits, NUL inside a version.
    bytes += test::Bytes("MZ\0\0\xff\xfeV9.9.9 v. v3 v4\0.5 v6.\n7 \x80v");
    bytes += test::Bytes("v2.3.1\0\0dxvk v9.9.9");
    bytes += test::RandomBytes(100000, 8);
    WriteFile(library(), bytes);
    EXPECT_EQ(ParseDxvkVersion(dir.path()), (TDxvkVersion{2, 3, 1}));
    // A trailing separator on the folder is not doubled.
    EXPECT_EQ(ParseDxvkVersion(dir.path() + u'/'), (TDxvkVersion{2, 3, 1}));
}

TEST_F(ParseDxvkVersionFolder, TheFirstMatchWinsEvenWhenItIsUnrelatedText)
{
    WriteFile(library(), test::Bytes("\0\x01 built with compiler v12.2 \0 dxvk v2.3.1\0"));
    EXPECT_EQ(ParseDxvkVersion(dir.path()), (TDxvkVersion{12, 2, 0}));
}

TEST_F(ParseDxvkVersionFolder, LibraryWithoutVersionIsNoVersion)
{
    WriteFile(library(), test::RandomBytes(300000, 9).replace('v', 'V'));
    EXPECT_EQ(ParseDxvkVersion(dir.path()), TDxvkVersion{});
    WriteFile(library(), QByteArray());
    EXPECT_EQ(ParseDxvkVersion(dir.path()), TDxvkVersion{});
}

// The library is read in blocks; a version that straddles a block boundary
// or ends the file is still read whole.
TEST_F(ParseDxvkVersionFolder, VersionAcrossReadBoundariesAndAtTheEnd)
{
    for (const qsizetype offset : {qsizetype(0), qsizetype(256 * 1024 - 1), qsizetype(256 * 1024 - 4),
                                   qsizetype(256 * 1024 - 8), qsizetype(512 * 1024 - 2)}) {
        QByteArray bytes(offset, 'x');
        bytes += "v12.345.6789";
        WriteFile(library(), bytes);
        EXPECT_EQ(ParseDxvkVersion(dir.path()), (TDxvkVersion{12, 345, 6789})) << offset;
        WriteFile(library(), bytes + "012 and more");
        EXPECT_EQ(ParseDxvkVersion(dir.path()), (TDxvkVersion{12, 345, 6789012})) << offset;
    }
}

TEST_F(ParseDxvkVersionFolder, UnreadableLibraryRaises)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("d3d9.dll")));
    EXPECT_THROW(ParseDxvkVersion(dir.path()), Error);
}

// A d3d9.dll that is a pipe or leads to a device is never read: reading it
// would never end (a FIFO without a writer, /dev/zero). It raises at once.
TEST_F(ParseDxvkVersionFolder, ALibraryThatIsNotARegularFileRaisesWithoutReading)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: FIFOs and device links are made with the host's tools";
#else
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(library()).constData(), 0600), 0); }},
        {"a link to a FIFO", [&] { ASSERT_TRUE(QFile::link(fifo, library())); }},
        {"a link to /dev/zero", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), library())); }},
        {"a link to /dev/urandom", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), library())); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(library());
        c.make();
        try {
            ParseDxvkVersion(dir.path());
            ADD_FAILURE() << "no error";
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to read \"%1\": it is not a regular file")
                                       .arg(QDir::toNativeSeparators(library())));
        }
    }
#endif
}

TEST_F(ParseDxvkVersionFolder, OversizedNumberInTheLibraryRaises)
{
    WriteFile(library(), test::Bytes("\0v3.99999999999\0"));
    EXPECT_THROW(ParseDxvkVersion(dir.path()), Error);
}

// A release tag that names an existing folder is read as a folder.
TEST_F(ParseDxvkVersionFolder, TagNamingAFolderIsReadAsAFolder)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("v1.2.3")));
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("v1.2.3")), TDxvkVersion{}); // no d3d9.dll in it
    WriteFile(QStringLiteral("v1.2.3/d3d9.dll"), "v2.3.1");
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("v1.2.3")), (TDxvkVersion{2, 3, 1}));
    EXPECT_EQ(ParseDxvkVersion(QStringLiteral("v1.2.4")), (TDxvkVersion{1, 2, 4})); // no such folder
    QDir::setCurrent(previous);
}

struct UpdateCase
{
    TDxvkVersion installed;
    TDxvkVersion latest;
    bool expected;
};

TEST(DxvkUpdateNeeded, LaterVersionsInTheUsualOrder)
{
    const UpdateCase cases[] = {
        {{0, 0, 0}, {2, 3, 1}, true},
        {{2, 3, 1}, {2, 3, 1}, false},
        {{2, 2, 0}, {2, 3, 0}, true},
        {{1, 10, 3}, {2, 0, 0}, true},
        // An installed newer version is never replaced by an older one.
        {{2, 4, 0}, {2, 3, 1}, false},
        {{3, 0, 0}, {2, 9, 9}, false},
        {{2, 3, 1}, {2, 3, 0}, false},
        {{0, 0, 0}, {0, 0, 0}, false},
        {{2, 3, 1}, {2, 3, 2}, true},
        {{2, 3, 9}, {2, 4, 0}, true},
        {{2, 9, 9}, {3, 0, 0}, true},
        {{2, 3, 0}, {0, 0, 0}, false},
    };
    for (const UpdateCase &c : cases) {
        EXPECT_EQ(DxvkUpdateNeeded(c.installed, c.latest), c.expected)
            << ::testing::PrintToString(c.installed) << " -> " << ::testing::PrintToString(c.latest);
    }
}

} // namespace
} // namespace vyo
