/*
 * Checks how the Windows game is started on Linux: which Proton is picked, which DLL overrides are
 * set, and what program, arguments and environment follow from the runner setting. Some tests feed
 * plain text and paths to DxvkDllOverrides and ChooseProton; the others build a Steam tree in a
 * temporary home and let FindProton and LinuxGameCommand search it. Prefix, tool mapping and
 * Proton folders are state on disk, so the order of steps within a test decides what the next
 * search sees.
 */
#include "platform/host/GameRunner.h"
#include "platform/Error.h"
#include "platform/host/Proton.h"
#include "platform/host/WineDllOverrides.h"
#include "support/FakeProgram.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vyo {
namespace {

using test::ScopedEnv;
using test::WriteFile;

// In Wine's syntax "n,b" tries the native library first and the builtin one second. Missing names
// are appended in this same order, so an expected result that leaves some out keeps the order of
// the rest.
const QString AllFour = QStringLiteral("d3d9,d3d11,dxgi,d3d10core=n,b");

TEST(WineDllOverridesTest, AddsTheDxvkLibrariesTheGamerDoesNotNameAndKeepsTheRest)
{
    struct Case
    {
        const char *current;
        QString expected;
    };
    // A library counts as named whatever the letter case, spaces, directory or .dll ending, and
    // the player's text is kept as written. In "D3D9.DLL=n;;mscoree,mshtml=" the empty entry
    // between the semicolons is dropped, d3d9 counts as named, and "d3d11,dxgi,d3d10core=n,b" is
    // appended. With all four named, nothing is added.
    const Case cases[] = {
        {"", AllFour},
        {";", AllFour},
        {"winemenubuilder.exe=d", QStringLiteral("winemenubuilder.exe=d;") + AllFour},
        // The player's own choice for one of the four wins; the others are added.
        {"d3d11=b", QStringLiteral("d3d11=b;d3d9,dxgi,d3d10core=n,b")},
        {"D3D9.DLL=n;;mscoree,mshtml=", QStringLiteral("D3D9.DLL=n;mscoree,mshtml=;d3d11,dxgi,d3d10core=n,b")},
        {"c:\\windows\\system32\\dxgi=b", QStringLiteral("c:\\windows\\system32\\dxgi=b;d3d9,d3d11,d3d10core=n,b")},
        {" d3d10core , d3d9 = b ", QStringLiteral(" d3d10core , d3d9 = b ;d3d11,dxgi=n,b")},
        {"d3d9,d3d11,dxgi,d3d10core=b", QStringLiteral("d3d9,d3d11,dxgi,d3d10core=b")},
        // Look-alikes are other libraries.
        {"d3d10=n;d3d9x=b;dxgi_debug=n", QStringLiteral("d3d10=n;d3d9x=b;dxgi_debug=n;") + AllFour},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DxvkDllOverrides(QString::fromUtf8(c.current)), c.expected) << c.current;
}

// A Steam installation in the temporary home with a second library that holds
// the game: ~/.local/share/Steam and ~/games/SteamLibrary.
class ProtonFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef Q_OS_WIN
        // A skip in SetUp also keeps the test body from running.
        GTEST_SKIP() << "Linux only: Proton and wine are how Linux runs the Windows game";
#endif
        // Entry "0" is the installation itself and "1" the second library. The searches are handed
        // root() alone, so this list is what names the other library.
        WriteFile(root() + QStringLiteral("/steamapps/libraryfolders.vdf"),
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root().toUtf8() +
                      "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library().toUtf8() + "\"\n\t}\n}\n");
        // The folder must exist on disk: the tests compare canonical paths, and QDir gives an
        // empty one for a folder that is missing.
        QDir().mkpath(gameDir());
    }

    QString root() const
    {
        return home.file(QStringLiteral(".local/share/Steam"));
    }
    QString library() const
    {
        return home.file(QStringLiteral("games/SteamLibrary"));
    }
    QString gameDir() const
    {
        return library() + QStringLiteral("/steamapps/common/Rome Total War");
    }
    QString compatData() const
    {
        return library() + QStringLiteral("/steamapps/compatdata/4760");
    }
    QString exe() const
    {
        return gameDir() + QStringLiteral("/REX.exe");
    }

    void makePrefix()
    {
        // An empty "pfx" folder is enough to pass for a prefix. A failed assertion leaves just
        // this method, not the test that called it.
        ASSERT_TRUE(QDir().mkpath(compatData() + QStringLiteral("/pfx")));
    }
    // Installs a Proton named `folder` in `inLibrary`; its "proton" program.
    QString installProton(const QString &inLibrary, const QString &folder)
    {
        const QString proton = inLibrary + QStringLiteral("/steamapps/common/") + folder + QStringLiteral("/proton");
        // The contents do not matter, as no test runs the script; the search needs a file at this
        // path.
        WriteFile(proton, "#!/bin/sh\n");
        return proton;
    }
    void mapTool(const QByteArray &toolName)
    {
        // Writes the whole file anew, so a later call replaces the earlier mapping. Entry "0"
        // names a different tool on purpose: a reader that took the first entry, or fell back to
        // it, would return "proton_experimental".
        WriteFile(root() + QStringLiteral("/config/config.vdf"),
                  "\"InstallConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
                  "\t\t\t\t\"CompatToolMapping\"\n\t\t\t\t{\n"
                  "\t\t\t\t\t\"0\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"proton_experimental\"\n\t\t\t\t\t}\n"
                  "\t\t\t\t\t\"4760\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"name\"\t\t\"" +
                      toolName +
                      "\"\n\t\t\t\t\t\t\"config\"\t\t\"\"\n\t\t\t\t\t\t\"priority\"\t\t\"250\"\n\t\t\t\t\t}\n"
                      "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
    }

    // Searches as for the default runner unless a request is given; {true, {}} is the forced
    // search, which does without an existing prefix.
    ProtonSearch find(const ProtonRequest &request = {}) const
    {
        return FindProton(gameDir(), QStringLiteral("4760"), {root()}, request);
    }

    test::TempHome home;
};

using ProtonTest = ProtonFixture;

TEST_F(ProtonTest, ChoosesTheMappedToolElseTheNewestVersion)
{
    struct Case
    {
        QStringList folders;
        QStringList custom;
        // The mapped tool's name as Steam writes it; empty when nothing is mapped.
        const char *tool;
        const char *expected; // folder of the chosen Proton; empty: none
    };
    const QStringList usual{QStringLiteral("Proton 8.0"), QStringLiteral("Proton - Experimental"),
                            QStringLiteral("Proton 9.0"), QStringLiteral("Proton 10.0")};
    // Without a usable mapping the highest version number wins, any numbered version beats
    // Experimental, and Experimental beats Hotfix. A mapped name carries the version without its
    // dot: "proton_513" picks "Proton 5.13" and "proton_8" picks "Proton 8.0". A mapping to a tool
    // that is not installed is treated like none.
    const Case cases[] = {
        {usual, {}, "", "Proton 10.0"}, // 10 after 9: numbers, not text
        {usual, {}, "proton_experimental", "Proton - Experimental"},
        {usual, {}, "proton_8", "Proton 8.0"},
        {usual, {}, "proton_10", "Proton 10.0"},
        {usual, {}, "proton_7", "Proton 10.0"}, // mapped but not installed
        {{QStringLiteral("Proton 6.3"), QStringLiteral("Proton 5.13")}, {}, "", "Proton 6.3"},
        {{QStringLiteral("Proton 6.3"), QStringLiteral("Proton 5.13")}, {}, "proton_513", "Proton 5.13"},
        {{QStringLiteral("Proton Hotfix"), QStringLiteral("Proton - Experimental")}, {}, "", "Proton - Experimental"},
        {{QStringLiteral("Proton Hotfix"), QStringLiteral("Proton 7.0")}, {}, "", "Proton 7.0"},
        {usual, {QStringLiteral("GE-Proton9-1")}, "GE-Proton9-1", "GE-Proton9-1"},
        {usual, {QStringLiteral("GE-Proton9-1")}, "", "Proton 10.0"}, // a custom tool only when named
        {{}, {QStringLiteral("GE-Proton9-1")}, "GE-Proton9-1", "GE-Proton9-1"},
        {{}, {QStringLiteral("GE-Proton9-1")}, "", ""},
        {{}, {}, "proton_9", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.folders.join(u'|').toStdString() << " tool " << c.tool);
        // Nothing is written at these paths, so the choice has to come from the folder names
        // alone.
        const auto files = [](const QStringList &folders, const char *base) {
            QStringList paths;
            for (const QString &folder : folders)
                paths.append(QString::fromUtf8(base) + folder + QStringLiteral("/proton"));
            return paths;
        };
        const QString chosen = ChooseProton(files(c.folders, "/lib/steamapps/common/"),
                                            files(c.custom, "/steam/compatibilitytools.d/"), QString::fromUtf8(c.tool));
        const QString expected = QString::fromUtf8(c.expected);
        // An empty expectation needs its own branch: the ending built below would be "//proton",
        // which does not say that nothing was chosen.
        if (expected.isEmpty())
            EXPECT_EQ(chosen, QString());
        else
            EXPECT_TRUE(chosen.endsWith(QLatin1Char('/') + expected + QStringLiteral("/proton")))
                << chosen.toStdString();
    }
}

TEST_F(ProtonTest, ReadsTheToolSteamMapsTheGameTo)
{
    EXPECT_EQ(CompatToolName(root(), QStringLiteral("4760")), QString()); // no config.vdf
    mapTool("proton_9");
    EXPECT_EQ(CompatToolName(root(), QStringLiteral("4760")), QStringLiteral("proton_9"));
    // Another game's number must not fall back to the mapping under "0".
    EXPECT_EQ(CompatToolName(root(), QStringLiteral("4761")), QString());
    // The three blocks are never closed. A damaged file reads like a missing one: no mapping, and
    // no error.
    WriteFile(root() + QStringLiteral("/config/config.vdf"), "\"InstallConfigStore\" { \"Software\" { \"Valve\" {");
    EXPECT_EQ(CompatToolName(root(), QStringLiteral("4760")), QString()); // damaged
}

TEST_F(ProtonTest, FindsTheGamesPrefixTheSteamInstallationAndTheProton)
{
    makePrefix();
    installProton(root(), QStringLiteral("Proton 8.0"));
    // The two versions lie in different libraries, so finding this one shows that they are
    // compared across libraries.
    const QString newest = installProton(library(), QStringLiteral("Proton 9.0"));
    QDir().mkpath(library() + QStringLiteral("/steamapps/common/Proton 7.0/proton")); // a folder, not a program
    QDir().mkpath(library() + QStringLiteral("/steamapps/common/Proton 11.0"));       // nothing in it

    ProtonSearch search = find();
    ASSERT_TRUE(search.setup) << search.whyNot.toStdString();
    // If a folder without the program counted, Proton 11.0 would win here by its number.
    EXPECT_EQ(search.setup->proton, newest);
    // Canonical paths are compared because the search may spell the same folder differently. Both
    // would be empty for a missing folder, which is why makePrefix comes first.
    EXPECT_EQ(QDir(search.setup->compatDataPath).canonicalPath(), QDir(compatData()).canonicalPath());
    EXPECT_EQ(search.setup->steamClientPath, root());

    // The mapping must now beat the newer 9.0, even though the mapped version lies in the other
    // library.
    mapTool("proton_8");
    search = find();
    ASSERT_TRUE(search.setup);
    EXPECT_EQ(search.setup->proton, root() + QStringLiteral("/steamapps/common/Proton 8.0/proton"));

    // Custom tools live in the Steam installation's own compatibilitytools.d, outside steamapps,
    // and are found there once mapped by folder name.
    const QString custom = root() + QStringLiteral("/compatibilitytools.d/GE-Proton9-1/proton");
    WriteFile(custom, "#!/bin/sh\n");
    mapTool("GE-Proton9-1");
    search = find();
    ASSERT_TRUE(search.setup);
    EXPECT_EQ(search.setup->proton, custom);
}

TEST_F(ProtonTest, SaysWhyThereIsNoProton)
{
    // With a Proton installed, the absent prefix is the one thing left to complain about.
    installProton(library(), QStringLiteral("Proton 9.0"));
    // No prefix yet: Steam never ran the game through Proton.
    ProtonSearch search = find();
    EXPECT_FALSE(search.setup);
    EXPECT_EQ(search.whyNot, QStringLiteral("Steam has made no Proton prefix for the game in "
                                            "\"%1/steamapps/compatdata/4760\".")
                                 .arg(QDir(library()).canonicalPath()));
    // Forced, the prefix may be made by Proton.
    EXPECT_TRUE(find({true, {}}).setup);

    // From here on the prefix exists, so it cannot hide the reasons checked next.
    makePrefix();
    // The folder has the game's usual name but lies outside both libraries, so its place must
    // decide and not its name.
    const QString outside = home.file(QStringLiteral("Rome Total War"));
    QDir().mkpath(outside);
    search = FindProton(outside, QStringLiteral("4760"), {root()});
    EXPECT_FALSE(search.setup);
    EXPECT_EQ(search.whyNot, QStringLiteral("the game folder \"%1\" is not inside a Steam library.").arg(outside));

    // The game folder is still in a library, but no Steam installation is passed to the search.
    search = FindProton(gameDir(), QStringLiteral("4760"), {});
    EXPECT_EQ(search.whyNot, QStringLiteral("no Steam installation was found."));

    // This was the sole Proton. The libraries and the prefix stay, so what is missing now is the
    // Proton itself.
    QDir(library() + QStringLiteral("/steamapps/common/Proton 9.0")).removeRecursively();
    search = find();
    EXPECT_FALSE(search.setup);
    EXPECT_EQ(search.whyNot, QStringLiteral("no Proton is installed in the Steam libraries."));
}

// LinuxGameCommand for every runner setting, with and without the game's
// Proton prefix.
class GameRunnerTest : public ProtonFixture
{
protected:
    void SetUp() override
    {
        // The base must come first: it writes the library list and the game folder that the
        // searches below start from.
        ProtonFixture::SetUp();
        proton = installProton(library(), QStringLiteral("Proton 9.0"));
        WriteFile(bin() + QStringLiteral("/wine"), "#!/bin/sh\n");
        WriteFile(bin() + QStringLiteral("/wine-staging"), "#!/bin/sh\n");
        // A search of PATH accepts executable files, so a wine without this permission would not
        // be found.
        for (const char *name : {"wine", "wine-staging"})
            ASSERT_TRUE(QFile::setPermissions(bin() + QLatin1Char('/') + QString::fromUtf8(name),
                                              QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        // These two have the same contents and are reached by path. The file name is what makes
        // one run as Proton and the other as wine.
        WriteFile(home.file(QStringLiteral("runners/proton")), "#!/bin/sh\n");
        WriteFile(home.file(QStringLiteral("runners/wine-ge")), "#!/bin/sh\n");
    }

    QString bin() const { return home.file(QStringLiteral("bin")); }

    // Takes the runner setting as the player would type it; an empty text is the default.
    GameCommand command(const QString &runner) const
    {
        return LinuxGameCommand(exe(), {QStringLiteral("-mod:veyra"), QStringLiteral("-ne")}, gameDir(), runner,
                                QStringLiteral("4760"), {root()});
    }

    EnvironmentChanges protonEnvironment(const QString &overrides) const
    {
        // The search is forced because the expected values are built before any prefix exists;
        // unforced, it would give no setup to read. Proton 9.0 from SetUp must still be installed
        // when this is called.
        return {{QStringLiteral("STEAM_COMPAT_DATA_PATH"), find({true, {}}).setup->compatDataPath},
                {QStringLiteral("STEAM_COMPAT_CLIENT_INSTALL_PATH"), root()},
                {QStringLiteral("SteamAppId"), QStringLiteral("4760")},
                {QStringLiteral("SteamGameId"), QStringLiteral("4760")},
                {QStringLiteral("WINEDLLOVERRIDES"), overrides}};
    }

    QString proton;
};

TEST_F(GameRunnerTest, TheRunnerSettingPicksTheProgramArgumentsAndEnvironment)
{
    // With bin() as the whole PATH, a wine installed on the test machine cannot be picked up.
    ScopedEnv pathEnv("PATH", bin().toUtf8());
    // An override the player already has: it must come through in front of the added ones.
    ScopedEnv overridesEnv("WINEDLLOVERRIDES", "winemenubuilder.exe=d");
    const QString overrides = QStringLiteral("winemenubuilder.exe=d;") + AllFour;
    // Wine and Proton are given the game as their first argument. When the game is itself the
    // program, mid(1) drops that first entry.
    const QStringList gameArgs{exe(), QStringLiteral("-mod:veyra"), QStringLiteral("-ne")};
    const QStringList protonArgs = QStringList{QStringLiteral("run")} + gameArgs;
    const EnvironmentChanges wineEnvironment{{QStringLiteral("WINEDLLOVERRIDES"), overrides}};

    struct Case
    {
        const char *name;
        // Whether the game's Proton prefix exists when the command is built.
        bool prefix;
        QString runner;
        GameCommand expected;
    };
    // The DLL overrides are set in each case, even when the game starts directly; the Steam
    // variables come with Proton alone. The setting is trimmed and its case ignored, so " Wine "
    // gives bin()/wine.
    const Case cases[] = {
        {"default without the prefix: the program itself", false, QString(), {exe(), gameArgs.mid(1), wineEnvironment}},
        {"default with the prefix: Proton", true, QString(), {proton, protonArgs, protonEnvironment(overrides)}},
        {"wine forced over the prefix",
         true,
         QStringLiteral("wine"),
         {bin() + QStringLiteral("/wine"), gameArgs, wineEnvironment}},
        {"letter case does not count",
         true,
         QStringLiteral(" Wine "),
         {bin() + QStringLiteral("/wine"), gameArgs, wineEnvironment}},
        {"proton forced without the prefix",
         false,
         QStringLiteral("PROTON"),
         {proton, protonArgs, protonEnvironment(overrides)}},
        {"a program on PATH",
         true,
         QStringLiteral("wine-staging"),
         {bin() + QStringLiteral("/wine-staging"), gameArgs, wineEnvironment}},
        {"a path from the home folder",
         true,
         QStringLiteral("~/runners/wine-ge"),
         {home.file(QStringLiteral("runners/wine-ge")), gameArgs, wineEnvironment}},
        {"a path to a proton",
         false,
         home.file(QStringLiteral("runners/proton")),
         {home.file(QStringLiteral("runners/proton")), protonArgs, protonEnvironment(overrides)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the prefix left by the case before; otherwise "proton forced without the prefix"
        // would run with one.
        QDir(compatData()).removeRecursively();
        if (c.prefix)
            makePrefix();
        const GameCommand got = command(c.runner);
        EXPECT_EQ(got.program, c.expected.program);
        EXPECT_EQ(got.arguments, c.expected.arguments);
        EXPECT_EQ(got.environment, c.expected.environment);
    }
}

TEST_F(GameRunnerTest, AForcedRunnerThatCannotBeUsedIsAnErrorNamingTheSetting)
{
    // This folder is never created, so no name can be found on PATH.
    ScopedEnv pathEnv("PATH", home.file(QStringLiteral("empty-bin")).toUtf8());
    // Without this, the "proton" case would find the version installed in SetUp and succeed.
    QDir(library() + QStringLiteral("/steamapps/common/Proton 9.0")).removeRecursively();
    const QString missing = home.file(QStringLiteral("runners/none"));
    struct Case
    {
        QString runner;
        QString expected;
    };
    // A bare name is reported as not found on PATH, a path as not being a file. For "proton" the
    // message carries on with the search's own reason.
    const Case cases[] = {
        {QStringLiteral("wine"), QStringLiteral("The game runner \"wine\" set in config.ini was not found on PATH.")},
        {QStringLiteral("wine-staging"),
         QStringLiteral("The game runner \"wine-staging\" set in config.ini was not found on PATH.")},
        {missing, QStringLiteral("The game runner \"%1\" set in config.ini is not a file.").arg(missing)},
        {QStringLiteral("proton"), QStringLiteral("The game runner \"proton\" set in config.ini cannot be used: no "
                                                  "Proton is installed in the Steam libraries.")},
    };
    for (const Case &c : cases) {
        try {
            command(c.runner);
            // Reached when no error is thrown; without it such a case would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.runner.toStdString();
        } catch (const Error &e) {
            EXPECT_EQ(e.message(), c.expected);
        }
    }
    // The default never fails: without Proton the program starts as it is.
    EXPECT_EQ(command(QString()).program, exe());
}

} // namespace
} // namespace vyo
