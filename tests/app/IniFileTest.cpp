/*
 * Checks that INI settings survive the way from text to object and back. Parse and serialize are
 * tested on bytes in memory, Load and save on real files in temporary folders. The reading tests
 * fix how names, quotes and blanks are treated, and the writing tests require that content the
 * program does not know stays byte for byte. The saving tests compare the raw file and the folder
 * listing, so a half-written file or a leftover temporary one is noticed. A missing file counts as
 * empty settings, while a failed save raises Error.
 */
#include "app/IniFile.h"
#include "platform/Error.h"
#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

const QString Main = QStringLiteral("Main");
const QString Options = QStringLiteral("Options");

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(IniRead, StringsFollowTheReadingRules)
{
    // Mixes \n and \r\n line ends on purpose: Engine must read as "Rome" without a trailing
    // carriage return. The blank after the closing quote of RTW Directory must go before the
    // quotes can be matched as a pair.
    const IniFile ini = IniFile::Parse("; a comment\n"
                                       "[main]\r\n"
                                       "engine=Rome\r\n"
                                       "RTW Directory = \"C:\\Games\\Rome\" \n"
                                       "Single='x'\n"
                                       "Mixed=\"x'\n"
                                       "OneQuote=\"\n"
                                       "Empty=\n"
                                       "[Other]\n"
                                       "Engine=BI\n");
    struct Case
    {
        const char *section, *key, *expected;
    } cases[] = {
        {"Main", "Engine", "Rome"},                   // section and key names ignore case
        {"MAIN", "rtw directory", "C:\\Games\\Rome"}, // blanks around and the quotes removed
        {"Main", "Single", "x"},                      // single quotes too
        {"Main", "Mixed", "\"x'"},                    // quotes must match
        {"Main", "OneQuote", "\""},                   // one character is not a pair
        {"Main", "Empty", ""},
        {"Main", "Missing", "<default>"},
        {"Other", "Engine", "BI"}, // same key in another section
        {"Nowhere", "Engine", "<default>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.readString(S(c.section), S(c.key), QStringLiteral("<default>")), S(c.expected))
            << c.section << "/" << c.key;
}

TEST(IniRead, BooleanIsTrueOnlyForALeadingOne)
{
    // The fallback counts only when the value is empty or the key is missing. Any other value is
    // decided by its first character once blanks and quotes are gone, so "10" is true, and "2" is
    // false even with a fallback of true.
    struct Case
    {
        const char *value;
        bool fallback;
        bool expected;
    } cases[] = {
        {"1", false, true},
        {"10", false, true},
        {"\"1\"", false, true},
        {"true", false, false},
        {"yes", false, false},
        {"0", true, false},
        {" 1", false, true} /* blanks around a value are not part of it */,
        {"", true, true},
        {"", false, false},
        {"2", true, false},
    };
    for (const Case &c : cases) {
        const IniFile ini = IniFile::Parse(QByteArray("[Options]\nWindowed=") + c.value + "\n");
        EXPECT_EQ(ini.readBool(Options, QStringLiteral("Windowed"), c.fallback), c.expected) << "'" << c.value << "'";
    }
    EXPECT_TRUE(IniFile::Parse("").readBool(Options, QStringLiteral("Windowed"), true));
}

TEST(IniWrite, FromScratchGivesTheLauncherLayout)
{
    IniFile ini;
    ini.writeString(Main, QStringLiteral("RTW Directory"), QStringLiteral("/games/rtw"));
    ini.writeString(Main, QStringLiteral("Engine"), QStringLiteral("REX"));
    ini.writeString(Main, QStringLiteral("Mode"), QStringLiteral("Veyra Online"));
    ini.writeBool(Options, QStringLiteral("Windowed"), true);
    ini.writeBool(Options, QStringLiteral("No Movies"), false);
    // Sections and keys come out in the order of their first write, with one blank line between
    // sections and none at the end.
    EXPECT_EQ(ini.serialize(), QByteArray("[Main]\nRTW Directory=/games/rtw\nEngine=REX\nMode=Veyra Online\n\n"
                                          "[Options]\nWindowed=1\nNo Movies=0\n"));
}

TEST(IniWrite, KeepsUnknownContentAndAppendsAtTheEndOfTheSection)
{
    // The bytes \xff\xfe are not valid UTF-8, so they survive only if untouched lines are kept as
    // raw bytes and not decoded and encoded again.
    IniFile ini = IniFile::Parse("# top comment\n"
                                 "[main]\n"
                                 "engine=Rome\n"
                                 "Favourite=yes\n"
                                 "\n"
                                 "[Extra]\n"
                                 "; kept\n"
                                 "Key=\xff\xfe raw bytes\n");
    // Finds the entry despite the different case, and changes only the value: the file keeps its
    // own spelling "engine" and "[main]".
    ini.writeString(Main, QStringLiteral("Engine"), QStringLiteral("BI"));
    // A new key goes after the last entry of its section and before the blank line, so the gap
    // ahead of [Extra] stays.
    ini.writeString(Main, QStringLiteral("Mode"), QStringLiteral("Custom"));
    ini.writeBool(Options, QStringLiteral("Censored"), true);
    EXPECT_EQ(ini.serialize(), QByteArray("# top comment\n"
                                          "[main]\n"
                                          "engine=BI\n"
                                          "Favourite=yes\n"
                                          "Mode=Custom\n"
                                          "\n"
                                          "[Extra]\n"
                                          "; kept\n"
                                          "Key=\xff\xfe raw bytes\n"
                                          "\n"
                                          "[Options]\n"
                                          "Censored=1\n"));
}

TEST(IniWrite, ValuesReadBackUnchanged)
{
    // Picked to collide with the reading rules. Plain output of " padded " would lose its blanks
    // and "\"quoted\"" its quotes, so the writer has to protect them; "a=b=c" reads back only if
    // the line is split at the first equals sign.
    const QString values[] = {
        S("/home/player/Игры/Rome Total War"),
        S("C:\\Spiele\\Römer"),
        S(""),
        S(" padded "),
        S("\"quoted\""),
        S("'single'"),
        S("a=b=c"),
        S("; not a comment"),
        S("漢字"),
    };
    for (const QString &value : values) {
        IniFile ini;
        ini.writeString(Main, QStringLiteral("RTW Directory"), value);
        EXPECT_EQ(IniFile::Parse(ini.serialize()).readString(Main, QStringLiteral("RTW Directory")), value)
            << value.toStdString();
    }
}

TEST(IniSave, CreatesMissingFoldersAndReplacesTheFileWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/c/config.ini"));
    IniFile ini;
    ini.writeString(Main, QStringLiteral("Engine"), QStringLiteral("Rome"));
    ini.save(path);
    EXPECT_EQ(IniFile::Load(path).readString(Main, QStringLiteral("Engine")), QStringLiteral("Rome"));

    // Saves again over the existing file with a value shorter than the first, so any rest of the
    // old content would show in the byte comparison.
    ini.writeString(Main, QStringLiteral("Engine"), QStringLiteral("BI"));
    ini.save(path);
    EXPECT_EQ(test::ReadFile(path), QByteArray("[Main]\nEngine=BI\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b/c"))).entryList(QDir::Files),
              QStringList{QStringLiteral("config.ini")});
}

TEST(IniSave, FolderThatCannotBeCreatedRaises)
{
    QTemporaryDir dir;
    // A regular file in the place of a parent folder makes creating the folder fail whatever the
    // user's permissions are.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    test::WriteFile(blocker, "a file where a folder should be");
    const QString folder = blocker + QStringLiteral("/sub");
    try {
        IniFile().save(folder + QStringLiteral("/config.ini"));
        // Reached only if save did not throw. FAIL records the failure and returns, so the handler
        // below is not involved.
        FAIL() << "no error raised";
    } catch (const Error &e) {
        // The folder in the system's form (backslashes on Windows).
        EXPECT_EQ(e.message(),
                  QStringLiteral("Could not create directory \"%1\"").arg(QDir::toNativeSeparators(folder)));
    }
}

TEST(IniSave, AWriteThatFailsHalfwayKeepsTheOldFile)
{
    VYO_SKIP_WITHOUT_FILE_SIZE_LIMIT();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray old = "[Main]\nRTW Directory=/keep/me\n";
    test::WriteFile(path, old);

    IniFile ini = IniFile::Load(path);
    // The 4096 characters cannot fit under the limit of 1024 bytes set below, so the write breaks
    // off partway.
    ini.writeString(Main, QStringLiteral("RTW Directory"), QString(4096, u'x'));
    {
        // The inner block ends the limit before the checks read the file.
        test::FileSizeLimit limit(1024); // room for the start of the new file only
        EXPECT_THROW(ini.save(path), Error);
    }
    EXPECT_EQ(test::ReadFile(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("config.ini")});
}

TEST(IniLoad, MissingFileReadsAsEmpty)
{
    // Load must not throw here; the fallback and the empty output show that nothing was read or
    // made up.
    const IniFile ini = IniFile::Load(QStringLiteral("/nonexistent/config.ini"));
    EXPECT_EQ(ini.readString(Main, QStringLiteral("Engine"), QStringLiteral("REX")), QStringLiteral("REX"));
    EXPECT_TRUE(ini.serialize().isEmpty());
}

} // namespace
} // namespace vyo
