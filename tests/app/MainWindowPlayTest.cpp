/*
 * Clicks PLAY on a real main window and judges the result by what is left behind: the record
 * written by the started program, the files copied into the mod folder, and the saved settings.
 * The order is fixed: the game folder and the settings must be ready before the window starts,
 * because start-up reads them. The started program runs beside the test, so its record has to be
 * waited for, while the window itself can be checked right after the click. The last test ends
 * earlier, during start-up, at the question for the game folder.
 */
#include "WindowFixture.h"
#include "app/Forms.Main.h"
#include "app/IniFile.h"
#include "platform/Terminate.h"
#include "support/FakeProgram.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>

namespace vyo {
namespace {

// The window over a stand-in game folder whose executables record how they
// were started.
class MainWindowPlayTest : public test::WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The three programs share one record, so a test learns which of them ran from the program
        // path inside it.
        for (const char *exe : {"REX.exe", "RomeTW.exe", "RomeTW-BI.exe"})
            test::WriteFakeProgram(gameDir + u'/' + QString::fromUtf8(exe), record());
        // The short contents "sp" and "default" are markers: finding them later under veyra/data
        // and in veyra/modesty.txt proves which source was copied.
        test::WriteFile(gameDir + QStringLiteral("/veyra/sp game edu backup/common/export_descr_unit.txt"), "sp");
        test::WriteFile(gameDir + QStringLiteral("/veyra/Modesty/Default/Data/modesty.txt"), "default");
    }

    QString record() const { return home.file(QStringLiteral("run.rec")); }

    // Hides the base start(), so a test that has written its own settings calls
    // WindowFixture::start() by name; this one would write over them.
    TfrmMain &start(const QByteArray &settings)
    {
        writeConfig(settings);
        WindowFixture::start();
        // The window is shown so that a later isVisible() of false proves that PLAY closed it; a
        // window never shown would pass too.
        window->show();
        return *window;
    }

    QPushButton *play() { return child<QPushButton>("btnLaunch"); }
};

TEST_F(MainWindowPlayTest, PlayStartsTheChosenGameClosesAndSavesTheChoices)
{
    start("Engine=BI\nMode=Single Player\n\n[Options]\nWindowed=1\nShow Errors=1\n");
    play()->click();

    const auto run = test::WaitForRun(record());
    ASSERT_TRUE(run);
    EXPECT_EQ(QFileInfo(run->program).fileName(), QStringLiteral("RomeTW-BI.exe"));
    // The canonical path is compared because a process reports its folder with links resolved, and
    // the temporary folder may be reached through one.
    EXPECT_EQ(run->folder, QDir(gameDir).canonicalPath());
    // Windowed=1 gives -ne and Show Errors=1 gives -show_error, both after the -mod argument; -nm
    // is absent because No Movies was not set.
    EXPECT_EQ(run->arguments,
              (QStringList{QStringLiteral("-mod:veyra"), QStringLiteral("-ne"), QStringLiteral("-show_error")}));
    EXPECT_EQ(test::ReadFile(gameDir + QStringLiteral("/veyra/data/export_descr_unit.txt")), "sp");
    EXPECT_EQ(test::ReadFile(gameDir + QStringLiteral("/veyra/modesty.txt")), "default");

    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->launchError());
    const IniFile saved = IniFile::Load(configPath());
    EXPECT_EQ(saved.readString(QStringLiteral("Main"), QStringLiteral("Engine")), QStringLiteral("BI"));
    EXPECT_EQ(saved.readString(QStringLiteral("Main"), QStringLiteral("Mode")), QStringLiteral("Single Player"));
    EXPECT_EQ(saved.readString(QStringLiteral("Options"), QStringLiteral("Windowed")), QStringLiteral("1"));
    // No Movies was not in the settings, yet it is written out, as 0.
    EXPECT_EQ(saved.readString(QStringLiteral("Options"), QStringLiteral("No Movies")), QStringLiteral("0"));
}

TEST_F(MainWindowPlayTest, ASavedOptionReachesTheGameWithoutAClick)
{
    start("[Options]\nNo Movies=1\n");
    play()->click();
    const auto run = test::WaitForRun(record());
    ASSERT_TRUE(run);
    EXPECT_EQ(QFileInfo(run->program).fileName(), QStringLiteral("REX.exe"));
    EXPECT_EQ(run->arguments, (QStringList{QStringLiteral("-mod:veyra"), QStringLiteral("-nm")}));
}

TEST_F(MainWindowPlayTest, TheRunnerSetInTheSettingsStartsTheGameAndStaysInTheFile)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: [Linux] Runner= names what runs the Windows game on Linux";
#endif
    // The space in the name checks that the setting is taken as one path and not split into a
    // program and its arguments.
    const QString runner = home.file(QStringLiteral("runners/my wine"));
    test::WriteFakeProgram(runner, home.file(QStringLiteral("runner.rec")), {}, true,
                           {QStringLiteral("WINEDLLOVERRIDES")});
    // Pins the variable, so a value from the developer's own shell cannot change the one expected
    // below.
    test::ScopedEnv overrides("WINEDLLOVERRIDES", "");
    writeConfig({}, "[Linux]\nRunner=" + runner.toUtf8() + "\n");
    WindowFixture::start();
    window->show();
    play()->click();

    const auto run = test::WaitForRun(home.file(QStringLiteral("runner.rec")));
    ASSERT_TRUE(run);
    // The runner receives the game's path first and then the arguments the game would get itself.
    EXPECT_EQ(run->arguments, (QStringList{gameDir + QStringLiteral("/REX.exe"), QStringLiteral("-mod:veyra")}));
    EXPECT_EQ(run->environment.at(QStringLiteral("WINEDLLOVERRIDES")), QStringLiteral("d3d9,d3d11,dxgi,d3d10core=n,b"));
    // This record belongs to the fake REX.exe; its absence shows that the game was handed to the
    // runner and not also started directly.
    EXPECT_FALSE(QFileInfo::exists(record() + QStringLiteral(".done")));
    EXPECT_EQ(IniFile::Load(configPath()).readString(QStringLiteral("Linux"), QStringLiteral("Runner")), runner);
}

TEST_F(MainWindowPlayTest, AStartFailureIsReportedAfterTheWindowClosed)
{
    // REX.exe stays in place, since an offline start without it would end before PLAY could be
    // pressed.
    QFile::remove(gameDir + QStringLiteral("/RomeTW.exe"));
    start("Engine=Rome\n");
    play()->click();

    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(window->launchError());
    EXPECT_TRUE(window->launchError()->contains(QStringLiteral("RomeTW.exe"))) << window->launchError()->toStdString();
    EXPECT_EQ(prompt.shown(), QStringList{test::OfflineNote}); // no error stood over the open window
    // The files were put in place and the choices saved all the same.
    EXPECT_EQ(test::ReadFile(gameDir + QStringLiteral("/veyra/modesty.txt")), "default");
    EXPECT_EQ(IniFile::Load(configPath()).readString(QStringLiteral("Main"), QStringLiteral("Engine")),
              QStringLiteral("Rome"));
}

TEST_F(MainWindowPlayTest, AStoredFolderThatWasDeletedLeadsToTheQuestion)
{
    const QString gone = home.file(QStringLiteral("deleted"));
    test::WriteFile(configPath(), "[Main]\nRTW Directory=" + gone.toUtf8() + "\nEngine=Rome\n");
    // The answer is set before FormCreate(), because the question is asked inside that call.
    prompt.answerYesNo(false);
    window = std::make_unique<TfrmMain>();
    window->FormCreate();

    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(prompt.shown(),
              (QStringList{QStringLiteral("yesno-error: Steam installation of Rome: Total War not found.\r\n"
                                          "Would you like to browse for the Rome: Total War directory?"),
                           QStringLiteral("error: No valid Rome: Total War directory found.\r\n"
                                          "Please install RTW and try again.") +
                               home.detailsLine()}));
    const IniFile saved = IniFile::Load(configPath());
    EXPECT_EQ(saved.readString(QStringLiteral("Main"), QStringLiteral("RTW Directory"), QStringLiteral("<none>")),
              QString());
    EXPECT_EQ(saved.readString(QStringLiteral("Main"), QStringLiteral("Engine")), QStringLiteral("Rome"));
}

} // namespace
} // namespace vyo
