/*
 * Checks the program's four-part version string and the shorter form of it made for captions.
 */
#include "platform/program/Version.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(Version, FileVersionIsTheProjectVersion)
{
    EXPECT_EQ(FileVersion(), QStringLiteral("1.0.0.0"));
}

TEST(Version, CaptionDropsTheLastPart)
{
    // The cut is at the last dot: "1.2.3." loses only its empty last part, while "7", without a
    // dot, leaves nothing.
    const std::pair<const char *, const char *> cases[] = {
        {"1.0.0.0", "1.0.0"}, {"2.5", "2"}, {"7", ""}, {"", ""}, {"1.2.3.", "1.2.3"},
    };
    for (const auto &[file, caption] : cases)
        EXPECT_EQ(VersionForCaption(QString::fromUtf8(file)), QString::fromUtf8(caption)) << file;
}

} // namespace
} // namespace vyo
