/*
 * Checks how the installed release of each component is recorded in the settings file and read
 * back. RecordInstalled writes a name and a date under [Installed], and LoadInstalledVersions
 * returns the names, empty where nothing is recorded. The tests also read the raw file, because
 * the other settings in it must stay as they were. The message shown after an installation is
 * tested on its own, without a file.
 */
#include "app/InstalledVersions.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

class InstalledVersionsTest : public ::testing::Test
{
protected:
    QString config() const { return home.file(QStringLiteral("config/config.ini")); }
    test::TempHome home;
};

TEST_F(InstalledVersionsTest, RecordsEachComponentWithItsDateAndKeepsTheRestOfTheFile)
{
    test::WriteFile(config(), "[Main]\nRTW Directory=/games/rtw\n; a comment\n[Linux]\nRunner=proton\n");
    EXPECT_EQ(LoadInstalledVersions(config()).rex, QString()); // nothing recorded yet

    RecordInstalled(config(), Component::Rex, QStringLiteral("REX 2.1"), QDate(2024, 3, 1));
    RecordInstalled(config(), Component::Edu, QStringLiteral(" VYO EDU 1.1 "), QDate(2024, 4, 1));
    RecordInstalled(config(), Component::Dxvk, QStringLiteral("2.3.1"), QDate(2024, 4, 2));
    // The second REX record overwrites both the name and the date in place, so REX still comes
    // before EDU in the file.
    RecordInstalled(config(), Component::Rex, QStringLiteral("REX 2.0"), QDate(2024, 5, 6)); // replaces

    const InstalledVersions installed = LoadInstalledVersions(config());
    EXPECT_EQ(installed.rex, QStringLiteral("REX 2.0"));
    EXPECT_EQ(installed.edu, QStringLiteral(" VYO EDU 1.1 ")); // blanks survive the file
    EXPECT_EQ(installed.dxvk, QStringLiteral("2.3.1"));
    EXPECT_EQ(installed.of(Component::Edu), installed.edu);
    EXPECT_EQ(test::ReadFile(config()), "[Main]\nRTW Directory=/games/rtw\n; a comment\n[Linux]\nRunner=proton\n"
                                        "\n[Installed]\nREX=REX 2.0\nREX Date=2024-05-06\nEDU=\" VYO EDU 1.1 \"\n"
                                        "EDU Date=2024-04-01\nDXVK=2.3.1\nDXVK Date=2024-04-02\n");
}

TEST_F(InstalledVersionsTest, AReleaseNameCannotAddLinesToTheSettings)
{
    // A name from the release listing with line breaks must not become a
    // runner setting (or any other line).
    test::WriteFile(config(), "[Main]\nRTW Directory=/games/rtw\n");
    RecordInstalled(config(), Component::Rex, QStringLiteral("2.1\n[Linux]\r\nRunner=/tmp/evil\u2028x"));

    const IniFile saved = IniFile::Load(config());
    EXPECT_EQ(saved.readString(QStringLiteral("Linux"), QStringLiteral("Runner")), QString());
    EXPECT_EQ(LoadInstalledVersions(config()).rex, QStringLiteral("2.1 [Linux]  Runner=/tmp/evil x"));
    EXPECT_EQ(test::ReadFile(config()).count('\n'), 6); // [Main], its entry, a blank, [Installed], two entries
}

TEST_F(InstalledVersionsTest, TheMessageNamesTheComponentOnce)
{
    struct Case
    {
        Component component;
        const char *release;
        const char *expected;
    };
    // The component name is put in front only if the release does not already contain it as a
    // whole word, ignoring case: "edu-1.1" stays as it is, "Education 2" gets the prefix. Outer
    // blanks are dropped, and an empty release leaves just the component.
    const Case cases[] = {
        {Component::Edu, "1.1", "EDU 1.1 is now installed."},
        {Component::Edu, "v1.1", "EDU v1.1 is now installed."},
        {Component::Edu, "VYO EDU 1.1", "VYO EDU 1.1 is now installed."},
        {Component::Edu, "edu-1.1", "edu-1.1 is now installed."},
        {Component::Edu, "Education 2", "EDU Education 2 is now installed."}, // not the word EDU
        {Component::Rex, "REX 2.1", "REX 2.1 is now installed."},
        {Component::Rex, "  2.0 ", "REX 2.0 is now installed."},
        {Component::Rex, "", "REX is now installed."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NowInstalledMessage(c.component, QString::fromUtf8(c.release)), QString::fromUtf8(c.expected))
            << c.release;
}

} // namespace
} // namespace vyo
