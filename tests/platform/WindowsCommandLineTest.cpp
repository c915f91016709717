#include "platform/process/WindowsCommandLine.h"

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>

#include <shellapi.h>
#endif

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
        // Arguments the plain rule would break are quoted so that Windows
        // reads them back: the empty one kept, the inner quote escaped.
        {"C:\\RTW\\REX.exe",
         {QStringLiteral("a b"), QString(), QStringLiteral("c\"d e")},
         "C:\\RTW\\REX.exe \"a b\" \"\" \"c\\\"d e\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowsCommandLine(QString::fromUtf8(c.exe), c.arguments), QString::fromUtf8(c.line)) << c.line;
}

// The arguments after the program name, as Windows reads `line`.
QStringList ParseLikeWindows(const QString &line)
{
#ifdef Q_OS_WIN
    // Windows' own parser.
    int count = 0;
    const std::wstring wide = line.toStdWString();
    wchar_t **argv = CommandLineToArgvW(wide.c_str(), &count);
    if (!argv)
        return {QStringLiteral("<CommandLineToArgvW failed>")};
    QStringList result;
    for (int i = 1; i < count; ++i)
        result.append(QString::fromWCharArray(argv[i]));
    LocalFree(argv);
    return result;
#else
    // The documented rules of the C runtime: white space outside quotes
    // separates; 2n backslashes and a quote give n backslashes and toggle
    // quoting; 2n+1 backslashes and a quote give n backslashes and a quote;
    // other backslashes are literal. The program name ends at its first
    // space outside quotes, without any escapes.
    qsizetype i = 0;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
    }
    QStringList result;
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= line.size())
            return result;
        QString argument;
        quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            qsizetype backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                argument += QString(backslashes / 2, u'\\');
                if (backslashes % 2)
                    argument += u'"';
                else
                    quoted = !quoted;
                ++i;
            } else {
                argument += QString(backslashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')))
                    argument += line[i++];
            }
        }
        result.append(argument);
    }
#endif
}

TEST(WindowsCommandLine, WindowsReadsEveryArgumentBack)
{
    const QStringList arguments{
        QStringLiteral("-mod:veyra"),
        QStringLiteral("-show_error"),
        QString(),
        QStringLiteral("two words"),
        QStringLiteral("tab\there"),
        QStringLiteral("say \"hi\" now"),
        QStringLiteral("\"already quoted\""),
        QStringLiteral("C:\\Program Files\\RTW\\"), // a trailing backslash would swallow the quote
        QStringLiteral("C:\\NoSpace\\"),
        QStringLiteral("back\\\\\"slash"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("Röm Ümlaut"),
        QStringLiteral(" "),
    };
    const QString line = WindowsCommandLine(QStringLiteral("C:\\Program Files\\RTW\\REX.exe"), arguments);
    EXPECT_EQ(ParseLikeWindows(line), arguments) << line.toStdString();
    // One argument at a time, so that a failure names the argument.
    for (const QString &argument : arguments) {
        const QString single = WindowsCommandLine(QStringLiteral("C:\\RTW\\REX.exe"), {argument});
        EXPECT_EQ(ParseLikeWindows(single), QStringList{argument}) << single.toStdString();
    }
}

TEST(WindowsCommandLine, KeepsThePlainRuleForTheGameSwitches)
{
    // The fixed switches and a quoted folder are written as before, so the
    // game sees exactly the command line it always saw.
    EXPECT_EQ(WindowsCommandLine(QStringLiteral("C:\\Program Files\\RTW\\REX.exe"),
                                 {QStringLiteral("-mod:veyra"), QStringLiteral("-ne"), QStringLiteral("-nm"),
                                  QStringLiteral("-show_error"), QStringLiteral("C:\\My Games\\x")}),
              QStringLiteral("\"C:\\Program Files\\RTW\\REX.exe\" -mod:veyra -ne -nm -show_error \"C:\\My Games\\x\""));
}

} // namespace
} // namespace vyo
