#include "platform/PathJoin.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

// The rules of the join, written with "|" for the separator so that one
// table serves both the slash and the backslash form.
struct JoinCase
{
    const char *left;
    const char *right;
    const char *joined;
};

const JoinCase joinCases[] = {
    {"C:|Games|RTW", "veyra", "C:|Games|RTW|veyra"},   // one separator added
    {"C:|Games|RTW|", "veyra", "C:|Games|RTW|veyra"},  // left already ends with one
    {"C:|Games|RTW", "|veyra", "C:|Games|RTW|veyra"},  // right already starts with one
    {"C:|Games|RTW|", "|veyra", "C:|Games|RTW|veyra"}, // both: not doubled
    {"C:|Games|RTW", "", "C:|Games|RTW"},              // empty right part skipped
    {"C:|Games|RTW|", "", "C:|Games|RTW|"},            // ... and the left kept as it is
    {"", "REX.exe", "|REX.exe"},                       // empty left gives a leading separator
    {"", "|REX.exe", "|REX.exe"},
    {"", "", ""},
    {"a||", "b", "a||b"}, // only one separator is looked at
    {"a", "||b", "a||b"},
    {"veyra", "..", "veyra|.."},
    {"a b", "c d", "a b|c d"},
};

QString WithSeparator(const char *pattern, QChar separator)
{
    QString s = QString::fromUtf8(pattern);
    s.replace(u'|', separator);
    return s;
}

class JoinPathTest : public ::testing::TestWithParam<QChar>
{
};

TEST_P(JoinPathTest, FollowsTheJoinRules)
{
    const QChar sep = GetParam();
    for (const JoinCase &c : joinCases) {
        EXPECT_EQ(JoinPath(WithSeparator(c.left, sep), WithSeparator(c.right, sep), sep), WithSeparator(c.joined, sep))
            << "left=" << c.left << " right=" << c.right;
    }
}

INSTANTIATE_TEST_SUITE_P(BothSeparators, JoinPathTest, ::testing::Values(QChar(u'\\'), QChar(u'/')));

TEST(JoinPath, OtherSeparatorIsAnOrdinaryCharacter)
{
    // On Linux a backslash belongs to the file name, so it is not a separator.
    EXPECT_EQ(JoinPath(QStringLiteral("a\\"), QStringLiteral("b"), u'/'), QStringLiteral("a\\/b"));
    EXPECT_EQ(JoinPath(QStringLiteral("a/"), QStringLiteral("b"), u'\\'), QStringLiteral("a/\\b"));
}

TEST(JoinPath, SeveralPartsUseTheNativeSeparator)
{
    const QString s(NativeSeparator);
    EXPECT_EQ(
        JoinPath(QStringLiteral("game"), QStringLiteral("veyra"), QStringLiteral("Modesty"), QStringLiteral("Data")),
        QStringLiteral("game") + s + QStringLiteral("veyra") + s + QStringLiteral("Modesty") + s +
            QStringLiteral("Data"));
}

TEST(LastPathSegment, TakesTheTextAfterTheLastSlashBackslashOrColon)
{
    const std::pair<const char *, const char *> cases[] = {
        {"https://github.com/o/r/releases/download/2.0/REX.7z", "REX.7z"},
        {"C:\\Games\\RTW\\REX.7z", "REX.7z"},
        {"dir/sub\\file.zip", "file.zip"},
        {"drive:file.zip", "file.zip"},
        {"plain.zip", "plain.zip"},
        {"ends/with/", ""},
        {"", ""},
        {"a/b?x=1:2", "2"},
    };
    for (const auto &[path, segment] : cases)
        EXPECT_EQ(LastPathSegment(QString::fromUtf8(path)), QString::fromUtf8(segment)) << path;
}

} // namespace
} // namespace vyo
