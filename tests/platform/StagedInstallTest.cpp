// StagingFolder's commit, its record, and the recovery at the next start.

#include "StagedInstallTrees.h"

#include "platform/Error.h"
#include "platform/files/StagedInstall.h"
#include "support/BindMount.h"
#include "support/ErrorText.h"
#include "support/FileLinks.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

namespace vyo::test {

inline void PrintTo(const Tree &tree, std::ostream *out)
{
    for (const auto &[path, content] : tree)
        *out << "\n  " << path.toStdString() << " = " << content.toStdString();
}

namespace {

QStringList Leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".vyo-staging-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class StagingFolderTest : public ::testing::Test
{
protected:
    StagingFolderTest() { renew(); }
    QString target() const { return target_->path(); }
    // A fresh target folder holding OldTarget().
    void renew()
    {
        target_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(target_->isValid());
        WriteTree(target(), OldTarget());
    }
    void prepare(StagingFolder &staging) { WriteTree(staging.contentPath(), StagedContent()); }
    // The target without the staging folder and its record.
    Tree snapshot() const
    {
        Tree tree = Snapshot(target());
        std::erase_if(tree, [](const auto &entry) { return entry.first.startsWith(u".vyo-staging-"); });
        return tree;
    }
    // The number of steps of a whole commit of the test content.
    int countSteps()
    {
        int steps = 0;
        {
            StagingFolder staging(target());
            prepare(staging);
            staging.setStepHook([&](int step) {
                steps = step;
                return true;
            });
            staging.commit(TestCommitOptions());
        }
        renew();
        return steps;
    }

    std::unique_ptr<QTemporaryDir> target_;
};

TEST_F(StagingFolderTest, CommitMergesReplacesWholeSetsAndMovesTheMarkerLast)
{
    QStringList moves;
    QString stagingPath;
    {
        StagingFolder staging(target());
        stagingPath = staging.path();
        EXPECT_EQ(QFileInfo(stagingPath).absolutePath(), QFileInfo(target()).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(stagingPath).fileName().startsWith(u".vyo-staging-"));
        prepare(staging);
        staging.setRenameFunction([&](const QString &from, const QString &to) {
            moves << QDir(target()).relativeFilePath(to);
            StagingFolder::RenameEntry(from, to);
        });
        staging.commit(TestCommitOptions());
    }
    EXPECT_EQ(Snapshot(target()), SnapshotAfterCommit());
    EXPECT_FALSE(QFileInfo::exists(stagingPath));
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.last(), QStringLiteral("marker"));
}

// The record is on disk, complete, before the first move and gone after the
// last one; it says what moves where in words a person can follow.
TEST_F(StagingFolderTest, TheRecordListsEveryMoveBeforeTheFirstIsMade)
{
    QJsonObject record;
    int movesSeen = 0;
    QString recordPath, stagingName;
    {
        StagingFolder staging(target());
        prepare(staging);
        recordPath = staging.recordPath();
        stagingName = QFileInfo(staging.path()).fileName();
        EXPECT_EQ(recordPath, staging.path() + QStringLiteral(".commit"));
        staging.setRenameFunction([&](const QString &from, const QString &to) {
            if (movesSeen++ == 0)
                record = QJsonDocument::fromJson(ReadFile(recordPath)).object();
            StagingFolder::RenameEntry(from, to);
        });
        staging.commit(TestCommitOptions());
        EXPECT_FALSE(QFileInfo::exists(recordPath));
    }
    EXPECT_EQ(record.value(QStringLiteral("component")).toString(), QStringLiteral("Test set 1.0"));
    EXPECT_EQ(record.value(QStringLiteral("staging")).toString(), stagingName);
    EXPECT_FALSE(record.value(QStringLiteral("about")).toString().isEmpty());
    const QJsonArray moves = record.value(QStringLiteral("moves")).toArray();
    EXPECT_EQ(moves.size(), movesSeen);
    // Paths are relative to the folder that holds the record.
    ASSERT_FALSE(moves.isEmpty());
    EXPECT_EQ(moves.first().toObject().value(QStringLiteral("from")).toString(), QStringLiteral("set"));
    EXPECT_EQ(moves.first().toObject().value(QStringLiteral("to")).toString(), stagingName + u"/replaced/0");
    EXPECT_EQ(moves.last().toObject().value(QStringLiteral("from")).toString(), stagingName + u"/content/marker");
    EXPECT_EQ(moves.last().toObject().value(QStringLiteral("to")).toString(), QStringLiteral("marker"));
}

// Every rename of a commit may be the one that fails: the target must then
// look exactly as before, and the staging folder and record must go.
TEST_F(StagingFolderTest, AFailedMoveAtAnyStepPutsEverythingBack)
{
    int renames = 0;
    {
        StagingFolder staging(target());
        prepare(staging);
        staging.setRenameFunction([&](const QString &from, const QString &to) {
            ++renames;
            StagingFolder::RenameEntry(from, to);
        });
        staging.commit(TestCommitOptions());
    }
    ASSERT_GT(renames, 5);

    for (int failAt = 1; failAt <= renames; ++failAt) {
        SCOPED_TRACE(failAt);
        renew();
        {
            StagingFolder staging(target());
            prepare(staging);
            int calls = 0;
            staging.setRenameFunction([&](const QString &from, const QString &to) {
                if (++calls == failAt)
                    throw Error(QStringLiteral("injected failure"));
                StagingFolder::RenameEntry(from, to);
            });
            try {
                staging.commit(TestCommitOptions());
                ADD_FAILURE() << "commit did not raise";
            } catch (const Error &error) {
                EXPECT_EQ(error.message(), QStringLiteral("injected failure"));
            }
        }
        EXPECT_EQ(Snapshot(target()), SnapshotBeforeCommit());
    }
}

// When even the way back fails, the replaced entries are the only copy of
// the old content left: the staging folder that holds them must stay, and
// with it the record, so that the next start can finish the commit.
TEST_F(StagingFolderTest, AnUndoThatFailsKeepsTheStagingFolderAndTheRecordForTheNextStart)
{
    QString stagingPath;
    {
        StagingFolder staging(target());
        stagingPath = staging.path();
        prepare(staging);
        int calls = 0;
        const QString replaced = QDir(staging.path()).filePath(QStringLiteral("replaced"));
        staging.setRenameFunction([&](const QString &from, const QString &to) {
            ++calls;
            if (calls == 3)
                throw Error(QStringLiteral("injected failure"));
            if (QDir::fromNativeSeparators(from).startsWith(replaced))
                throw Error(QStringLiteral("cannot put back"));
            StagingFolder::RenameEntry(from, to);
        });
        try {
            staging.commit(TestCommitOptions());
            ADD_FAILURE() << "commit did not raise";
        } catch (const Error &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("injected failure\r\n")));
            EXPECT_TRUE(error.message().contains(QDir::toNativeSeparators(stagingPath)));
        }
    }
    ASSERT_TRUE(QFileInfo(stagingPath).isDir());
    EXPECT_TRUE(QFileInfo(stagingPath + QStringLiteral(".commit")).isFile());
    // The whole-replaced set went aside first: it is still there in one piece.
    EXPECT_EQ(Snapshot(QDir(stagingPath).filePath(QStringLiteral("replaced/0"))),
              (Tree{{QStringLiteral("old-only.txt"), "old only"}, {QStringLiteral("common.txt"), "old common"}}));

    // The next start finishes what was begun.
    const StagedInstallRecovery recovery = RecoverStagedInstalls(target());
    ASSERT_EQ(recovery.recovered.size(), 1u);
    EXPECT_TRUE(recovery.recovered[0].finished);
    EXPECT_EQ(Snapshot(target()), SnapshotAfterCommit());
}

TEST_F(StagingFolderTest, TwoStagingFoldersDoNotMeetAndBothGo)
{
    QString first, second;
    {
        StagingFolder a(target());
        StagingFolder b(target());
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        WriteFile(QDir(a.contentPath()).filePath(QStringLiteral("f")), "a");
        WriteFile(QDir(b.contentPath()).filePath(QStringLiteral("f")), "b");
    }
    EXPECT_TRUE(Leftovers(target()).isEmpty());
}

TEST_F(StagingFolderTest, AMissingTargetFolderRaises)
{
    const QString missing = QDir(target()).filePath(QStringLiteral("missing"));
    try {
        StagingFolder staging(missing);
        ADD_FAILURE() << "no error";
    } catch (const Error &error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Unable to create a staging folder in \"")))
            << error.message().toStdString();
    }
}

// --- An interrupted commit and the next start ------------------------------

// Stops the commit dead after step k, as a kill would (nothing undone,
// nothing cleaned), for every step there is; then the next start's recovery
// runs. Before the record exists the target is wholly old; from then on it is
// wholly new. Nothing of the launcher's is left in either case.
TEST_F(StagingFolderTest, ACommitStoppedAfterAnyStepIsPutRightByTheNextStart)
{
    const int steps = countSteps();
    ASSERT_GT(steps, 10);
    for (int stopAfter = 0; stopAfter <= steps; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        renew();
        {
            StagingFolder staging(target());
            prepare(staging);
            if (stopAfter == 0) {
                staging.abandon(); // stopped while unpacking: no record yet
            } else {
                staging.setStepHook([&](int step) { return step != stopAfter; });
                EXPECT_THROW(staging.commit(TestCommitOptions()), StagingFolder::Stopped);
            }
        }
        const bool hasRecord = stopAfter >= 1 && stopAfter < steps;
        EXPECT_EQ(Leftovers(target()).size(), hasRecord ? 2 : 1) << Leftovers(target()).join(u' ').toStdString();

        const StagedInstallRecovery recovery = RecoverStagedInstalls(target());

        EXPECT_EQ(Snapshot(target()), stopAfter == 0 ? SnapshotBeforeCommit() : SnapshotAfterCommit());
        ASSERT_EQ(recovery.recovered.size(), hasRecord ? 1u : 0u);
        if (hasRecord) {
            EXPECT_EQ(recovery.recovered[0].component, QStringLiteral("Test set 1.0"));
            EXPECT_TRUE(recovery.recovered[0].finished);
        }
        EXPECT_TRUE(recovery.notRemoved.isEmpty());
    }
}

// When the moves cannot be finished, the next start puts back those made.
TEST_F(StagingFolderTest, ACommitThatCannotBeFinishedIsUndone)
{
    {
        StagingFolder staging(target());
        prepare(staging);
        // Step 2: the record and the first move ("set" set aside) are done.
        staging.setStepHook([&](int step) { return step != 2; });
        EXPECT_THROW(staging.commit(TestCommitOptions()), StagingFolder::Stopped);
    }
    // Before the next start, "data" became a file: nothing can move into it.
    ASSERT_TRUE(QDir(QDir(target()).filePath(QStringLiteral("data"))).removeRecursively());
    WriteFile(QDir(target()).filePath(QStringLiteral("data")), "in the way");

    const StagedInstallRecovery recovery = RecoverStagedInstalls(target());

    ASSERT_EQ(recovery.recovered.size(), 1u);
    EXPECT_FALSE(recovery.recovered[0].finished);
    Tree expected = SnapshotBeforeCommit();
    std::erase_if(expected, [](const auto &entry) { return entry.first.startsWith(u"data/"); });
    expected[QStringLiteral("data")] = "in the way";
    EXPECT_EQ(Snapshot(target()), expected);
}

TEST_F(StagingFolderTest, TheNextStartRemovesLeftoversAndKeepsEverythingElse)
{
    const QDir dir(target());
    WriteTree(target(), {{QStringLiteral(".vyo-staging-AbC123/content/REX.exe"), "half of it"},
                         {QStringLiteral(".vyo-staging-AbC123/replaced/"), {}},
                         {QStringLiteral(".vyo-staging-XyZ789.commit.q1W2e3"), "a record being written"},
                         {QStringLiteral(".vyo-staging-empty/"), {}},
                         {QStringLiteral(".vyo-other"), "not ours"},
                         {QStringLiteral("vyo-staging-x/file"), "not hidden: not ours"}});
    const Tree before = SnapshotBeforeCommit();

    const StagedInstallRecovery recovery = RecoverStagedInstalls(target());

    EXPECT_TRUE(recovery.recovered.empty());
    EXPECT_TRUE(recovery.notRemoved.isEmpty());
    Tree expected = before;
    expected[QStringLiteral(".vyo-other")] = "not ours";
    expected[QStringLiteral("vyo-staging-x/")] = {};
    expected[QStringLiteral("vyo-staging-x/file")] = "not hidden: not ours";
    EXPECT_EQ(Snapshot(target()), expected);
    EXPECT_TRUE(RecoverStagedInstalls(dir.filePath(QStringLiteral("missing"))).recovered.empty());
}

// The player's folder behind a link (a symbolic link, a junction, on Linux a
// bind mount standing for one) that an installation meets: a set replaced
// whole whose entry is a link, a staging folder's name that is one. The
// link is moved and removed as the entry it is; the folder behind it stays
// byte for byte.
class StagingThroughLinksTest : public StagingFolderTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(outside.isValid());
        WriteTree(victim(), {{QStringLiteral("saves/game.sav"), "the player's save"},
                             {QStringLiteral("common.txt"), "the player's own"}});
        before = Snapshot(victim());
    }
    QString victim() const { return outside.filePath(QStringLiteral("victim")); }
    // The target with "set" made a link to the victim by `make`.
    void linkSet(void (*make)(const QString &, const QString &))
    {
        renew();
        ASSERT_TRUE(QDir(QDir(target()).filePath(QStringLiteral("set"))).removeRecursively());
        make(victim(), QDir(target()).filePath(QStringLiteral("set")));
    }
    void commitTestContent()
    {
        StagingFolder staging(target());
        prepare(staging);
        staging.commit(TestCommitOptions());
    }

    QTemporaryDir outside;
    Tree before;
};

TEST_F(StagingThroughLinksTest, ASetReplacedWholeWhoseEntryIsALinkLeavesWhatIsBehindIt)
{
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine shows the host's links, the only ones it can make, as reparse points but neither "
                        "removes a folder's link nor a file's link without its target";
    const struct
    {
        const char *what;
        void (*make)(const QString &, const QString &);
    } kinds[] = {{"a symbolic link", &MakeSymbolicLink}, {"a junction", &MakeJunction}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.what);
        linkSet(kind.make);
        commitTestContent();
        EXPECT_EQ(snapshot(), SnapshotAfterCommit());
        EXPECT_EQ(Leftovers(target()), QStringList());
        EXPECT_EQ(Snapshot(victim()), before);
    }
}

TEST_F(StagingThroughLinksTest, ASetWhoseEntryIsAMountIsNeverEmptied)
{
    renew();
    const QString set = QDir(target()).filePath(QStringLiteral("set"));
    ASSERT_TRUE(QDir(set).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(set));
    BindMount mount(victim(), set);
    if (!mount.reason().isEmpty())
        GTEST_SKIP() << mount.reason().toStdString();
    // A mount point cannot be moved aside (Linux says it is busy, which
    // reads as in use): the commit fails and is undone, or (a system that
    // moves it) goes through; the folder behind is the same either way.
    qputenv("VYO_FILE_IN_USE_TIMEOUT_MS", "200");
    const auto restore = qScopeGuard([] { qunsetenv("VYO_FILE_IN_USE_TIMEOUT_MS"); });
    const QString failure = ErrorText([&] { commitTestContent(); });
    EXPECT_TRUE(failure.isEmpty() || failure.startsWith(QStringLiteral("set is in use")) ||
                failure.startsWith(QStringLiteral("Unable to move")))
        << failure.toStdString();
    EXPECT_EQ(Snapshot(victim()), before);
    (void)RecoverStagedInstalls(target());
    EXPECT_EQ(Snapshot(victim()), before);
}

TEST_F(StagingThroughLinksTest, AStagingLeftoverThatIsALinkOrAMountIsRemovedAsTheEntryItIs)
{
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine shows the host's links, the only ones it can make, as reparse points but neither "
                        "removes a folder's link nor a file's link without its target";
    const QString leftover = QDir(target()).filePath(QStringLiteral(".vyo-staging-AbC123"));
    for (auto *make : {&MakeSymbolicLink, &MakeJunction}) {
        make(victim(), leftover);
        const StagedInstallRecovery recovery = RecoverStagedInstalls(target());
        EXPECT_TRUE(recovery.notRemoved.isEmpty());
        EXPECT_EQ(Leftovers(target()), QStringList());
        EXPECT_EQ(Snapshot(victim()), before);
    }
    // A leftover staging folder with a link in its "replaced" folder.
    WriteTree(leftover, {{QStringLiteral("content/a.txt"), "a"}});
    ASSERT_TRUE(QDir().mkpath(leftover + QStringLiteral("/replaced")));
    MakeJunction(victim(), leftover + QStringLiteral("/replaced/0"));
    EXPECT_TRUE(RecoverStagedInstalls(target()).notRemoved.isEmpty());
    EXPECT_EQ(Leftovers(target()), QStringList());
    EXPECT_EQ(Snapshot(victim()), before);

    ASSERT_TRUE(QDir().mkpath(leftover));
    BindMount mount(victim(), leftover);
    if (!mount.reason().isEmpty())
        GTEST_SKIP() << mount.reason().toStdString();
    const StagedInstallRecovery recovery = RecoverStagedInstalls(target());
    EXPECT_EQ(recovery.notRemoved, QStringList{leftover}) << "a mount point is left, and said so";
    EXPECT_EQ(Snapshot(victim()), before);
}

// A record that does not read as one of ours moves nothing; it and its
// staging folder stay for a person to look at, and the start is told.
TEST_F(StagingFolderTest, ARecordThatCannotBeReadMovesNothingAndRaises)
{
    const QString outside = QDir(target()).filePath(QStringLiteral("../outside.txt"));
    const struct
    {
        const char *name;
        QByteArray record;
    } cases[] = {
        {"NotJson", "moves: everything"},
        {"OtherStaging", R"({"staging": ".vyo-staging-other", "moves": []})"},
        {"ClimbsOut",
         R"({"staging": ".vyo-staging-AbC123", "moves": [{"from": "../outside.txt", "to": ".vyo-staging-AbC123/x"}]})"},
        {"Absolute",
         R"({"staging": ".vyo-staging-AbC123", "moves": [{"from": "/etc/passwd", "to": ".vyo-staging-AbC123/x"}]})"},
        {"BesideStaging", R"({"staging": ".vyo-staging-AbC123", "moves": [{"from": "readme.txt", "to": "kind"}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        WriteTree(target(), {{QStringLiteral(".vyo-staging-AbC123/content/readme.txt"), "new"},
                             {QStringLiteral(".vyo-staging-AbC123.commit"), c.record},
                             {QStringLiteral(".vyo-staging-gone/"), {}}});
        const Tree before = Snapshot(target());

        const QString message = ErrorText([&] { RecoverStagedInstalls(target()); });

        EXPECT_TRUE(message.startsWith(QStringLiteral("The installation record \"")) &&
                    message.contains(QStringLiteral(".vyo-staging-AbC123.commit\" cannot be read: ")))
            << message.toStdString();
        Tree expected = before;
        expected.erase(QStringLiteral(".vyo-staging-gone/"));
        EXPECT_EQ(Snapshot(target()), expected);
    }
    EXPECT_FALSE(QFileInfo::exists(outside));
}

// --- A real kill ----------------------------------------------------------

// The helper program commits the test content and is killed with SIGKILL:
// after each step in turn, and at moments of the test's choosing while it
// commits without pause. The next start must leave the target wholly old or
// wholly new, and nothing of the launcher's behind.
class KilledCommitTest : public StagingFolderTest
{
protected:
    // Starts the helper; returns once it printed `line`.
    std::unique_ptr<QProcess> start(int stopAfter, const QByteArray &line)
    {
        auto helper = std::make_unique<QProcess>();
        helper->start(QStringLiteral(VYO_STAGED_COMMIT_HELPER), {target(), QString::number(stopAfter)});
        EXPECT_TRUE(helper->waitForStarted(10000));
        QByteArray output;
        const QDeadlineTimer deadline(30000);
        while (!output.contains(line) && !deadline.hasExpired() && helper->state() == QProcess::Running) {
            helper->waitForReadyRead(100);
            // Windows writes text output with "\r\n" line ends.
            output += helper->readAllStandardOutput().replace("\r\n", "\n");
        }
        EXPECT_TRUE(output.contains(line)) << output.toStdString();
        return helper;
    }

    static void kill(QProcess &helper)
    {
        helper.kill(); // SIGKILL
        helper.waitForFinished(10000);
    }

    void expectWhollyOldOrNew()
    {
        const StagedInstallRecovery recovery = RecoverStagedInstalls(target());
        const Tree after = Snapshot(target());
        EXPECT_TRUE(after == SnapshotBeforeCommit() || after == SnapshotAfterCommit())
            << ::testing::PrintToString(after);
        EXPECT_TRUE(recovery.notRemoved.isEmpty());
    }
};

TEST_F(KilledCommitTest, KilledAfterAnyStep)
{
    const int steps = countSteps();
    for (int stopAfter = 1; stopAfter <= steps; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        renew();
        auto helper = start(stopAfter, "step " + QByteArray::number(stopAfter) + '\n');
        kill(*helper);
        EXPECT_EQ(helper->exitStatus(), QProcess::CrashExit);

        const StagedInstallRecovery recovery = RecoverStagedInstalls(target());
        EXPECT_EQ(Snapshot(target()), SnapshotAfterCommit());
        EXPECT_EQ(recovery.recovered.size(), stopAfter < steps ? 1u : 0u);
    }
}

TEST_F(KilledCommitTest, KilledAtAnyMoment)
{
    // How long a whole commit takes here, from "staged" to the exit.
    QElapsedTimer clock;
    {
        auto helper = start(-1, "staged\n");
        clock.start();
        ASSERT_TRUE(helper->waitForFinished(30000));
        ASSERT_EQ(helper->exitCode(), 0);
    }
    const qint64 commitMicroseconds = std::max<qint64>(clock.nsecsElapsed() / 1000, 100);
    EXPECT_EQ(Snapshot(target()), SnapshotAfterCommit());

    QRandomGenerator random(20261215);
    int old = 0, whole = 0;
    for (int run = 0; run < 16; ++run) {
        SCOPED_TRACE(run);
        renew();
        auto helper = start(-1, "staged\n");
        // The kill lands before, during or just after the commit.
        QThread::usleep(static_cast<unsigned long>(random.bounded(commitMicroseconds * 5 / 4)));
        kill(*helper);
        expectWhollyOldOrNew();
        (Snapshot(target()) == SnapshotAfterCommit() ? whole : old) += 1;
    }
    // Timing decides how the kills fall, so this is shown, not asserted.
    std::printf("commit %lld us; killed runs left %d old and %d new\n", static_cast<long long>(commitMicroseconds), old,
                whole);
}

} // namespace
} // namespace vyo::test
