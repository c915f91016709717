#include "app/GameLaunch.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "support/FakeProgram.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    void SetUp() override
    {
        QDir().mkpath(home.file(QStringLiteral("runs")));
        rtwDir = home.file(QStringLiteral("Steam Library/steamapps/common/Rome Total War"));
        for (const char *exe : {"REX.exe", "RomeTW.exe", "RomeTW-BI.exe"})
            test::WriteFakeProgram(JoinPath(rtwDir, QString::fromUtf8(exe)), record());
        for (const char *set : {"vyo", "sp", "mp"}) {
            const QString backup = mod(QString::fromUtf8(set) + QStringLiteral(" game edu backup"));
            const QByteArray tag(set);
            WriteFile(backup + QStringLiteral("/common/export_descr_unit.txt"), tag + " common");
            WriteFile(backup + QStringLiteral("/common/text/export_units.txt"), tag + " common names");
            WriteFile(backup + QStringLiteral("/bi/export_descr_unit.txt"), tag + " bi");
            WriteFile(backup + QStringLiteral("/bi/bi_only.txt"), tag + " bi only");
        }
        WriteFile(mod(QStringLiteral("Modesty/Default/Data/data/ui/modesty.tga")), "default");
        WriteFile(mod(QStringLiteral("Modesty/Censored/Data/data/ui/modesty.tga")), "censored");
        WriteFile(mod(QStringLiteral("Modesty/Censored/Data/data/ui/censored_only.tga")), "censored only");
    }

    QString record() const { return home.file(QStringLiteral("runs/run")); }
    QString mod(const QString &relative) const { return JoinPath(rtwDir, QStringLiteral("veyra"), relative); }
    QString data(const QString &relative) const { return JoinPath(mod(QStringLiteral("data")), relative); }

    // The state as the window derives it from the game folder.
    GameLaunchState state(int mode, int engine, std::uint32_t options) const
    {
        GameLaunchState s;
        s.mode = mode;
        s.engine = engine;
        s.options = options;
        s.rtwDir = rtwDir;
        s.modDir = JoinPath(rtwDir, QStringLiteral("veyra"));
        s.dataDir = JoinPath(s.modDir, QStringLiteral("data"));
        s.vyoBackupDir = JoinPath(s.modDir, QStringLiteral("vyo game edu backup"), QStringLiteral("common"));
        s.spBackupDir = JoinPath(s.modDir, QStringLiteral("sp game edu backup"), QStringLiteral("common"));
        s.mpBackupDir = JoinPath(s.modDir, QStringLiteral("mp game edu backup"), QStringLiteral("common"));
        s.censoredDataDir =
            JoinPath(s.modDir, QStringLiteral("Modesty"), QStringLiteral("Censored"), QStringLiteral("Data"));
        s.defaultDataDir =
            JoinPath(s.modDir, QStringLiteral("Modesty"), QStringLiteral("Default"), QStringLiteral("Data"));
        const char *const exes[] = {"REX.exe", "RomeTW.exe", "RomeTW-BI.exe"};
        if (engine >= 0 && engine < 3)
            s.exePath = JoinPath(rtwDir, QString::fromUtf8(exes[engine]));
        return s;
    }

    QString canonicalGameDir() const { return QFileInfo(rtwDir).canonicalFilePath(); }

    test::TempHome home;
    QString rtwDir;
};

TEST_F(GameLaunchTest, SinglePlayerWithBiCopiesCommonThenBiAndStartsTheBiExecutable)
{
    LaunchGame(state(1, 2, 0));

    EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), "sp bi"); // "bi" replaces "common"
    EXPECT_EQ(ReadFile(data(QStringLiteral("text/export_units.txt"))), "sp common names");
    EXPECT_EQ(ReadFile(data(QStringLiteral("bi_only.txt"))), "sp bi only");
    EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/modesty.tga"))), "default");
    EXPECT_FALSE(QFileInfo::exists(mod(QStringLiteral("data/ui/censored_only.tga"))));

    const auto run = test::WaitForRun(record());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, JoinPath(rtwDir, QStringLiteral("RomeTW-BI.exe")));
    EXPECT_EQ(run->folder, canonicalGameDir());
    EXPECT_EQ(run->arguments, QStringList{QStringLiteral("-mod:veyra")});
}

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
        QDir(mod(QStringLiteral("data"))).removeRecursively();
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

TEST_F(GameLaunchTest, OptionsGiveTheSwitchesInOrderAndTheModestyVariant)
{
    EXPECT_EQ(GameArguments(0), QStringList{QStringLiteral("-mod:veyra")});
    EXPECT_EQ(GameArguments(OptionShowErrors | OptionWindowed),
              (QStringList{QStringLiteral("-mod:veyra"), QStringLiteral("-ne"), QStringLiteral("-show_error")}));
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
    QDir(mod(QString())).removeRecursively();
    LaunchGame(state(1, 2, OptionCensored));
    EXPECT_FALSE(QFileInfo::exists(mod(QString())));
    ASSERT_TRUE(test::WaitForRun(record()));
}

TEST_F(GameLaunchTest, ABiFolderIsUsedEvenWithoutItsCommonFolder)
{
    // "common\..\bi" names the "bi" folder whether or not "common" exists.
    QDir(mod(QStringLiteral("mp game edu backup/common"))).removeRecursively();
    LaunchGame(state(2, 2, 0));
    EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), "mp bi");
    ASSERT_TRUE(test::WaitForRun(record()));
}

TEST_F(GameLaunchTest, TheExecutableFollowsTheSelectedEngine)
{
    // exePath left over from another engine does not decide what starts.
    GameLaunchState s = state(0, 1, 0);
    s.exePath = JoinPath(rtwDir, QStringLiteral("REX.exe"));
    EXPECT_EQ(GameExecutable(s), JoinPath(rtwDir, QStringLiteral("RomeTW.exe")));
    // With no known engine selected, exePath is all there is.
    s.engine = 7;
    EXPECT_EQ(GameExecutable(s), JoinPath(rtwDir, QStringLiteral("REX.exe")));
    s.engine = -1;
    LaunchGame(s);
    const auto run = test::WaitForRun(record());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->program, JoinPath(rtwDir, QStringLiteral("REX.exe")));
}

TEST_F(GameLaunchTest, AStartFailureIsRaisedAfterTheFilesAreCopied)
{
    const QString exe = JoinPath(rtwDir, QStringLiteral("REX.exe"));
    QFile::remove(exe);
    try {
        LaunchGame(state(1, 0, 0));
        ADD_FAILURE() << "no error for a missing executable";
    } catch (const Error &e) {
#ifdef Q_OS_WIN
        EXPECT_EQ(e.message(),
                  QStringLiteral("Could not start \"%1\": %2").arg(exe, WindowsErrorText(ERROR_FILE_NOT_FOUND, exe)));
#else
        EXPECT_EQ(e.message(), QStringLiteral("Could not start \"%1\": No such file or directory.").arg(exe));
#endif
    }
    EXPECT_EQ(ReadFile(data(QStringLiteral("export_descr_unit.txt"))), "sp common");
    EXPECT_EQ(ReadFile(mod(QStringLiteral("data/ui/modesty.tga"))), "default");
}

} // namespace
} // namespace vyo
