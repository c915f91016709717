// The version a program file says it is, read from its bytes: a Windows
// version resource's fixed part, or the version record every program of
// this project carries.
#include "platform/program/ProgramVersion.h"

#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QTemporaryDir>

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

// A VS_VERSIONINFO block as a resource compiler writes it: length, value
// length, type, the key, padding to four bytes, then VS_FIXEDFILEINFO
// (signature, structure version, file version high and low, product
// version, ...). `start` bytes of program before it set the padding.
QByteArray VersionResource(int a, int b, int c, int d, qsizetype start)
{
    QByteArray block = QByteArray::fromHex("5c033400"
                                           "0000") +
                       Utf16("VS_VERSION_INFO");
    while ((start + block.size()) % 4 != 0)
        block.append('\0');
    block += Little32(0xFEEF04BDu) + Little32(0x00010000u) + Little32(quint32(a) << 16 | quint32(b)) +
             Little32(quint32(c) << 16 | quint32(d)) + Little32(0x00010000u) + Little32(0) + QByteArray(24, '\0');
    return block;
}

QByteArray Program(const QByteArray &before, const QByteArray &inside, const QByteArray &after = "tail")
{
    return before + inside + after;
}

TEST(ProgramVersionTest, ReadFromTheResourceOrTheRecord)
{
    const QByteArray head = "MZ\x90" + QByteArray(200, '\x01');
    const QByteArray odd = "MZ" + QByteArray(201, '\x01');
    const QByteArray record = "veyra-launcher-file-version: 1.0.1.0\n";
    const QByteArray first = VersionResource(1, 0, 0, 0, head.size());
    const struct
    {
        const char *what;
        QByteArray program;
        std::optional<QString> version;
    } cases[] = {
        {"a version resource", Program(head, VersionResource(1, 2, 3, 4, head.size())), QStringLiteral("1.2.3.4")},
        {"a version resource after padding", Program(odd, VersionResource(1, 0, 65535, 7, odd.size())),
         QStringLiteral("1.0.65535.7")},
        {"a record", Program(head, QByteArray(1, '\0') + record), QStringLiteral("1.0.1.0")},
        {"a record in a script", "#!/bin/sh\n# " + record + "exit 0\n", QStringLiteral("1.0.1.0")},
        {"the resource wins over a record", Program(head, VersionResource(2, 0, 0, 0, head.size()) + record),
         QStringLiteral("2.0.0.0")},
        {"the same record twice", Program(head, record + "x" + record), QStringLiteral("1.0.1.0")},
        {"two records that differ", Program(head, record + "veyra-launcher-file-version: 9.9.9.0\n"), std::nullopt},
        {"two resources that differ", Program(head, first + VersionResource(9, 0, 0, 0, head.size() + first.size())),
         std::nullopt},
        {"nothing", Program(head, "veyra-launcher 1.0.1"), std::nullopt},
        {"the reader's own text, no version", Program(head, QByteArray("veyra-launcher-file-version: \0", 30)),
         std::nullopt},
        {"a record not ended", Program(head, "veyra-launcher-file-version: 1.0.1", ""), std::nullopt},
        {"a record ended by something else", Program(head, "veyra-launcher-file-version: 1.0.1x\n"), std::nullopt},
        {"the key without the fixed part", Program(head, Utf16("VS_VERSION_INFO") + QByteArray(40, '\0')),
         std::nullopt},
        {"the key cut at the end", Program(head, Utf16("VS_VERSION_INFO"), ""), std::nullopt},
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
