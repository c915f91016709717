/*
 * Drives SettleGameFolder and CheckGameFolderWritable with scripted dialogs and compares what they
 * leave behind. Both take the game folder as a string they may change, plus callbacks. A case
 * queues the player's answers first, makes the call, then checks the result, the string, the
 * values it held at each save and the transcript of dialogs shown. Where saves are recorded, the
 * callback captures the string by reference, so the list shows that the string was changed before
 * it was saved. Folders live in a temporary home, and on Windows the Steam registry lookup is
 * redirected to scratch keys.
 */
#include "app/GameFolder.h"
#include "app/SteamGameDir.h"
#include "platform/Error.h"
#ifdef Q_OS_WIN
#include "support/WindowsRegistry.h"
#endif
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

namespace vyo {
namespace {

// These three are transcript entries, not bare dialog texts: the part before the first colon is
// the kind of dialog, the rest is the wording. They are compared whole, so a changed word or line
// break in a dialog has to be changed here too.
const QString askText = QStringLiteral("yesno-error: Steam installation of Rome: Total War not found.\r\n"
                                       "Would you like to browse for the Rome: Total War directory?");
const QString chooserText = QStringLiteral("folder: Select Rome: Total War directory");
// Expected exactly in the cases where SettleGameFolder returns false, after the question and, if
// it was opened, the chooser.
const QString finalText =
    QStringLiteral("error: No valid Rome: Total War directory found.\r\nPlease install RTW and try again.");

// Folders in the temporary home that the cases refer to by name.
enum class Folder { None, Game, EmptyGame, Parent, Missing, OtherGame };

// Gives each test a fresh home with the folders above, a scripted prompt and a way to place Steam
// that has the same name on both platforms.
class GameFolderTest : public ::testing::Test
{
protected:
#ifdef Q_OS_WIN
    // Windows finds Steam through the registry: keys of the test's own.
    void SetUp() override
    {
        // Has to happen before FindSteamGameDir runs; otherwise a Steam installed on the test
        // machine could decide the result.
        OverrideSteamRegistryKeysForTesting(machine.path(QStringLiteral("Uninstall")),
                                            user.path(QStringLiteral("Steam")));
        SetUpFolders();
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the override is replaced while the
        // scratch keys still exist.
        OverrideSteamRegistryKeysForTesting({}, {});
    }
    // Makes `steam` the Steam installation FindSteamGameDir finds.
    void pointSteamAt(const QString &steam)
    {
        // Writes below the same "Steam" subkey that SetUp names. For "no Steam" the tests pass an
        // empty string, so the value is then present but empty, not deleted.
        user.setText(test::RegistryView::Bits64, QStringLiteral("Steam"), QStringLiteral("SteamPath"), steam);
    }
    test::ScratchRegistryKey machine{HKEY_LOCAL_MACHINE};
    test::ScratchRegistryKey user{HKEY_CURRENT_USER};
#else
    // Linux finds Steam's files in the home, where the tests put them.
    void SetUp() override
    {
        SetUpFolders();
    }
    // Does nothing, so that tests can call it on either platform without an #ifdef of their own.
    void pointSteamAt(const QString &) {}
#endif

    // Game and OtherGame get a RomeTW.exe, EmptyGame is a bare directory, and Parent comes into
    // being as the directory above Game. Missing must stay uncreated: the "stored folder deleted"
    // cases rest on it.
    void SetUpFolders()
    {
        test::WriteFile(folder(Folder::Game) + QStringLiteral("/RomeTW.exe"), "game");
        test::WriteFile(folder(Folder::OtherGame) + QStringLiteral("/RomeTW.exe"), "game");
        QDir().mkpath(folder(Folder::EmptyGame));
    }

    // Turns a table entry into the path used both as input and as expected value. None becomes a
    // null string, which compares equal to the empty rtwDir left when nothing is settled.
    QString folder(Folder f) const
    {
        // No default label, so a compiler that checks switches can point out a newly added
        // enumerator that has no path yet.
        switch (f) {
        case Folder::None:
            return {};
        case Folder::Game:
            return home.file(QStringLiteral("games/Rome Total War"));
        case Folder::EmptyGame:
            return home.file(QStringLiteral("steam/steamapps/common/Rome Total War"));
        case Folder::Parent:
            return home.file(QStringLiteral("games"));
        case Folder::Missing:
            return home.file(QStringLiteral("deleted/Rome Total War"));
        case Folder::OtherGame:
            return home.file(QStringLiteral("games/Rome Total War (copy)"));
        }
        // Reached only by a value outside the enumeration.
        return {};
    }

    test::TempHome home;
    test::ScriptedPrompt prompt;
    // Must be declared after prompt: members are built in declaration order and destroyed in
    // reverse, so the guard holds a reference to a prompt that exists for its whole life. The
    // table tests set up a prompt and guard of their own for each case.
    ScopedPrompt promptGuard{prompt};
};

// The order under test is the stored folder, then Steam if nothing was stored, then the question,
// then the chooser. Each step is reached only when the one before it gave no usable folder.
TEST_F(GameFolderTest, SettlesTheFolderInThePartsOrder)
{
    struct Case
    {
        const char *name;
        Folder stored;                // rtwDir from the settings
        // Differs from Folder::None, which means that Steam is asked once and answers with an
        // empty path.
        std::optional<Folder> steam;  // Steam's answer; nullopt: Steam must not be asked
        std::optional<bool> browse;   // answer to the question; nullopt: no question
        // Three states: nullopt means the chooser must not open, Folder::None that it opens and is
        // cancelled, anything else is the path it returns.
        std::optional<Folder> picked; // the chooser's answer (Folder::None: cancelled)
        bool settled;
        Folder result;       // rtwDir afterwards
        // Order and number both count. {None, Game} means the empty string was saved before the
        // picked folder was.
        QList<Folder> saved; // rtwDir at each SaveConfig
    };
    // Example: with Missing stored, rtwDir is cleared and saved, the question is answered yes, the
    // chooser returns Game, and rtwDir is saved again, giving {None, Game}. The cleared value is
    // saved in each case that reaches the question, whatever the player then does. RomeTW.exe is
    // demanded of a picked folder but not of a stored one or of Steam's answer, hence EmptyGame
    // passes twice and fails once.
    const Case cases[] = {
        {"stored folder exists: nothing asked, nothing saved",
         Folder::Game,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true,
         Folder::Game,
         {}},
        {"stored folder without game files is still accepted",
         Folder::EmptyGame,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true,
         Folder::EmptyGame,
         {}},
        {"first start, Steam knows the game: saved at once",
         Folder::None,
         Folder::Game,
         std::nullopt,
         std::nullopt,
         true,
         Folder::Game,
         {Folder::Game}},
        {"Steam folder without game files is accepted",
         Folder::None,
         Folder::EmptyGame,
         std::nullopt,
         std::nullopt,
         true,
         Folder::EmptyGame,
         {Folder::EmptyGame}},
        {"stored folder deleted: cleared, Steam not asked, declined",
         Folder::Missing,
         std::nullopt,
         false,
         std::nullopt,
         false,
         Folder::None,
         {Folder::None}},
        {"stored folder deleted, player picks the game",
         Folder::Missing,
         std::nullopt,
         true,
         Folder::Game,
         true,
         Folder::Game,
         {Folder::None, Folder::Game}},
        {"no Steam record, player picks a folder without RomeTW.exe",
         Folder::None,
         Folder::None,
         true,
         Folder::Parent,
         false,
         Folder::None,
         {Folder::None}},
        {"Steam folder missing, chooser cancelled",
         Folder::None,
         Folder::Missing,
         true,
         Folder::None,
         false,
         Folder::None,
         {Folder::None}},
        {"Steam folder missing, player picks the game",
         Folder::None,
         Folder::Missing,
         true,
         Folder::Game,
         true,
         Folder::Game,
         {Folder::None, Folder::Game}},
        {"a picked folder needs RomeTW.exe even when it exists",
         Folder::Missing,
         std::nullopt,
         true,
         Folder::EmptyGame,
         false,
         Folder::None,
         {Folder::None}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedPrompt script;
        ScopedPrompt guard(script);
        // Answers are queued just for the dialogs the case expects; a dialog too many or too few
        // shows up in the transcript comparison below.
        if (c.browse)
            script.answerYesNo(*c.browse);
        // The optional inside the answer is the chooser's own result, so a cancelled chooser is
        // queued as nullopt, while a case without a chooser queues nothing.
        if (c.picked)
            script.answerFolder(*c.picked == Folder::None ? std::nullopt : std::optional(folder(*c.picked)));

        // Passed in as the stored setting and read back as the result.
        QString rtwDir = folder(c.stored);
        QStringList saved;
        int steamAsked = 0;
        const bool settled = SettleGameFolder(
            rtwDir, [&] { saved.append(rtwDir); },
            [&] {
                // Counts the call even when the case forbids it. Such a case gets an empty answer
                // here and then fails on the counter, not inside the callback.
                ++steamAsked;
                return folder(c.steam.value_or(Folder::None));
            });

        EXPECT_EQ(settled, c.settled);
        EXPECT_EQ(rtwDir, folder(c.result));
        // Both lists are compared whole, so an extra save of the same folder fails as well.
        QStringList expectedSaves;
        for (Folder f : c.saved)
            expectedSaves.append(folder(f));
        EXPECT_EQ(saved, expectedSaves);
        // Also catches Steam being asked twice, not just being asked at the wrong time.
        EXPECT_EQ(steamAsked, c.steam ? 1 : 0);

        // The transcript follows from the case. With browse true, Parent picked and settled false
        // it is the question, the chooser and the final error; with browse false the chooser entry
        // is absent.
        QStringList expectedShown;
        if (c.browse)
            expectedShown.append(askText);
        if (c.picked)
            expectedShown.append(chooserText);
        if (!c.settled)
            expectedShown.append(finalText);
        EXPECT_EQ(script.shown(), expectedShown);
    }
}

// What the player can do about a game folder the launcher cannot write to.
TEST_F(GameFolderTest, AFolderThatCannotBeWrittenOffersAdministratorOrAnotherFolder)
{
    // Started and Declined are returned to the caller, while Fails has no outcome value and
    // becomes a thrown Error.
    enum class Restart { Started, Declined, Fails };
    const QString restartButton = QStringLiteral("Restart as administrator");
    const QString chooseButton = QStringLiteral("Choose another folder");
    struct Case
    {
        const char *name;
        // Also shifts the button numbers. With the restart offered, 0 restarts and 1 opens the
        // chooser; without it, 0 opens the chooser.
        bool offerRestart;
        QList<Folder> unwritable;
        QList<std::optional<int>> choices;  // the buttons pressed, in order (nullopt: Cancel)
        QList<std::optional<Folder>> picks; // the chooser's answers, in order
        // Has to hold one entry per expected restart, since its size is compared with the number
        // of calls.
        QList<Restart> restarts;            // what each restart does
        GameFolderWriteOutcome outcome;
        Folder result;       // rtwDir afterwards
        QList<Folder> saved; // rtwDir at each save
        // Short tokens that the loop below expands into full transcript entries. In a "box:" token
        // the folder is either Game or OtherGame.
        QStringList shown;   // "box:<folder>", "chooser", "error"
    };
    // Trace of the last case: Game is unwritable, so the box appears and button 1 opens the
    // chooser. OtherGame has RomeTW.exe, so it is taken and saved before its own check. It is
    // unwritable too, the box comes back for it, and button 0 starts the restart. A picked folder
    // thus stays saved even if it cannot be written to.
    const Case cases[] = {
        {"a writable folder: nothing asked",
         true,
         {},
         {},
         {},
         {},
         GameFolderWriteOutcome::Writable,
         Folder::Game,
         {},
         {}},
        {"Linux: only another folder is offered; Cancel changes nothing",
         false,
         {Folder::Game},
         {std::nullopt},
         {},
         {},
         GameFolderWriteOutcome::KeptNotWritable,
         Folder::Game,
         {},
         {QStringLiteral("box:Game")}},
        {"Windows: the restart starts and this launcher ends",
         true,
         {Folder::Game},
         {0},
         {},
         {Restart::Started},
         GameFolderWriteOutcome::RestartingAsAdministrator,
         Folder::Game,
         {},
         {QStringLiteral("box:Game")}},
        {"Windows: consent refused, the box comes back, then Cancel",
         true,
         {Folder::Game},
         {0, std::nullopt},
         {},
         {Restart::Declined},
         GameFolderWriteOutcome::KeptNotWritable,
         Folder::Game,
         {},
         {QStringLiteral("box:Game"), QStringLiteral("box:Game")}},
        {"Windows: a restart that fails is shown, the box comes back",
         true,
         {Folder::Game},
         {0, std::nullopt},
         {},
         {Restart::Fails},
         GameFolderWriteOutcome::KeptNotWritable,
         Folder::Game,
         {},
         {QStringLiteral("box:Game"), QStringLiteral("error"), QStringLiteral("box:Game")}},
        {"Windows: another folder, writable, is taken and saved",
         true,
         {Folder::Game},
         {1},
         {Folder::OtherGame},
         {},
         GameFolderWriteOutcome::Writable,
         Folder::OtherGame,
         {Folder::OtherGame},
         {QStringLiteral("box:Game"), QStringLiteral("chooser")}},
        {"Linux: another folder, writable, is taken and saved",
         false,
         {Folder::Game},
         {0},
         {Folder::OtherGame},
         {},
         GameFolderWriteOutcome::Writable,
         Folder::OtherGame,
         {Folder::OtherGame},
         {QStringLiteral("box:Game"), QStringLiteral("chooser")}},
        {"a picked folder without RomeTW.exe is not taken",
         false,
         {Folder::Game},
         {0, std::nullopt},
         {Folder::Parent},
         {},
         GameFolderWriteOutcome::KeptNotWritable,
         Folder::Game,
         {},
         {QStringLiteral("box:Game"), QStringLiteral("chooser"), QStringLiteral("box:Game")}},
        {"a cancelled chooser brings the box back",
         true,
         {Folder::Game},
         {1, std::nullopt},
         {std::nullopt},
         {},
         GameFolderWriteOutcome::KeptNotWritable,
         Folder::Game,
         {},
         {QStringLiteral("box:Game"), QStringLiteral("chooser"), QStringLiteral("box:Game")}},
        {"a picked folder that cannot be written either is checked in turn",
         true,
         {Folder::Game, Folder::OtherGame},
         {1, 0},
         {Folder::OtherGame},
         {Restart::Started},
         GameFolderWriteOutcome::RestartingAsAdministrator,
         Folder::OtherGame,
         {Folder::OtherGame},
         {QStringLiteral("box:Game"), QStringLiteral("chooser"), QStringLiteral("box:OtherGame")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedPrompt script;
        ScopedPrompt guard(script);
        for (const auto &choice : c.choices)
            script.answerChoice(choice);
        for (const auto &pick : c.picks)
            script.answerFolder(pick ? std::optional(folder(*pick)) : std::nullopt);

        // The callback receives paths, so the table's names are translated once. The match is on
        // the exact string: a path spelled differently from folder()'s result would count as
        // writable.
        QStringList unwritable;
        for (Folder f : c.unwritable)
            unwritable.append(folder(f));
        // A copy, because each restart takes its first entry and the table is const.
        QList<Restart> restarts = c.restarts;
        int restartCalls = 0;
        // The callbacks capture this iteration's locals by reference, so the object must not be
        // kept beyond it.
        GameFolderWriteCheck check;
        check.canRestartAsAdministrator = c.offerRestart;
        check.writeProblem = [&](const QString &path) -> std::optional<QString> {
            if (unwritable.contains(path))
                return QStringLiteral("Access is denied.");
            return std::nullopt;
        };
        check.restartAsAdministrator = [&] {
            ++restartCalls;
            // Checked before takeFirst, which must not be called on an empty list. Returning
            // Declined lets the call carry on after the failure has been recorded.
            if (restarts.isEmpty()) {
                ADD_FAILURE() << "unexpected restart";
                return RestartOutcome::Declined;
            }
            switch (restarts.takeFirst()) {
            case Restart::Started:
                return RestartOutcome::Started;
            case Restart::Declined:
                return RestartOutcome::Declined;
            // Leaves the switch for the throw below it.
            case Restart::Fails:
                break;
            }
            // The message must stay the same as in the "error" entry expected below.
            throw Error(QStringLiteral("The launcher could not be restarted as administrator: no shell"));
        };

        // Starts from Game in each case; the table varies whether that folder is writable.
        QString rtwDir = folder(Folder::Game);
        QStringList saved;
        EXPECT_EQ(CheckGameFolderWritable(
                      rtwDir, [&] { saved.append(rtwDir); }, check),
                  c.outcome);
        EXPECT_EQ(rtwDir, folder(c.result));
        QStringList expectedSaves;
        for (Folder f : c.saved)
            expectedSaves.append(folder(f));
        EXPECT_EQ(saved, expectedSaves);
        // Fails when a scripted restart was not used, which the callback cannot notice by itself.
        EXPECT_EQ(restartCalls, c.restarts.size());

        // Button labels as the transcript joins them, in the order that the choice numbers count.
        // Cancel is not among them.
        const QString buttons = c.offerRestart ? restartButton + QStringLiteral(" | ") + chooseButton : chooseButton;
        QStringList expectedShown;
        for (const QString &step : c.shown) {
            if (step == QLatin1String("chooser")) {
                expectedShown.append(chooserText);
            } else if (step == QLatin1String("error")) {
                expectedShown.append(
                    QStringLiteral("error: The launcher could not be restarted as administrator: no shell"));
            } else {
                // Any token other than "box:Game" lands on OtherGame, so a further folder in the
                // table needs a branch here.
                const QString path = folder(step == QLatin1String("box:Game") ? Folder::Game : Folder::OtherGame);
                // The wording comes from GameFolderNotWritableText itself. What this checks is
                // that the box was given the right path, reason and restart flag, not how the
                // sentence reads.
                expectedShown.append(
                    QStringLiteral("choice-error: ") +
                    GameFolderNotWritableText(path, QStringLiteral("Access is denied."), c.offerRestart) +
                    QStringLiteral(" [") + buttons + u']');
            }
        }
        EXPECT_EQ(script.shown(), expectedShown);
    }
}

TEST_F(GameFolderTest, KeepsThePickedFolderExactlyAsChosen)
{
    // The trailing slash is the point of the test: tidying the path would still name the same
    // folder but would fail the comparison.
    const QString picked = folder(Folder::Game) + u'/';
    prompt.answerYesNo(true);
    prompt.answerFolder(picked);
    QString rtwDir;
    // Steam answers with nothing, so the call goes on to the question.
    EXPECT_TRUE(SettleGameFolder(
        rtwDir, [] {}, [] { return QString(); }));
    EXPECT_EQ(rtwDir, picked);
}

// The chooser opens where the game is likely to be: the player's home on
// Linux; on Windows Steam's "steamapps\\common" when Steam is installed, else
// the user's folder. A cancelled chooser settles nothing.
TEST_F(GameFolderTest, TheChooserOpensWhereTheGameIsLikelyToBe)
{
    const QString steam = home.file(QStringLiteral("Program Files (x86)/Steam"));
    const QString common = steam + QStringLiteral("/steamapps/common");
    // The expected folder differs by platform, and on Linux the two rows expect the same one.
    const struct
    {
        const char *what;
        bool steamInstalled;
        QString expected;
    } cases[] = {
#ifdef Q_OS_WIN
        {"Steam installed", true, common},
        {"no Steam", false, QDir::homePath()},
#else
        {"Steam's files make no difference", true, home.path()},
        {"no Steam", false, home.path()},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows share one home, so the second has to undo the first: the directory tree goes
        // and the Steam path is emptied.
        if (c.steamInstalled) {
            ASSERT_TRUE(QDir().mkpath(common));
            pointSteamAt(steam);
        } else {
            QDir(steam).removeRecursively();
            pointSteamAt(QString());
        }
        test::ScriptedPrompt script;
        const ScopedPrompt guard(script);
        // Yes opens the chooser and nullopt cancels it, so each row gets as far as the start
        // folder and settles nothing.
        script.answerYesNo(true);
        script.answerFolder(std::nullopt);
        QString rtwDir;
        EXPECT_FALSE(SettleGameFolder(
            rtwDir, [] {}, [] { return QString(); }));
        EXPECT_EQ(rtwDir, QString()) << "cancelled: no folder, not \"/\"";
        // An ASSERT, because at(0) below needs an entry to read.
        ASSERT_EQ(script.chooserStartFolders().size(), 1);
        // Brought to forward slashes first, as the start folder may use the native separator.
        EXPECT_EQ(QDir::fromNativeSeparators(script.chooserStartFolders().at(0)), c.expected);
        EXPECT_EQ(script.shown(), (QStringList{askText, chooserText, finalText}));
    }
}

// Passes the real FindSteamGameDir as the callback, so the library index, the manifest and the
// folder check are tested together.
TEST_F(GameFolderTest, FirstStartTakesTheFolderFromTheSteamLibrary)
{
    // A fake Steam in the temporary home; the game folder it names holds no
    // game files and is accepted all the same.
    const QString steam = home.dataHome() + QStringLiteral("/Steam");
    const QString library = home.file(QStringLiteral("Steam Library"));
    // Two libraries are listed, Steam's own as "0" and the other as "1". The manifest lies in the
    // second one, so a search that stopped at the first entry would not find the game.
    test::WriteFile(steam + QStringLiteral("/steamapps/libraryfolders.vdf"),
                    "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.toUtf8() +
                        "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.toUtf8() + "\"\n\t}\n}\n");
    test::WriteFile(library + QStringLiteral("/steamapps/appmanifest_4760.acf"),
                    "\"AppState\"\n{\n\t\"appid\"\t\t\"4760\"\n\t\"installdir\"\t\t\"Rome Total War\"\n}\n");
    const QString game = library + QStringLiteral("/steamapps/common/Rome Total War");
    // Has to exist even though it stays empty; the next test shows what happens without it.
    QDir().mkpath(game);
    pointSteamAt(steam);

    QString rtwDir;
    QStringList saved;
    EXPECT_TRUE(SettleGameFolder(
        rtwDir, [&] { saved.append(rtwDir); }, FindSteamGameDir));
    // Compared with "/" as the separator: Windows joins with "\\".
    EXPECT_EQ(QDir::fromNativeSeparators(rtwDir), game);
    // One save, holding the path exactly as settled, before any separators are changed for
    // comparison.
    EXPECT_EQ(saved, QStringList{rtwDir});
    EXPECT_TRUE(prompt.shown().isEmpty());
}

// The manifest names an install folder that is not created here. A record by itself must not
// settle anything, so the player is asked.
TEST_F(GameFolderTest, SteamRecordOfAnUninstalledGameLeadsToTheQuestion)
{
    const QString steam = home.dataHome() + QStringLiteral("/Steam");
    test::WriteFile(steam + QStringLiteral("/steamapps/libraryfolders.vdf"),
                    "\"libraryfolders\" { \"0\" { \"path\" \"" + steam.toUtf8() + "\" } }");
    test::WriteFile(steam + QStringLiteral("/steamapps/appmanifest_4760.acf"),
                    "\"AppState\" { \"installdir\" \"Rome Total War\" }");
    pointSteamAt(steam);
    // The player declines, so the chooser stays closed and the transcript goes straight from the
    // question to the final error.
    prompt.answerYesNo(false);

    QString rtwDir;
    QStringList saved;
    EXPECT_FALSE(SettleGameFolder(
        rtwDir, [&] { saved.append(rtwDir); }, FindSteamGameDir));
    EXPECT_EQ(rtwDir, QString());
    // One entry holding an empty string, which is not the same as no save at all.
    EXPECT_EQ(saved, QStringList{QString()});
    EXPECT_EQ(prompt.shown(), (QStringList{askText, finalText}));
}

} // namespace
} // namespace vyo
