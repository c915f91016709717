/*
 * Checks how byte counts are written for a reader and when a lack of disk space is reported. The
 * size needed is rounded up and the size available down, so the two figures in an error still
 * differ when a single byte is missing. The second test needs a small mounted disk and is skipped
 * where there is none.
 */
#include "platform/files/FreeSpace.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/SmallDisk.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(FormatByteSizeTest, MegabytesBelowAGigabyteGigabytesFromThere)
{
    constexpr std::uint64_t MB = 1024 * 1024;
    constexpr std::uint64_t GB = 1024 * MB;
    // The unit follows the rounded figure: 10485 bytes below a gigabyte reads "1.00 GB" rounded up
    // but "1023.9 MB" rounded down.
    const struct
    {
        std::uint64_t bytes;
        const char *up;
        const char *down;
    } cases[] = {
        {0, "0.0 MB", "0.0 MB"},
        {1, "0.1 MB", "0.0 MB"},
        {MB, "1.0 MB", "1.0 MB"},
        {MB + 1, "1.1 MB", "1.0 MB"},
        {1536 * MB / 10, "153.6 MB", "153.5 MB"}, // 153.59999 MB
        {GB - MB / 100, "1.00 GB", "1023.9 MB"},
        {GB, "1.00 GB", "1.00 GB"},
        {GB * 3 / 2, "1.50 GB", "1.50 GB"},
        {GB * 3 / 2 + 1, "1.51 GB", "1.50 GB"},
        {5000 * GB, "5000.00 GB", "5000.00 GB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatByteSize(c.bytes, true), QString::fromLatin1(c.up));
        EXPECT_EQ(FormatByteSize(c.bytes, false), QString::fromLatin1(c.down));
    }
}

TEST(RequireFreeSpaceTest, NamesTheFileSystemAndBothSizes)
{
    test::SmallDisk disk(2 * 1024 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.reason();
    // A folder that does not exist yet is weighed by the file system it
    // would be made on.
    const QString folder = disk.path() + QStringLiteral("/not/yet");

    // Needing exactly the disk's size still passes.
    EXPECT_EQ(test::ErrorText([&] { RequireFreeSpace(folder, 2 * 1024 * 1024); }), test::NoError);
    EXPECT_EQ(test::ErrorText([&] { RequireFreeSpace(folder, 2 * 1024 * 1024 + 1); }),
              QStringLiteral("Not enough free space on %1: 2.1 MB needed, 2.0 MB available.").arg(disk.root()));
    // The check must not create the folder.
    EXPECT_FALSE(QDir(folder).exists());
}

} // namespace
} // namespace vyo
