#include "platform/WindowsCommandLine.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(WindowsCommandLine, QuotesOnlyPartsWithASpaceAndNoQuote)
{
    struct Case
    {
        const char *part;
        const char *written;
    };
    const Case cases[] = {
        {"C:\\Games\\RTW\\REX.exe", "C:\\Games\\RTW\\REX.exe"}, // no space: as it is
        {"C:\\Program Files (x86)\\Steam\\RomeTW.exe", "\"C:\\Program Files (x86)\\Steam\\RomeTW.exe\""},
        {"-mod:veyra", "-mod:veyra"},
        {"two words", "\"two words\""},
        {" ", "\" \""},
        {"say \"hi\" now", "say \"hi\" now"},         // a quote inside: left alone even with spaces
        {"\"C:\\A B\\x.exe\"", "\"C:\\A B\\x.exe\""}, // already quoted: not quoted twice
        {"a\"b", "a\"b"},
        {"tab\there", "tab\there"}, // only a space counts
        {"", ""},
        {"C:\\Spiele\\Röm Total War", "\"C:\\Spiele\\Röm Total War\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QuoteWindowsArgument(QString::fromUtf8(c.part)), QString::fromUtf8(c.written)) << c.part;
}

TEST(WindowsCommandLine, PutsOneSpaceBeforeEachArgument)
{
    struct Case
    {
        const char *exe;
        QStringList arguments;
        const char *line;
    };
    const Case cases[] = {
        {"C:\\Program Files\\RTW\\RomeTW-BI.exe",
         {QStringLiteral("-mod:veyra")},
         "\"C:\\Program Files\\RTW\\RomeTW-BI.exe\" -mod:veyra"},
        {"C:\\Games\\RTW\\REX.exe",
         {QStringLiteral("-mod:veyra"), QStringLiteral("-ne"), QStringLiteral("-nm"), QStringLiteral("-show_error")},
         "C:\\Games\\RTW\\REX.exe -mod:veyra -ne -nm -show_error"},
        {"C:\\Games\\RTW\\REX.exe", {}, "C:\\Games\\RTW\\REX.exe"},
        {"C:\\RTW\\REX.exe",
         {QStringLiteral("a b"), QString(), QStringLiteral("c\"d e")},
         "C:\\RTW\\REX.exe \"a b\"  c\"d e"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowsCommandLine(QString::fromUtf8(c.exe), c.arguments), QString::fromUtf8(c.line)) << c.line;
}

} // namespace
} // namespace vyo
