// The version a program file says it is, read from its bytes: a Windows
// program's own version resource, found through its resource table, or the
// version record every program of this project carries.
#include "platform/program/ProgramVersion.h"

#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace vyo {
namespace {

QByteArray Utf16(const char *text)
{
    QByteArray bytes;
    for (const char *c = text; *c; ++c) {
        bytes.append(*c);
        bytes.append('\0');
    }
    return bytes + QByteArray(2, '\0');
}

QByteArray Little32(quint32 value)
{
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

QByteArray Little16(quint32 value)
{
    return Little32(value).left(2);
}

// A VS_VERSIONINFO block as a resource compiler writes it: length, value
// length, type, the key, padding to four bytes, then VS_FIXEDFILEINFO
// (signature, structure version, file version high and low, product
// version, ...).
QByteArray VersionBlock(int a, int b, int c, int d, const char *key = "VS_VERSION_INFO")
{
    QByteArray block = QByteArray::fromHex("5c033400"
                                           "0000") +
                       Utf16(key);
    while (block.size() % 4 != 0)
        block.append('\0');
    block += Little32(0xFEEF04BDu) + Little32(0x00010000u) + Little32(quint32(a) << 16 | quint32(b)) +
             Little32(quint32(c) << 16 | quint32(d)) + Little32(0x00010000u) + Little32(0) + QByteArray(24, '\0');
    return block;
}

constexpr quint32 RcData = 10;
constexpr quint32 RtVersion = 16;
struct Resource
{
    quint32 type;
    QByteArray data;
};

// The smallest Windows program that has resources: an MZ header leading to
// a PE32+ (or PE32) header, one section ".rsrc" at address 0x1000 with the
// resource tree (type → name → language → data), each type once with its
// resources as names 1, 2, ... in the order given. `after` follows the
// section in the file.
QByteArray Program(const std::vector<Resource> &resources, const QByteArray &after = {}, bool pe32 = false)
{
    constexpr quint32 SectionAddress = 0x1000, SectionFile = 0x200;
    std::vector<quint32> types;
    for (const Resource &r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end())
            types.push_back(r.type);

    // Directories first, then data entries, then the blocks.
    const auto directory = [](quint32 entries) -> QByteArray {
        return QByteArray(12, '\0') + Little16(0) + Little16(entries);
    };
    const quint32 rootSize = 16 + 8 * quint32(types.size());
    quint32 nameDirs = 0;
    for (const quint32 type : types)
        nameDirs += 16 + 8 * quint32(std::count_if(resources.begin(), resources.end(),
                                                   [type](const Resource &r) { return r.type == type; }));
    const quint32 languageDirs = rootSize + nameDirs;
    const quint32 dataEntries = languageDirs + 24 * quint32(resources.size());
    quint32 blocks = dataEntries + 16 * quint32(resources.size());

    QByteArray root = directory(quint32(types.size())), names, languages, entries, data;
    quint32 next = 0; // index of the next resource in tree order
    std::vector<const Resource *> ordered;
    for (const quint32 type : types) {
        root += Little32(type) + Little32(0x80000000u | (rootSize + quint32(names.size())));
        QByteArray dir = directory(quint32(
            std::count_if(resources.begin(), resources.end(), [type](const Resource &r) { return r.type == type; })));
        quint32 name = 1;
        for (const Resource &r : resources) {
            if (r.type != type)
                continue;
            dir += Little32(name++) + Little32(0x80000000u | (languageDirs + 24 * next));
            languages += directory(1) + Little32(0x409) + Little32(dataEntries + 16 * next);
            ordered.push_back(&r);
            ++next;
        }
        names += dir;
    }
    for (const Resource *r : ordered) {
        entries += Little32(SectionAddress + blocks + quint32(data.size())) + Little32(quint32(r->data.size())) +
                   Little32(0) + Little32(0);
        data += r->data;
        while (data.size() % 4 != 0)
            data.append('\0');
    }
    const QByteArray section = root + names + languages + entries + data;

    QByteArray optional = Little16(pe32 ? 0x10B : 0x20B) + QByteArray(pe32 ? 90 : 106, '\0') + Little32(16);
    for (int i = 0; i < 16; ++i)
        optional += i == 2 ? Little32(SectionAddress) + Little32(quint32(section.size())) : QByteArray(8, '\0');
    QByteArray head = "MZ" + QByteArray(0x3A, '\0') + Little32(0x40);
    head += "PE" + QByteArray(2, '\0') + Little16(0x8664) + Little16(1) + QByteArray(12, '\0') +
            Little16(quint32(optional.size())) + Little16(0x22) + optional;
    head += QByteArray(".rsrc\0\0\0", 8) + Little32(quint32(section.size())) + Little32(SectionAddress) +
            Little32(quint32(section.size())) + Little32(SectionFile) + QByteArray(16, '\0');
    head.append(QByteArray(SectionFile - head.size(), '\0'));
    return head + section + after;
}

TEST(ProgramVersionTest, AWindowsProgramSaysItsOwnVersionResource)
{
    const QByteArray record = "veyra-launcher-file-version: 1.0.1.0\n";
    // A library the program carries as raw data, with a version of its own.
    const Resource library{RcData, "MZ" + VersionBlock(26, 1, 0, 0) + "library"};
    const struct
    {
        const char *what;
        QByteArray program;
        std::optional<QString> version;
    } cases[] = {
        {"its version resource", Program({{RtVersion, VersionBlock(1, 2, 3, 4)}}), QStringLiteral("1.2.3.4")},
        {"a PE32 program", Program({{RtVersion, VersionBlock(1, 0, 65535, 7)}}, {}, true),
         QStringLiteral("1.0.65535.7")},
        {"not the version of a library it carries", Program({library, {RtVersion, VersionBlock(1, 0, 1, 0)}}),
         QStringLiteral("1.0.1.0")},
        {"the resource wins over a record", Program({{RtVersion, VersionBlock(2, 0, 0, 0)}}, record),
         QStringLiteral("2.0.0.0")},
        {"without a version resource, its record", Program({library}, record), QStringLiteral("1.0.1.0")},
        {"without either, nothing, whatever it carries", Program({library}), std::nullopt},
        {"two version resources that agree",
         Program({{RtVersion, VersionBlock(1, 0, 1, 0)}, {RtVersion, VersionBlock(1, 0, 1, 0)}}),
         QStringLiteral("1.0.1.0")},
        {"two version resources that differ",
         Program({{RtVersion, VersionBlock(1, 0, 1, 0)}, {RtVersion, VersionBlock(9, 0, 0, 0)}}, record), std::nullopt},
        {"a version resource with another key", Program({{RtVersion, VersionBlock(1, 0, 0, 0, "VS_VERSION_INFX")}}),
         std::nullopt},
        {"a version resource cut short", Program({{RtVersion, VersionBlock(1, 0, 0, 0).left(50)}}), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgramVersionOf(c.program), c.version) << c.what;
}

// Every cut of a program, and tables that point anywhere, are read without
// reading past the bytes (the sanitizer build checks).
TEST(ProgramVersionTest, ADamagedProgramSaysNothing)
{
    const QByteArray whole = Program({{RtVersion, VersionBlock(1, 2, 3, 4)}});
    ASSERT_EQ(ProgramVersionOf(whole), QStringLiteral("1.2.3.4"));
    const qsizetype versionWords = whole.indexOf(Little32(0xFEEF04BDu)) + 8;
    ASSERT_GT(versionWords, 8);
    // Cut before the version's end, the program says nothing; after it,
    // what it says is still its version.
    for (qsizetype size = 0; size < whole.size(); ++size)
        EXPECT_EQ(ProgramVersionOf(whole.left(size)),
                  size < versionWords + 8 ? std::nullopt : std::optional(QStringLiteral("1.2.3.4")))
            << size;
    // Each 32-bit field but the version's own set to values that point
    // outside, into the tree again, or to its start: the version is read
    // right or not at all.
    for (qsizetype at = 0; at + 4 <= whole.size(); at += 2) {
        if (at + 4 > versionWords && at < versionWords + 8)
            continue;
        for (const quint32 value : {0xFFFFFFFFu, 0x80000000u, 0x80000010u, 0x7FFFFFF0u, 0x1000u, 0u}) {
            QByteArray damaged = whole;
            damaged.replace(at, 4, Little32(value));
            const std::optional<QString> version = ProgramVersionOf(damaged);
            EXPECT_TRUE(!version || *version == QStringLiteral("1.2.3.4")) << at << " " << value;
        }
    }
}

TEST(ProgramVersionTest, AnyOtherProgramSaysItsRecord)
{
    const QByteArray head = "\x7f"
                            "ELF" +
                            QByteArray(200, '\x01');
    const QByteArray record = "veyra-launcher-file-version: 1.0.1.0\n";
    const struct
    {
        const char *what;
        QByteArray program;
        std::optional<QString> version;
    } cases[] = {
        {"a record", head + QByteArray(1, '\0') + record + "tail", QStringLiteral("1.0.1.0")},
        {"a record in a script", "#!/bin/sh\n# " + record + "exit 0\n", QStringLiteral("1.0.1.0")},
        {"the same record twice", head + record + "x" + record, QStringLiteral("1.0.1.0")},
        {"two records that differ", head + record + "veyra-launcher-file-version: 9.9.9.0\n", std::nullopt},
        {"a version block outside any resource table", head + VersionBlock(1, 0, 1, 0), std::nullopt},
        {"nothing", head + "veyra-launcher 1.0.1", std::nullopt},
        {"the reader's own text, no version", head + QByteArray("veyra-launcher-file-version: \0", 30), std::nullopt},
        {"a record not ended", head + "veyra-launcher-file-version: 1.0.1", std::nullopt},
        {"a record ended by something else", head + "veyra-launcher-file-version: 1.0.1x\n", std::nullopt},
        {"an MZ header leading nowhere", "MZ" + QByteArray(100, '\xff') + record, QStringLiteral("1.0.1.0")},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgramVersionOf(c.program), c.version) << c.what;
}

TEST(ProgramVersionTest, ReadFromAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("veyra-launcher.exe"));
    test::WriteFile(path, "MZ" + QByteArray(100000, '\x02') + "veyra-launcher-file-version: 1.2.3.0\n");
    EXPECT_EQ(ReadProgramVersion(path), QStringLiteral("1.2.3.0"));
    test::WriteFile(path, QByteArray());
    EXPECT_EQ(ReadProgramVersion(path), std::nullopt);
    EXPECT_TRUE(test::ErrorText([&] {
                    ReadProgramVersion(dir.filePath(QStringLiteral("missing.exe")));
                }).startsWith(QStringLiteral("Unable to read \"")));
}

// This test program carries no record; the shipped program and the test
// builds of the launcher do (VYO_PROGRAM_VERSION_RECORD), and the update
// tests read theirs.

} // namespace
} // namespace vyo
