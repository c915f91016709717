/*
 * Starts the game for real through LaunchGame, with fake programs standing in for the executables,
 * wine and Proton. The fixture builds a game folder and a modification folder whose files name
 * their own origin, so a copied file's text tells which set or variant it came from. Tests call
 * LaunchGame, read the copied files and wait for the record the fake program writes. Copying
 * precedes the start, and the program runs on its own, so the files can be read at once while the
 * run has to be waited for.
 */
#include "app/GameLaunch.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "support/FakeProgram.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "platform/WindowsError.h"

#include <windows.h>
#endif

namespace vyo {
namespace {

using test::ReadFile;
using test::WriteFile;

// A game folder whose three executables record how they were started, and a
// modification folder with an EDU set per mode (each with a "bi" folder
// beside "common") and both modesty variants.
class GameLaunchTest : public ::testing::Test
{
protected:
    // One test calls this again in a loop to restore what it damaged, so it must stay repeatable
    // on folders that already exist.
    void SetUp() override
    {
        // Created up front, because the fake programs write their records into it.
        QDir().mkpath(home.file(QStringLiteral("runs")));
        // The spaces are useful: a path split at a space on its way to the program would show in
        // the recorded values.
        rtwDir = home.file(QStringLiteral("Steam Library/steamapps/common/Rome Total War"));
        // All three write to the same record, so a test reads the program's own path from it to
        // learn which one ran.
        for (const char *exe : {"REX.exe", "RomeTW.exe", "RomeTW-BI.exe"})
            test::WriteFakeProgram(JoinPath(rtwDir, QString::fromUtf8(exe)), record());
        // Contents carry the set's tag: "sp bi" in the data folder means that the single-player
        // set's "bi" file arrived there last. One file exists in both folders, one in "common"
        // alone and one in "bi" alone, which separates replacing, keeping and adding.
        for (const char *set : {"vyo", "sp", "mp"}) {
            const QString backup = mod(QString::fromUtf8(set) + QStringLiteral(" game edu backup"));
            const QByteArray tag(set);
            WriteFile(backup + QStringLiteral("/common/export_descr_unit.txt"), tag + " common");
            WriteFile(backup + QStringLiteral("/common/text/export_units.txt"), tag + " common names");
            WriteFile(backup + QStringLiteral("/bi/export_descr_unit.txt"), tag + " bi");
            WriteFile(backup + QStringLiteral("/bi/bi_only.txt"), tag + " bi only");
        }
        // Everything below a variant's "Data" lands directly in the modification folder, so this
        // file arrives as data/ui/modesty.tga. The file that exists in Censored alone exposes a
        // wrong variant being copied.
        WriteFile(mod(QStringLiteral("Modesty/Default/Data/data/ui/modesty.tga")), "default");
        WriteFile(mod(QStringLiteral("Modesty/Censored/Data/data/ui/modesty.tga")), "censored");
        WriteFile(mod(QStringLiteral("Modesty/Censored/Data/data/ui/censored_only.tga")), "censored only");
    }

    // Base name of the record; a finished run also leaves a ".done" file beside it.
    QString record() const { return home.file(QStringLiteral("runs/run")); }
    QString mod(const QString &relative) const { return JoinPath(rtwDir, QStringLiteral("veyra"), relative); }
    QString data(const QString &relative) const { return JoinPath(mod(QStringLiteral("data")), relative); }

    // The state PLAY gets for these choices. Integers outside the
    // enumerations stand for values a damaged caller might pass.
    GameLaunchState state(int mode, int engine, std::uint32_t options) const
    {
        // The engine comes before the mode here, the reverse of this helper's own parameters. The
        // casts accept any integer, so -1 and 3 reach LaunchGame unchanged.
        return {GameFolderLayout(rtwDir), Engine(engine), Mode(mode), options, {}};
    }

    // A started process can report its working folder with symbolic links resolved, so the
    // expected folder is resolved as well.
    QString canonicalGameDir() const { return QFileInfo(rtwDir).canonicalFilePath(); }

    test::TempHome home;
    QString rtwDir;
};

TEST_F(GameLaunchTest, SinglePlayerWithBiCopiesCommonThenBiAndStartsTheBiExecutable)
{
    // Mode 1 with engine 2: the "sp" set and the BI executable.
    LaunchGame(state(1, 2, 0));

    EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), "sp bi"); // "bi" replaces "common"
    // Has no counterpart in "bi", so it shows that "bi" is laid over "common" and does not take
    // its place.
    EXPECT_EQ(ReadFile(data(QStringLiteral("text/export_units.txt"))), "sp common names");
    EXPECT_EQ(ReadFile(data(QStringLiteral("bi_only.txt"))), "sp bi only");
    EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/modesty.tga"))), "default");
    EXPECT_FALSE(QFileInfo::exists(mod(QStringLiteral("data/ui/censored_only.tga"))));

    const auto run = test::WaitForRun(record());
    // An ASSERT, since the checks after it dereference the result.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, JoinPath(rtwDir, QStringLiteral("RomeTW-BI.exe")));
    EXPECT_EQ(run->folder, canonicalGameDir());
    EXPECT_EQ(run->arguments, QStringList{QStringLiteral("-mod:veyra")});
}

// The mode picks the set; the engine picks the executable and whether "bi" is added. Mode 1 with
// engine 2 is left to the test above.
TEST_F(GameLaunchTest, ModeAndEngineChooseTheSetTheBiFolderAndTheExecutable)
{
    struct Case
    {
        int mode;
        int engine;
        const char *unitFile; // export_descr_unit.txt afterwards; nullptr: none copied
        bool biCopied;
        const char *exe;
    };
    // Example: mode 2 with engine 2 copies "mp common", then "mp bi" over it, and starts
    // RomeTW-BI.exe. Mode 3 with the same engine finds no set, so even "bi" is not copied, yet the
    // game starts.
    const Case cases[] = {
        {0, 0, "vyo common", false, "REX.exe"},   {0, 1, "vyo common", false, "RomeTW.exe"},
        {0, 2, "vyo bi", true, "RomeTW-BI.exe"},  {1, 0, "sp common", false, "REX.exe"},
        {1, 1, "sp common", false, "RomeTW.exe"}, {2, 0, "mp common", false, "REX.exe"},
        {2, 1, "mp common", false, "RomeTW.exe"}, {2, 2, "mp bi", true, "RomeTW-BI.exe"},
        {3, 2, nullptr, false, "RomeTW-BI.exe"}, // an unknown mode copies no EDU set
        {-1, 0, nullptr, false, "REX.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " engine " << c.engine);
        // Without this, bi_only.txt from the row with mode 0 and engine 2 would still be there for
        // the next row, which expects it absent.
        QDir(mod(QStringLiteral("data"))).removeRecursively();
        // The old record and its marker go too, or the previous row's run could be taken for this
        // one.
        QFile::remove(record());
        QFile::remove(record() + QStringLiteral(".done"));

        LaunchGame(state(c.mode, c.engine, 0));

        if (c.unitFile)
            EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), c.unitFile);
        else
            EXPECT_FALSE(QFileInfo::exists(data(QStringLiteral("export_descr_unit.txt"))));
        EXPECT_EQ(QFileInfo::exists(data(QStringLiteral("bi_only.txt"))), c.biCopied);
        EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/modesty.tga"))), "default"); // modesty always
        const auto run = test::WaitForRun(record());
        ASSERT_TRUE(run);
        EXPECT_EQ(run->program, JoinPath(rtwDir, QString::fromUtf8(c.exe)));
    }
}

// GameArguments is checked first by itself, then through a real start.
TEST_F(GameLaunchTest, OptionsGiveTheSwitchesInOrderAndTheModestyVariant)
{
    EXPECT_EQ(GameArguments(0), QStringList{QStringLiteral("-mod:veyra")});
    // The flags are given in the opposite order to the expected switches: the order is fixed by
    // GameArguments, not by the caller.
    EXPECT_EQ(GameArguments(OptionShowErrors | OptionWindowed),
              (QStringList{QStringLiteral("-mod:veyra"), QStringLiteral("-ne"), QStringLiteral("-show_error")}));
    // Censored adds no switch; it shows in the copied modesty files instead.
    EXPECT_EQ(GameArguments(OptionNoMovies | OptionCensored),
              (QStringList{QStringLiteral("-mod:veyra"), QStringLiteral("-nm")}));

    LaunchGame(state(0, 0, OptionWindowed | OptionNoMovies | OptionShowErrors | OptionCensored));

    EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/modesty.tga"))), "censored");
    EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/censored_only.tga"))), "censored only");
    const auto run = test::WaitForRun(record());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, JoinPath(rtwDir, QStringLiteral("REX.exe")));
    EXPECT_EQ(run->arguments, (QStringList{QStringLiteral("-mod:veyra"), QStringLiteral("-ne"), QStringLiteral("-nm"),
                                           QStringLiteral("-show_error")}));
}

TEST_F(GameLaunchTest, MissingSourcesCopyNothingAndTheGameStillStarts)
{
    // Removes the whole modification folder, so the EDU set and both modesty variants are gone.
    QDir(mod(QString())).removeRecursively();
    // BI and Censored are chosen so that the optional sources are looked for as well.
    LaunchGame(state(1, 2, OptionCensored));
    // The launch must not create the folder when there is nothing to put in it.
    EXPECT_FALSE(QFileInfo::exists(mod(QString())));
    ASSERT_TRUE(test::WaitForRun(record()));
}

TEST_F(GameLaunchTest, ABiFolderIsUsedEvenWithoutItsCommonFolder)
{
    // "common\..\bi" names the "bi" folder whether or not "common" exists.
    QDir(mod(QStringLiteral("mp game edu backup/common"))).removeRecursively();
    // Mode 2 with engine 2 would normally copy both folders of the "mp" set; with "common" gone,
    // the "bi" file has to arrive all the same.
    LaunchGame(state(2, 2, 0));
    EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), "mp bi");
    ASSERT_TRUE(test::WaitForRun(record()));
}

// Works out paths without starting anything.
TEST_F(GameLaunchTest, TheExecutableFollowsTheSelectedEngine)
{
    const std::pair<int, const char *> engines[] = {{0, "REX.exe"}, {1, "RomeTW.exe"}, {2, "RomeTW-BI.exe"}};
    for (const auto &[engine, exe] : engines)
        EXPECT_EQ(GameExecutable(state(0, engine, 0)), JoinPath(rtwDir, QString::fromUtf8(exe))) << exe;
    // The choices the window keeps give the same state.
    PlayerChoices choices;
    // Each value is set explicitly, and the checks below compare it after LaunchStateOf has
    // carried it over.
    choices.gameDir = rtwDir;
    choices.engine = Engine::BI;
    choices.mode = Mode::Custom;
    choices.options = OptionCensored;
    const GameLaunchState fromChoices = LaunchStateOf(choices);
    EXPECT_EQ(GameExecutable(fromChoices), JoinPath(rtwDir, QStringLiteral("RomeTW-BI.exe")));
    EXPECT_EQ(fromChoices.mode, Mode::Custom);
    EXPECT_EQ(fromChoices.options, OptionCensored);
    EXPECT_EQ(fromChoices.layout.gameDir(), rtwDir);
}

// Checks which runner is chosen, and the arguments and environment it is given.
TEST_F(GameLaunchTest, WineAndProtonStartTheGameWithTheDxvkLibrariesPreferred)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: Windows starts the game itself, without wine or Proton";
#endif
    // A Steam installation that lists the game's library, a Proton in that
    // library and a wine on PATH, each recording how it was started. REX.exe
    // cannot run by itself.
    const QString library = home.file(QStringLiteral("Steam Library"));
    // Listed together with the game's library in the file below, so the Proton in that other
    // library can be found.
    const QString root = home.file(QStringLiteral(".local/share/Steam"));
    WriteFile(root + QStringLiteral("/steamapps/libraryfolders.vdf"), "\"libraryfolders\" { \"0\" { \"path\" \"" +
                                                                          root.toUtf8() + "\" } \"1\" { \"path\" \"" +
                                                                          library.toUtf8() + "\" } }");
    // The variables each fake runner is told to record; the checks below can ask for these.
    const QStringList variables{QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("STEAM_COMPAT_DATA_PATH"),
                                QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH"), QStringLiteral("SteamAppId")};
    const QString wineRecord = home.file(QStringLiteral("runs/wine"));
    const QString protonRecord = home.file(QStringLiteral("runs/proton"));
    test::WriteFakeProgram(home.file(QStringLiteral("bin/wine")), wineRecord, {}, true, variables);
    test::WriteFakeProgram(library + QStringLiteral("/steamapps/common/Proton 9.0/proton"), protonRecord, {}, true,
                           variables);
    // Replaces the runnable fake from SetUp, so the start has to go through wine or Proton.
    test::WriteFakeProgram(JoinPath(rtwDir, QStringLiteral("REX.exe")), record(), {}, /*executable=*/false);
    // PATH holds the test's folder alone, so a wine installed on the machine is not picked up.
    test::ScopedEnv pathEnv("PATH", home.file(QStringLiteral("bin")).toUtf8());
    // A value the player already has. It must survive, with the launcher's own part added after a
    // semicolon.
    test::ScopedEnv overridesEnv("WINEDLLOVERRIDES", "winemenubuilder.exe=d");
    const QString prefix = library + QStringLiteral("/steamapps/compatdata/4760/pfx");
    const QString exe = JoinPath(rtwDir, QStringLiteral("REX.exe"));
    // In wine's syntax "n,b" means native first, then built-in, so the DXVK libraries win where
    // they are present.
    const QString overrides = QStringLiteral("winemenubuilder.exe=d;d3d9,d3d11,dxgi,d3d10core=n,b");

    struct Case
    {
        const char *name;
        bool prefix;
        // Goes into the state's runner. When it is empty, the prefix decides between wine and
        // Proton; "wine" and "proton" overrule the prefix.
        const char *runner;
        bool proton; // else wine
    };
    // The two forced rows set the prefix against the runner: wine although a prefix exists, Proton
    // although none does.
    const Case cases[] = {
        {"no prefix: wine from PATH", false, "", false},
        {"the game's prefix: Proton", true, "", true},
        {"wine forced", true, "wine", false},
        {"Proton forced", false, "proton", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both markers go, because the last check of each row reads the marker of the runner that
        // must not have started.
        for (const QString &file : {wineRecord, protonRecord})
            QFile::remove(file + QStringLiteral(".done"));
        // Each row starts without a prefix and creates one if it needs it, whatever the row before
        // left behind.
        QDir(prefix).removeRecursively();
        if (c.prefix) {
            ASSERT_TRUE(QDir().mkpath(prefix));
        }
        GameLaunchState launch = state(0, 0, OptionWindowed);
        launch.runner = QString::fromUtf8(c.runner);

        LaunchGame(launch);

        const auto run = test::WaitForRun(c.proton ? protonRecord : wineRecord);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->folder, canonicalGameDir());
        const QStringList gameArgs{exe, QStringLiteral("-mod:veyra"), QStringLiteral("-ne")};
        // Proton takes its "run" command ahead of the executable, while wine takes the executable
        // first. The rest is the same.
        EXPECT_EQ(run->arguments, c.proton ? QStringList{QStringLiteral("run")} + gameArgs : gameArgs);
        EXPECT_EQ(run->environment.at(QStringLiteral("WINEDLLOVERRIDES")), overrides);
        if (c.proton) {
            // The compatibility data folder is the one above "pfx", given with links resolved.
            EXPECT_EQ(run->environment.at(QStringLiteral("STEAM_COMPAT_DATA_PATH")),
                      QFileInfo(library).canonicalFilePath() + QStringLiteral("/steamapps/compatdata/4760"));
            EXPECT_EQ(run->environment.at(QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH")), root);
            EXPECT_EQ(run->environment.at(QStringLiteral("SteamAppId")), QStringLiteral("4760"));
        } else {
            // nullopt means the variable was not set at all for wine.
            EXPECT_EQ(run->environment.at(QStringLiteral("STEAM_COMPAT_DATA_PATH")), std::nullopt);
        }
        // Exactly one runner may start: no fallback to the other.
        EXPECT_FALSE(QFileInfo::exists((c.proton ? wineRecord : protonRecord) + QStringLiteral(".done")));
    }
}

TEST_F(GameLaunchTest, AStartFailureIsRaisedAfterTheFilesAreCopied)
{
    const QString exe = JoinPath(rtwDir, QStringLiteral("REX.exe"));
    // Leaves the copying untouched, so the failure comes from the start itself.
    QFile::remove(exe);
    try {
        LaunchGame(state(1, 0, 0));
        // Records the failure without leaving the test, so the copied files are still checked.
        ADD_FAILURE() << "no error for a missing executable";
    } catch (const Error &e) {
#ifdef Q_OS_WIN
        EXPECT_EQ(e.message(),
                  QStringLiteral("Could not start \"%1\": %2").arg(exe, WindowsErrorText(ERROR_FILE_NOT_FOUND, exe)));
#else
        EXPECT_EQ(e.message(), QStringLiteral("Could not start \"%1\": No such file or directory.").arg(exe));
#endif
    }
    // The copies stay in place after a failed start; nothing is rolled back.
    EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), "sp common");
    EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/modesty.tga"))), "default");
}

// A part of the mode's EDU set that is a file (a damaged install, a
// player's mistake) refuses PLAY naming the set, before anything is copied.
TEST_F(GameLaunchTest, AnEduSetThatIsAFileRefusesPlayNamingTheSet)
{
    // The path made into a file and the set named in the message are kept apart, because the file
    // may lie one level below the set.
    const struct
    {
        const char *name;
        int mode;
        int engine;
        const char *file; // in the modification folder
        const char *set;
    } cases[] = {
        {"the set folder", 0, 0, "vyo game edu backup", "vyo game edu backup"},
        {"its common folder", 0, 0, "vyo game edu backup/common", "vyo game edu backup"},
        {"its bi folder, engine BI", 1, 2, "sp game edu backup/bi", "sp game edu backup"},
        {"another mode's set folder", 2, 1, "mp game edu backup", "mp game edu backup"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds what the previous row removed. The first row deletes the whole "vyo" set, which
        // the second needs again.
        SetUp();
        const QString file = mod(QString::fromUtf8(c.file));
        // The folder has to go first, since a file cannot take its name while it exists.
        QDir(file).removeRecursively();
        WriteFile(file, "not a folder");

        try {
            LaunchGame(state(c.mode, c.engine, 0));
            ADD_FAILURE() << "the game was started";
        } catch (const Error &e) {
            // The message names the set for the player and the exact path at fault. For "sp game
            // edu backup/bi" the set is still "sp game edu backup".
            EXPECT_EQ(e.message(),
                      QStringLiteral("The EDU set \"%1\" is not a folder: \"%2\". The game was not started.")
                          .arg(QString::fromUtf8(c.set), QDir::toNativeSeparators(file)));
        }
        // No data folder at all: the check of the set comes before the modesty files are copied
        // too.
        EXPECT_FALSE(QFileInfo::exists(mod(QStringLiteral("data"))));
        EXPECT_FALSE(QFileInfo::exists(record())) << "the game was started";
        // Otherwise the next SetUp could not create its folders, as a file would stand in their
        // path.
        QFile::remove(file);
    }
}

TEST_F(GameLaunchTest, FilesThatCannotBeCopiedStopTheStartAndSaySo)
{
    // A file where the data folder should be: nothing of the EDU set can be
    // copied there (a read-only folder does the same for a player; root, who
    // runs the tests in CI, would ignore the permission bits).
    WriteFile(mod(QStringLiteral("data")), "not a folder");
    try {
        LaunchGame(state(1, 0, 0));
        ADD_FAILURE() << "no error for files that cannot be copied";
    } catch (const Error &e) {
        // The source is the "common" folder, the first one copied, and the message gives whole
        // folders, not the single file that failed.
        EXPECT_EQ(e.message(), QStringLiteral("Unable to copy \"%1\" to \"%2\". The game was not started.")
                                   .arg(QDir::toNativeSeparators(mod(QStringLiteral("sp game edu backup/common"))),
                                        QDir::toNativeSeparators(mod(QStringLiteral("data")))));
    }
    // A program started by mistake would need a moment to write its record, so checking at once
    // could miss it.
    QThread::msleep(300);
    EXPECT_FALSE(QFileInfo::exists(record())) << "the game was started";
}

} // namespace
} // namespace vyo
