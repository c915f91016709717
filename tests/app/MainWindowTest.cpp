/*
 * Compares the main window with a table of its designed controls, with the settings it reads and
 * saves, and with the boxes expected at an offline start. A typical test writes the settings,
 * starts the window, finds controls by object name and compares them with accessors such as
 * engineIndex() and optionBits(). Tests of saving then close the window and read the file back.
 * Settings, prompt answers and changes to the game folder have to come before start(), which acts
 * on them at once. Items in a group are found by position, so their order in the window is part of
 * what is checked.
 */
#include "WindowFixture.h"
#include "app/Forms.Main.h"
#include "app/IniFile.h"
#include "platform/process/Elevation.h"
#include "support/ReadOnlyFolder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace vyo {
namespace {

class MainWindowTest : public test::WindowFixture
{
protected:
    // findChildren() follows the order of the group's children, so the index is the item's place
    // in the group: radio("rgEngine", 2) is BI. A missing item trips the bounds assertion of at()
    // in debug builds.
    QRadioButton *radio(const char *group, int index)
    {
        return child<QGroupBox>(group)->findChildren<QRadioButton *>().at(index);
    }

    // The index doubles as the bit number in optionBits(): 0 windowed, 1 no movies, 2 show errors,
    // 3 censored.
    QCheckBox *option(int index) { return child<QGroupBox>("cgOptions")->findChildren<QCheckBox *>().at(index); }
};

// Turns a length designed at 144 dots per inch into one at 96, which is two thirds of it, rounded
// to the nearest pixel: 360 becomes 240, and 581 becomes 387.33 and so 387.
int Scaled(int designPixels)
{
    return qRound(designPixels * 96.0 / 144.0);
}

TEST_F(MainWindowTest, EveryControlHasItsKindTextAndScaledGeometry)
{
    writeConfig({});
    start();
    struct Control
    {
        const char *name;
        const char *className;
        const char *text;
        int left, top, width, height;
        bool sizedToContent = false; // never smaller than designed, grows to fit its content
    } controls[] = {
        {"lblTitle", "QLabel", "Veyra Online Launcher", 360, 32, 581, 100},
        {"lblEduVersions", "QLabel", "EDU", 72, 164, 39, 28},
        {"lbEduVersions", "QListWidget", "", 16, 196, 159, 184},
        {"btnUpdateEDU", "QPushButton", "Update EDU", 30, 388, 132, 38, true},
        {"imgLogo", "QLabel", "", 552, 192, 200, 200},
        {"lblRexVersions", "QLabel", "REX", 1188, 164, 36, 28},
        {"lbRexVersions", "QListWidget", "", 1128, 196, 152, 184},
        {"btnUpdateRex", "QPushButton", "Update REX", 1142, 388, 129, 38, true},
        {"rgEngine", "QGroupBox", "Engine", 23, 516, 87, 129, true},
        {"rgGameMode", "QGroupBox", "Mode", 150, 516, 149, 129, true},
        {"cgOptions", "QGroupBox", "Options", 1138, 468, 133, 173, true},
        {"btnLaunch", "QPushButton", "PLAY", 560, 560, 182, 101},
    };
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        QWidget *w = child<QWidget>(c.name);
        ASSERT_NE(w, nullptr);
        // className() names the exact class, so a subclass with its own Q_OBJECT would fail here
        // although a cast to the listed class would work.
        EXPECT_STREQ(w->metaObject()->className(), c.className);
        // Position and size are rounded separately. For btnUpdateEDU, 30, 388, 132, 38 becomes 20,
        // 259, 88, 25.
        const QRect designed(Scaled(c.left), Scaled(c.top), Scaled(c.width), Scaled(c.height));
        // Text may need more room than designed, depending on font and style. Such a control keeps
        // its top left corner and may grow, but it must be wide enough for its size hint and stay
        // inside the window.
        if (c.sizedToContent) {
            EXPECT_EQ(w->pos(), designed.topLeft());
            EXPECT_GE(w->width(), designed.width());
            EXPECT_GE(w->height(), designed.height());
            EXPECT_GE(w->width(), w->sizeHint().width());
            // geometry() is relative to the parent, so this comparison holds only while the
            // control is a direct child of the window.
            EXPECT_TRUE(window->rect().contains(w->geometry()));
        } else {
            EXPECT_EQ(w->geometry(), designed);
        }
        // Stays null for the lists, which match no cast below; a null QString equals the empty
        // text in the table.
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QPushButton *>(w))
            text = button->text();
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            text = group->title();
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }

    // The window scales like its controls: 1307 by 691 becomes 871 by 461.
    EXPECT_EQ(window->size(), QSize(Scaled(1307), Scaled(691)));
    EXPECT_EQ(window->minimumSize(), window->maximumSize()); // fixed size
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // This is the family asked for, which Qt returns even when no such font is available; the test
    // of the runtime files checks the font really used.
    EXPECT_EQ(window->font().family(), QStringLiteral("Josefin Sans"));
    // pointSize() is -1 for a font sized in pixels, so this pins the unit as well as the number.
    EXPECT_EQ(child<QLabel>("lblTitle")->font().pointSize(), 32);
    EXPECT_EQ(child<QPushButton>("btnLaunch")->font().pointSize(), 24);
    EXPECT_EQ(child<QPushButton>("btnLaunch")->palette().color(QPalette::ButtonText), QColor(245, 245, 245));
    EXPECT_FALSE(child<QLabel>("imgLogo")->pixmap().isNull());

    const QStringList engineItems{QStringLiteral("REX"), QStringLiteral("Rome"), QStringLiteral("BI")};
    const QStringList modeItems{QStringLiteral("Veyra Online"), QStringLiteral("Single Player"),
                                QStringLiteral("Custom")};
    const QStringList optionItems{QStringLiteral("windowed"), QStringLiteral("no movies"),
                                  QStringLiteral("show errors"), QStringLiteral("censored")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(radio("rgEngine", i)->text(), engineItems[i]);
        EXPECT_EQ(radio("rgGameMode", i)->text(), modeItems[i]);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(option(i)->text(), optionItems[i]);
        EXPECT_TRUE(option(i)->isEnabled());
    }
}

TEST_F(MainWindowTest, FocusMovesInTheDesignedOrder)
{
    writeConfig({});
    start();
    // Walk the focus chain from the EDU list; a radio or check item stands
    // for its group.
    QStringList visited;
    QWidget *w = child<QWidget>("lbEduVersions");
    // The focus chain is a ring without an end, so the step count stops the walk if the nine
    // expected names never come together.
    for (int steps = 0; steps < 64; ++steps, w = w->nextInFocusChain()) {
        // Labels, and other widgets that Tab does not stop at, are in the chain too and are passed
        // over, as is the window itself.
        if (!(w->focusPolicy() & Qt::TabFocus) || w == window.get())
            continue;
        QWidget *control = qobject_cast<QGroupBox *>(w->parentWidget()) ? w->parentWidget() : w;
        // Neighbouring items of one group give the same name and are noted once. A control met
        // again after another one is added again, which is how the return to the start shows up.
        if (visited.isEmpty() || visited.back() != control->objectName())
            visited.append(control->objectName());
        // Eight controls and then the first once more make nine, which shows that the ring closes.
        if (visited.size() == 9)
            break;
    }
    EXPECT_EQ(
        visited.join(u' ').toStdString(),
        "lbEduVersions btnUpdateEDU rgGameMode cgOptions lbRexVersions btnUpdateRex rgEngine btnLaunch lbEduVersions");
}

TEST_F(MainWindowTest, CaptionCarriesTheVersion)
{
    writeConfig({});
    start();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Veyra Online Launcher v1.0.0"));
}

TEST_F(MainWindowTest, SettingsSelectEngineModeAndOptions)
{
    // One row per settings file: `main` holds lines for the [Main] section, while `options` brings
    // its own section heading.
    struct Case
    {
        const char *main;
        const char *options;
        int engine;
        const char *exe;
        int mode;
        // Bit i stands for option i. In the row expecting 0b0101, windowed (1) and show errors (4)
        // are set with the value 1, while "true" and "yes" leave their options off.
        unsigned bits;
    } cases[] = {
        {"", "", 0, "REX.exe", 0, 0}, // defaults
        {"Engine=BI\nMode=Single Player", "", 2, "RomeTW-BI.exe", 1, 0},
        {"engine=Rome\nMODE=Custom", "", 1, "RomeTW.exe", 2, 0}, // key names ignore case
        {"Engine=rome\nMode=custom", "", 0, "REX.exe", 0, 0},    // values do not
        {"Engine=REX \nMode=Veyra Online", "", 0, "REX.exe", 0, 0},
        {"Engine=Unknown", "", 0, "REX.exe", 0, 0}, // keeps the design choice
        {"", "[Options]\nWindowed=1\nNo Movies=true\nShow Errors=1\nCensored=yes", 0, "REX.exe", 0, 0b0101},
        {"", "[options]\nwindowed=1\nno movies=1\nshow errors=1\ncensored=1", 0, "REX.exe", 0, 0b1111},
    };
    for (const Case &c : cases) {
        // The std::string in the middle is needed, since two plain character pointers cannot be
        // added.
        SCOPED_TRACE(c.main + std::string(" | ") + c.options);
        writeConfig(c.main, c.options);
        start();
        EXPECT_EQ(window->engineIndex(), c.engine);
        EXPECT_TRUE(radio("rgEngine", c.engine)->isChecked());
        // The path may carry the platform's own separators, so it is brought to forward slashes
        // before comparing.
        EXPECT_EQ(QDir::fromNativeSeparators(window->executablePath()), gameDir + u'/' + QString::fromUtf8(c.exe));
        EXPECT_EQ(window->modeIndex(), c.mode);
        EXPECT_TRUE(radio("rgGameMode", c.mode)->isChecked());
        EXPECT_EQ(window->optionBits(), c.bits);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(option(i)->isChecked(), bool(c.bits & (1u << i))) << "option " << i;
    }
}

TEST_F(MainWindowTest, UnknownEngineTextKeepsThePreviousEngineAndItsExecutable)
{
    writeConfig("Engine=BI");
    start();
    // The file now names an engine the launcher does not know.
    writeConfig("Engine=Warhammer");
    // The same window reads its settings a second time. Engine 2 must stay, whereas a fresh window
    // given an unknown name shows engine 0, the design choice.
    window->LoadConfig();
    EXPECT_EQ(window->engineIndex(), 2);
    EXPECT_EQ(QDir::fromNativeSeparators(window->executablePath()), gameDir + QStringLiteral("/RomeTW-BI.exe"));
}

TEST_F(MainWindowTest, ChoicesMadeInTheWindowAreSavedAtClose)
{
    writeConfig("Engine=REX\n", "[Options]\nWindowed=1\n; player's note\nNo Movies=0\n");
    start();
    // click() acts as the player's mouse does and emits clicked(); setChecked() would not, and a
    // handler on that signal would be missed.
    radio("rgEngine", 1)->click();
    radio("rgGameMode", 2)->click();
    // The options start at 0b0001 from the file. Turning on item 3 gives 0b1001, and clicking item
    // 0 clears it again, which leaves 0b1000.
    option(3)->click();
    option(0)->click();
    EXPECT_EQ(window->engineIndex(), 1);
    EXPECT_EQ(QDir::fromNativeSeparators(window->executablePath()), gameDir + QStringLiteral("/RomeTW.exe"));
    EXPECT_EQ(window->modeIndex(), 2);
    EXPECT_EQ(window->optionBits(), 0b1000u);
    // Closing is what writes the choices, so the file is read back only after it.
    window->close();

    const IniFile saved = IniFile::Load(configPath());
    const QString main = QStringLiteral("Main"), opts = QStringLiteral("Options");
    EXPECT_EQ(saved.readString(main, QStringLiteral("Engine")), QStringLiteral("Rome"));
    EXPECT_EQ(saved.readString(main, QStringLiteral("Mode")), QStringLiteral("Custom"));
    EXPECT_EQ(saved.readString(main, QStringLiteral("RTW Directory")), gameDir);
    EXPECT_EQ(saved.readString(opts, QStringLiteral("Windowed")), QStringLiteral("0"));
    EXPECT_EQ(saved.readString(opts, QStringLiteral("Censored")), QStringLiteral("1"));
    // The player's comment has to survive, so saving may change values but must not rebuild the
    // file from the known keys.
    EXPECT_TRUE(test::ReadFile(configPath()).contains("; player's note"));
}

TEST_F(MainWindowTest, PlayIsRedInEveryApplicationStyle)
{
    // Windows' own styles draw buttons from the theme and ignore the
    // palette, which once left near-white text on a white face.
    const QString before = QApplication::style()->name();
    QStringList styles{QStringLiteral("Fusion"), QStringLiteral("Windows")};
    // This style exists only on Windows, hence the look at the available keys before it is added.
    if (QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive))
        styles.append(QStringLiteral("windowsvista"));
    for (const QString &style : styles) {
        SCOPED_TRACE(style.toStdString());
        QApplication::setStyle(style);
        writeConfig({});
        start();
        window->show();
        QPushButton *play = child<QPushButton>("btnLaunch");
        const QImage face = play->grab().toImage();
        // Count the pixels of the red face: most of the button; a white
        // face has none.
        qsizetype red = 0;
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 0; x < face.width(); ++x) {
                const QColor c = face.pixelColor(x, y);
                // The range is wide enough for the shading of different styles, yet it shuts out
                // white and the 245, 245, 245 of the text, both of which have too much red.
                if (c.red() > 90 && c.red() < 170 && c.green() < 60 && c.blue() < 70)
                    ++red;
            }
        }
        // A third is enough because text, frame and shading take their share. At one image pixel
        // per window pixel the face is 121 by 67, or 8107 pixels, so more than 2702 must be red.
        EXPECT_GT(red, qsizetype(face.width()) * face.height() / 3) << "red pixels: " << red;
        // The window goes before the next style is set, so each style is tested on a window
        // created under it.
        window.reset();
    }
    QApplication::setStyle(before);
}

TEST_F(MainWindowTest, LabelsChangedByTheDesktopDoNotChangeWhatIsSaved)
{
    // Desktops may add keyboard accelerators to labels ("&Rome"); the saved
    // value must still be one the next start recognises.
    writeConfig("Engine=REX\nMode=Veyra Online\n");
    start();
    // Changed after start-up, as a desktop would do it. The saved text is expected without the
    // "&", so it cannot be taken from the label as it stands.
    radio("rgEngine", 1)->setText(QStringLiteral("&Rome"));
    radio("rgGameMode", 1)->setText(QStringLiteral("&Single Player"));
    radio("rgEngine", 1)->click();
    radio("rgGameMode", 1)->click();
    window->close();

    const IniFile saved = IniFile::Load(configPath());
    EXPECT_EQ(saved.readString(QStringLiteral("Main"), QStringLiteral("Engine")), QStringLiteral("Rome"));
    EXPECT_EQ(saved.readString(QStringLiteral("Main"), QStringLiteral("Mode")), QStringLiteral("Single Player"));
    // A second start reads what the first one saved. A value with "&Rome" in it would match no
    // engine and leave index 0.
    start();
    EXPECT_EQ(window->engineIndex(), 1);
    EXPECT_EQ(window->modeIndex(), 1);
}

TEST_F(MainWindowTest, ScreenshotOfTheReadyWindow)
{
    writeConfig({});
    start();
    window->show();
    const QPixmap shot = window->grab();
    ASSERT_FALSE(shot.isNull());
    // grab() returns device pixels: at a ratio of 2, a window of 871 by 461 gives a picture of
    // 1742 by 922.
    EXPECT_EQ(shot.size(), window->size() * shot.devicePixelRatio());
    // VYO_BUILD_DIR must be set for the test run; without it the path is /main-window.png, at the
    // root.
    const QString path = qEnvironmentVariable("VYO_BUILD_DIR") + QStringLiteral("/main-window.png");
    // The picture is left in the build folder to be looked at; the test checks its size and that
    // it can be saved, not what it shows.
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

} // namespace
} // namespace vyo

namespace vyo {
namespace {

TEST_F(MainWindowTest, RuntimeFilesLiveBesideTheProgramWhileTheWindowDoes)
{
    writeConfig({});
    start();
    const QDir folder(programDir.path());
    EXPECT_TRUE(folder.exists(QStringLiteral("JosefinSans.ttf")));
    EXPECT_TRUE(folder.exists(QStringLiteral(VYO_7Z_FILE_NAME)));
    // The font is registered, so the window really draws in Josefin Sans.
    EXPECT_EQ(QFontInfo(window->font()).family(), QStringLiteral("Josefin Sans"));

    // The files are looked for after both the close and the destruction, so the test does not fix
    // which of the two removes them.
    window->close();
    window.reset();
    EXPECT_FALSE(folder.exists(QStringLiteral("JosefinSans.ttf")));
    EXPECT_FALSE(folder.exists(QStringLiteral(VYO_7Z_FILE_NAME)));
}

TEST_F(MainWindowTest, OfflineStartWithEverythingInstalled)
{
    writeConfig({});
    start();
    EXPECT_FALSE(TerminateRequested());
    EXPECT_FALSE(window->isOnline());
    // Comparing the whole list also proves that no other box came up.
    EXPECT_EQ(prompt.shown(), QStringList{test::OfflineNote});
    EXPECT_EQ(child<QListWidget>("lbEduVersions")->count(), 0);
    EXPECT_EQ(child<QListWidget>("lbRexVersions")->count(), 0);
    EXPECT_FALSE(child<QPushButton>("btnUpdateEDU")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnUpdateRex")->isEnabled());
    EXPECT_EQ(QDir::fromNativeSeparators(window->modFolder()), gameDir + QStringLiteral("/veyra"));
}

// A game folder the launcher cannot write to (a disc install under Program
// Files, a read-only mount): one box names it and the reason; Cancel lets the
// start-up go on exactly as before.
TEST_F(MainWindowTest, AGameFolderThatCannotBeWrittenIsNamedInOneBox)
{
    test::ReadOnlyFolder readOnly;
    gameDir = readOnly.path();
    // The contents go in before the folder is sealed, as nothing can be added afterwards. REX.exe
    // and the veyra folder are needed because an offline start ends when either is missing.
    test::WriteFile(gameDir + QStringLiteral("/REX.exe"), "#!/bin/sh\n");
    // The length is given because the text contains zero bytes; without it the array would end
    // after "MZ". The 17 bytes are the 16 written ones and the literal's closing zero.
    test::WriteFile(gameDir + QStringLiteral("/d3d9.dll"), QByteArray("MZ\0\0dxvk v2.3.1\0", 17));
    ASSERT_TRUE(QDir().mkpath(gameDir + QStringLiteral("/veyra")));
    // Some systems or accounts cannot make a folder unwritable; the test is then skipped with the
    // reason, since the box would not appear.
    if (const std::string reason = readOnly.seal(); !reason.empty())
        GTEST_SKIP() << reason;
    writeConfig({});
    // No value stands for Cancel. It is set before start(), because the box opens during that
    // call.
    prompt.answerChoice(std::nullopt);
    start();

    EXPECT_FALSE(TerminateRequested());
    // Stops here on a wrong count, since at(0) and at(1) below need both boxes.
    ASSERT_EQ(prompt.shown().size(), 2) << prompt.shown().join(u'\n').toStdString();
    const QString box = prompt.shown().at(0);
    const QString opening = QStringLiteral("choice-error: The launcher cannot write to the game folder\r\n") +
                            QDir::toNativeSeparators(gameDir) + QStringLiteral("\r\nReason: ");
    EXPECT_TRUE(box.startsWith(opening)) << box.toStdString();
#ifdef Q_OS_WIN
    // Whether a restart is offered depends on the rights the tests run with, so the expected
    // ending is worked out at run time.
    const bool restartOffered = CanRestartAsAdministrator();
#else
    const bool restartOffered = false;
    // The wording depends on how the folder was closed to writing: a read-only mount gives the
    // first reason, missing permissions the second.
    EXPECT_TRUE(box.contains(QStringLiteral("Reason: Read-only file system\r\n")) ||
                box.contains(QStringLiteral("Reason: Permission denied\r\n")))
        << box.toStdString();
#endif
    // The box is compared by its opening and its ending, because the reason between them is the
    // system's own text.
    EXPECT_TRUE(box.endsWith(restartOffered
                                 ? QStringLiteral(" Restart the launcher as administrator, or choose another "
                                                  "folder. [Restart as administrator | Choose another folder]")
                                 : QStringLiteral(" Choose another folder, or allow writing to this one and "
                                                  "start the launcher again. [Choose another folder]")))
        << box.toStdString();
    EXPECT_EQ(prompt.shown().at(1), test::OfflineNote);
    EXPECT_EQ(QDir::fromNativeSeparators(window->modFolder()), gameDir + QStringLiteral("/veyra"));
}

TEST_F(MainWindowTest, OfflineWithoutRexEndsWithoutTheQuestion)
{
    // The veyra folder stays, so REX is the one thing missing.
    QFile::remove(gameDir + QStringLiteral("/REX.exe"));
    writeConfig({});
    start();
    EXPECT_TRUE(TerminateRequested());
    // The list holds this error alone: neither the offline note nor a question may come before it.
    EXPECT_EQ(prompt.shown(), QStringList{QStringLiteral("error: In order to download REX, an internet connection is "
                                                         "required. Please go online and try again.") +
                                          home.detailsLine()});
}

TEST_F(MainWindowTest, OfflineWithoutTheModificationEnds)
{
    // Here REX.exe stays and the modification goes, the reverse of the test before, so the error
    // must name Veyra.
    QDir(gameDir + QStringLiteral("/veyra")).removeRecursively();
    writeConfig({});
    start();
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(prompt.shown(), QStringList{QStringLiteral("error: In order to download Veyra, an internet connection "
                                                         "is required. Please go online and try again.") +
                                          home.detailsLine()});
}

} // namespace
} // namespace vyo
