// Windows only: the registry reader, Windows' error texts and the desktop's
// dark mode, against the real registry (under Wine: the test run's prefix).
#include "platform/WindowsError.h"
#include "platform/host/Registry.h"
#include "platform/program/DarkMode.h"
#include "platform/program/UninstallRecord.h"
#include "support/WindowsRegistry.h"

#include <gtest/gtest.h>

#include <optional>

namespace vyo {
namespace {

using test::RegistryView;
using test::ScratchRegistryKey;

TEST(WindowsRegistry, ReadsTheSixtyFourBitViewFirstThenTheThirtyTwoBitView)
{
    // HKEY_LOCAL_MACHINE\SOFTWARE is split into two views on 64-bit Windows;
    // a 32-bit program such as Steam writes into the 32-bit one.
    struct Value
    {
        // None writes nothing into that view, Text writes `text`, and Number writes a number under
        // the same value name, so that the value exists with the wrong type.
        enum Kind { None, Text, Number } kind;
        const char *text = "";
    };
    struct Case
    {
        const char *name;
        Value in64;
        Value in32;
        // nullopt means that neither view had a text value. An empty text is a value that was
        // found, so the two must stay distinct.
        std::optional<QString> expected;
    };
    // A number in the 64-bit view counts as absent and the search goes on: 7 there and "C:\RTW" in
    // the 32-bit view give "C:\RTW".
    const Case cases[] = {
        {"64-bit view only", {Value::Text, "D:\\Games\\RTW 64"}, {Value::None}, QStringLiteral("D:\\Games\\RTW 64")},
        {"32-bit view only", {Value::None}, {Value::Text, "C:\\Steam\\RTW"}, QStringLiteral("C:\\Steam\\RTW")},
        {"both views: the 64-bit one", {Value::Text, "A"}, {Value::Text, "B"}, QStringLiteral("A")},
        {"absent in both", {Value::None}, {Value::None}, std::nullopt},
        {"not text in the 64-bit view", {Value::Number}, {Value::Text, "C:\\RTW"}, QStringLiteral("C:\\RTW")},
        {"not text anywhere", {Value::Number}, {Value::Number}, std::nullopt},
        {"empty text", {Value::Text, ""}, {Value::None}, QString()},
        {"non-ASCII text", {Value::Text, "C:\\Spiele\\Röm Ω"}, {Value::None}, QString::fromUtf8("C:\\Spiele\\Röm Ω")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that no value of an earlier case can answer for this one.
        const ScratchRegistryKey key(HKEY_LOCAL_MACHINE);
        const QString sub = QStringLiteral("Uninstall\\Steam App 4760");
        for (const auto &[view, value] :
             {std::pair{RegistryView::Bits64, c.in64}, std::pair{RegistryView::Bits32, c.in32}}) {
            if (value.kind == Value::Text)
                key.setText(view, sub, QStringLiteral("InstallLocation"), QString::fromUtf8(value.text));
            else if (value.kind == Value::Number)
                key.setNumber(view, sub, QStringLiteral("InstallLocation"), 7);
        }
        // Where both views were written, the 32-bit one must really hold the subkey; otherwise a
        // result from the 64-bit view would say nothing about which of them wins.
        if (c.in64.kind != Value::None && c.in32.kind != Value::None) {
            ASSERT_TRUE(key.exists(RegistryView::Bits32, sub));
        }
        EXPECT_EQ(ReadRegistryText(RegistryRoot::LocalMachine, key.path(sub), QStringLiteral("InstallLocation")),
                  c.expected);
    }
}

TEST(WindowsRegistry, TheViewsAreSeparateKeys)
{
    // Without this the 32-bit view case above would prove nothing.
    const ScratchRegistryKey key(HKEY_LOCAL_MACHINE);
    key.setText(RegistryView::Bits32, QStringLiteral("only32"), QStringLiteral("v"), QStringLiteral("x"));
    EXPECT_TRUE(key.exists(RegistryView::Bits32, QStringLiteral("only32")));
    // Were the two views one key, the subkey would show up here as well.
    EXPECT_FALSE(key.exists(RegistryView::Bits64, QStringLiteral("only32")));
}

TEST(WindowsRegistry, ReadingCreatesNothing)
{
    const ScratchRegistryKey key(HKEY_LOCAL_MACHINE);
    const QString sub = QStringLiteral("never\\written");
    EXPECT_EQ(ReadRegistryText(RegistryRoot::LocalMachine, key.path(sub), QStringLiteral("InstallLocation")),
              std::nullopt);
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, key.path(sub), QStringLiteral("n")), std::nullopt);
    EXPECT_FALSE(key.exists(RegistryView::Bits64, sub));
    EXPECT_FALSE(key.exists(RegistryView::Bits32, sub));
    // With no subkey given, the check is on the scratch key itself: not even the parent of the
    // path that was read may appear.
    EXPECT_FALSE(key.exists(RegistryView::Bits64, {}));
}

TEST(WindowsRegistry, ReadsNumbersOnlyFromNumberValues)
{
    const ScratchRegistryKey key(HKEY_CURRENT_USER);
    // Zero is a stored value and must come back as 0, not as nullopt. 0xFFFFFFFF is the largest
    // 32-bit number, so it shows that the whole unsigned range survives.
    key.setNumber(RegistryView::Bits64, QStringLiteral("k"), QStringLiteral("zero"), 0);
    key.setNumber(RegistryView::Bits64, QStringLiteral("k"), QStringLiteral("big"), 0xFFFFFFFFu);
    // The digit 0 stored as text: the value's type decides, so it must not be parsed into a
    // number.
    key.setText(RegistryView::Bits64, QStringLiteral("k"), QStringLiteral("text"), QStringLiteral("0"));
    const QString path = key.path(QStringLiteral("k"));
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, path, QStringLiteral("zero")), 0u);
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, path, QStringLiteral("big")), 0xFFFFFFFFu);
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, path, QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(ReadRegistryNumber(RegistryRoot::CurrentUser, path, QStringLiteral("missing")), std::nullopt);
}

// After an update, the installer's record names the new version, only when
// it is the record of the updated folder.
TEST(WindowsUninstallRecord, TheInstalledLaunchersVersionFollowsAnUpdate)
{
    const test::ScratchRegistryKey user(HKEY_CURRENT_USER);
    // Nothing has been written under "none", so there is no record to update and the call must
    // report false.
    EXPECT_FALSE(UpdateUninstallVersion(QStringLiteral("C:\\Programs\\Launcher"), QStringLiteral("1.0.1"),
                                        user.path(QStringLiteral("none"))));
    user.setText(test::RegistryView::Bits64, QStringLiteral("record"), QStringLiteral("InstallLocation"),
                 QStringLiteral("C:\\Users\\p\\AppData\\Local\\Programs\\Veyra Online Launcher"));
    user.setText(test::RegistryView::Bits64, QStringLiteral("record"), QStringLiteral("DisplayVersion"),
                 QStringLiteral("1.0.0"));
    const QString key = user.path(QStringLiteral("record"));
    // The record belongs to another folder than the one given, so its version must still be 1.0.0
    // afterwards.
    EXPECT_FALSE(UpdateUninstallVersion(QStringLiteral("C:\\Elsewhere"), QStringLiteral("1.0.1"), key));
    EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, key, QStringLiteral("DisplayVersion")),
              QStringLiteral("1.0.0"));
    // The same folder, written with other separators and letter case.
    EXPECT_TRUE(UpdateUninstallVersion(QStringLiteral("c:/users/p/AppData/Local/Programs/Veyra Online Launcher/"),
                                       QStringLiteral("1.0.1"), key));
    EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, key, QStringLiteral("DisplayVersion")),
              QStringLiteral("1.0.1"));
}

TEST(WindowsErrorText, GivesTheSystemsTextWithoutInsertsOrLineEnd)
{
    for (const unsigned long code :
         {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_SHARING_VIOLATION}) {
        SCOPED_TRACE(code);
        const QString text = WindowsErrorText(code, QStringLiteral("C:\\RTW\\REX.exe"));
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(QStringLiteral("Unknown error"), Qt::CaseInsensitive)) << text.toStdString();
        // "%1" is where a system message takes its insert, so finding it would mean that the raw
        // template came through.
        EXPECT_FALSE(text.contains(QStringLiteral("%1"))) << text.toStdString();
        // System messages end with a line break, so a text equal to its trimmed self shows that
        // the break was cut.
        EXPECT_EQ(text, text.trimmed());
    }
    // ERROR_BAD_EXE_FORMAT's text names the file through its insert.
    EXPECT_NE(WindowsErrorText(ERROR_BAD_EXE_FORMAT), WindowsErrorText(ERROR_FILE_NOT_FOUND));
    // Bit 29 is set, which Windows reserves for application-defined codes, so the system has no
    // text for it. The fallback gives the code in decimal: 0x2000FFFF is 536936447.
    EXPECT_EQ(WindowsErrorText(0x2000FFFFul), QStringLiteral("Error 536936447"));
}

// Sets the desktop's apps mode for the test and restores it afterwards.
class AppsThemeSetting
{
public:
    // An absent value is remembered as nullopt, so that the destructor removes the value again
    // instead of leaving one that was not there before.
    AppsThemeSetting() { previous_ = Read(); }
    ~AppsThemeSetting()
    {
        if (previous_)
            Write(*previous_);
        else
            Remove();
    }
    // A copy would restore the setting a second time, possibly over a later change.
    AppsThemeSetting(const AppsThemeSetting &) = delete;
    AppsThemeSetting &operator=(const AppsThemeSetting &) = delete;

    // Creates the key when it is missing and opens it otherwise. ASSERT_EQ leaves the function
    // with a plain return, so this one has to return void.
    static void Write(DWORD value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
        RegCloseKey(key);
    }
    // Deletes only the value; the key and its other values stay.
    static void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, Path, L"AppsUseLightTheme"); }

private:
    static constexpr const wchar_t *Path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static std::optional<DWORD> Read()
    {
        DWORD value = 0;
        DWORD size = sizeof value;
        // The flag lets only a DWORD through, and `size` goes in as the room in `value`. On any
        // failure `value` is not used.
        if (RegGetValueW(HKEY_CURRENT_USER, Path, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }
    std::optional<DWORD> previous_;
};

TEST(WindowsDarkMode, FollowsAppsUseLightTheme)
{
    // Has to come before the first Write, since it saves the value it finds. As the restoring is
    // done in a destructor, it also happens when the test ends early.
    const AppsThemeSetting restore;
    // The value asks for light, so 0 is the dark case and 1 the light one.
    AppsThemeSetting::Write(0);
    EXPECT_TRUE(DesktopPrefersDark());
    AppsThemeSetting::Write(1);
    EXPECT_FALSE(DesktopPrefersDark());
    AppsThemeSetting::Remove(); // Windows before 10 has no such value: light
    EXPECT_FALSE(DesktopPrefersDark());
}

TEST(WindowsDarkMode, HighContrastIsSeen)
{
    HIGHCONTRASTW before = {};
    // Windows requires the structure's size in this field before the call.
    before.cbSize = sizeof before;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof before, &before, 0));
    // Starts from the current settings, so that only the one flag differs and `before` stays
    // untouched for the restoring call.
    HIGHCONTRASTW on = before;
    on.dwFlags |= HCF_HIGHCONTRASTON;
    // The last argument, 0, keeps the change out of the user's profile and sends no broadcast
    // about it.
    if (!SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof on, &on, 0))
        GTEST_SKIP() << "this system does not let a program switch high contrast on (Wine does not)";
    // EXPECT rather than ASSERT: a failure must not leave the test before the next call, or high
    // contrast would stay on for the whole desktop.
    EXPECT_TRUE(DesktopUsesHighContrast());
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof before, &before, 0);
}

} // namespace
} // namespace vyo
