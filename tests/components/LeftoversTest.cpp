// RemoveLeftovers: what earlier runs left in the game folder and beside the
// settings file, put right at the next start.

#include "InstallFixture.h"

#include "support/FileLinks.h"
#include "support/HostTool.h"

#include "components/Leftovers.h"
#include "components/Rex.h"
#include "components/VYO.Veyra.h"
#include "platform/files/StagedInstall.h"
#include "support/ErrorText.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo::test {
namespace {

class LeftoversTest : public ::testing::Test
{
protected:
    QString game(const QString &relative = {}) const
    {
        return relative.isEmpty() ? game_.path() : QDir(game_.path()).filePath(relative);
    }
    QString config(const QString &relative) const { return QDir(settings_.path()).filePath(relative); }

    QTemporaryDir game_;
    QTemporaryDir settings_;
};

// An update of REX and one of EDU, each stopped dead halfway through its
// commit, are finished; everything of the launcher's own making goes, and
// everything else stays.
TEST_F(LeftoversTest, FinishesInterruptedInstallsAndRemovesOnlyWhatIsOurs)
{
    WriteTree(game(), {{QStringLiteral("REX.exe"), "old rex"},
                       {QStringLiteral("rex/config.txt"), "old config"},
                       {QStringLiteral("RomeTW.exe"), "game"},
                       {QStringLiteral("veyra/vyo game edu backup/common/units.txt"), "old units"},
                       {QStringLiteral("veyra/vyo game edu backup/common/stale.txt"), "old only"},
                       {QStringLiteral("veyra/data/world.txt"), "world"}});
    const auto stopHalfway = [](const QString &target, const Tree &content, const StagingFolder::CommitOptions &o) {
        StagingFolder staging(target);
        WriteTree(staging.contentPath(), content);
        staging.setStepHook([](int step) { return step != 3; });
        EXPECT_THROW(staging.commit(o), StagingFolder::Stopped);
    };
    stopHalfway(game(), {{QStringLiteral("REX.exe"), "new rex"}, {QStringLiteral("rex/config.txt"), "new config"}},
                {{}, QStringLiteral("REX.exe"), QStringLiteral("REX 2.1")});
    stopHalfway(game(QStringLiteral("veyra")), {{QStringLiteral("vyo game edu backup/common/units.txt"), "new units"}},
                {{QStringLiteral("vyo game edu backup")}, {}, QStringLiteral("EDU 1.3")});
    // A REX unpack killed before its commit, and what older launchers left.
    WriteTree(game(), {{QStringLiteral(".vyo-staging-Kil123/content/REX.exe"), "truncat"},
                       {QStringLiteral("REX.7z"), "partial download"},
                       {QStringLiteral("Veyra1.2_VYO.7z"), "several GB, partly"},
                       {QStringLiteral("dxvk-2.3.1.tar.gz"), "partial"},
                       {QStringLiteral("REX.7z.backup"), "the player's"},
                       {QStringLiteral("dxvk-notes.txt"), "the player's"},
                       {QStringLiteral("mods/REX.7z"), "the player's, in a folder of theirs"}});
    // A link named like a download is the player's. Wine shows a link to a
    // file as the file itself: there is no such link to keep under Wine.
    const bool linkShown = !RunningUnderWine();
    if (linkShown)
        MakeSymbolicLink(game(QStringLiteral("REX.exe")), game(QStringLiteral("dxvk-2.2.tar.gz")));
    ASSERT_FALSE(HasFailure());
    WriteTree(settings_.path(), {{QStringLiteral("config.ini"), "[Launcher]\n"},
                                 {QStringLiteral("config.ini.a1B2c3"), "cut short"},
                                 {QStringLiteral("config.ini.XYZ789"), "cut short"},
                                 {QStringLiteral("config.ini.backup"), "the player's"},
                                 {QStringLiteral("config.ini.bak"), "the player's"},
                                 {QStringLiteral("other.ini.a1B2c3"), "not the settings file's"}});

    const LeftoversReport report = RemoveLeftovers(game(), config(QStringLiteral("config.ini")));

    ASSERT_EQ(report.recovered.size(), 2u);
    EXPECT_EQ(report.recovered[0].component, QStringLiteral("REX 2.1"));
    EXPECT_EQ(report.recovered[1].component, QStringLiteral("EDU 1.3"));
    EXPECT_TRUE(report.recovered[0].finished && report.recovered[1].finished);
    EXPECT_TRUE(report.notRemoved.isEmpty());
    EXPECT_EQ(report.removed.size(), 5);
    Tree expected{{QStringLiteral("REX.exe"), "new rex"},
                  {QStringLiteral("rex/"), {}},
                  {QStringLiteral("rex/config.txt"), "new config"},
                  {QStringLiteral("RomeTW.exe"), "game"},
                  {QStringLiteral("REX.7z.backup"), "the player's"},
                  {QStringLiteral("dxvk-notes.txt"), "the player's"},
                  {QStringLiteral("dxvk-2.2.tar.gz"), "new rex"},
                  {QStringLiteral("mods/"), {}},
                  {QStringLiteral("mods/REX.7z"), "the player's, in a folder of theirs"},
                  {QStringLiteral("veyra/"), {}},
                  {QStringLiteral("veyra/vyo game edu backup/"), {}},
                  {QStringLiteral("veyra/vyo game edu backup/common/"), {}},
                  {QStringLiteral("veyra/vyo game edu backup/common/units.txt"), "new units"},
                  {QStringLiteral("veyra/data/"), {}},
                  {QStringLiteral("veyra/data/world.txt"), "world"}};
    if (!linkShown)
        expected.erase(QStringLiteral("dxvk-2.2.tar.gz"));
    EXPECT_EQ(Snapshot(game()), expected);
    EXPECT_EQ(Snapshot(settings_.path()), (Tree{{QStringLiteral("config.ini"), "[Launcher]\n"},
                                                {QStringLiteral("config.ini.backup"), "the player's"},
                                                {QStringLiteral("config.ini.bak"), "the player's"},
                                                {QStringLiteral("other.ini.a1B2c3"), "not the settings file's"}}));
    EXPECT_TRUE(IsRexInstalled(game()));

    // Nothing left to do the second time.
    const LeftoversReport again = RemoveLeftovers(game(), config(QStringLiteral("config.ini")));
    EXPECT_TRUE(again.recovered.empty());
    EXPECT_TRUE(again.removed.isEmpty());
}

// An unpack of REX killed halfway left a truncated REX.exe only inside its
// staging folder: the next start sees no REX and removes the remains.
TEST_F(LeftoversTest, AnUnpackKilledBeforeItsCommitLeavesNoREX)
{
    WriteTree(game(), {{QStringLiteral("RomeTW.exe"), "game"},
                       {QStringLiteral(".vyo-staging-Kil123/content/REX.exe"), "trunc"},
                       {QStringLiteral(".vyo-staging-Kil123/replaced/"), {}}});
    EXPECT_FALSE(IsRexInstalled(game()));

    const LeftoversReport report = RemoveLeftovers(game(), QString());

    EXPECT_TRUE(report.recovered.empty());
    EXPECT_FALSE(IsRexInstalled(game()));
    EXPECT_EQ(Snapshot(game()), (Tree{{QStringLiteral("RomeTW.exe"), "game"}}));
}

} // namespace
} // namespace vyo::test
