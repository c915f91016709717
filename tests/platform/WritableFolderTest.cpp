/*
 * Tests FolderWriteProblem, which gives nullopt for a folder that takes writes and otherwise a
 * text with the reason. The cases use real folders: one writable, one sealed against writing and
 * one missing. Finding out must not alter anything, so each test also looks at the disk
 * afterwards, where a probe left behind would show.
 */
#include "platform/files/WritableFolder.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

// Includes hidden and system entries, which a plain listing omits, so that a leftover probe is
// seen whatever its attributes.
QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

TEST(FolderWriteProblem, AWritableFolderPassesAndKeepsNoProbe)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    test::WriteFile(folder.filePath(QStringLiteral("RomeTW.exe")), "game");

    EXPECT_EQ(FolderWriteProblem(folder.path()), std::nullopt);
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("RomeTW.exe")});
}

TEST(FolderWriteProblem, AFolderThatCannotBeWrittenGivesTheSystemsReason)
{
    test::ReadOnlyFolder folder;
    // Written before the folder is sealed, as it could not be afterwards.
    test::WriteFile(folder.path() + QStringLiteral("/RomeTW.exe"), "game");
    // An empty string means that the seal worked; any other is the reason for skipping.
    if (const std::string reason = folder.seal(); !reason.empty())
        GTEST_SKIP() << reason;
    // The folder really is unwritable, whoever runs the test.
    QFile other(folder.path() + QStringLiteral("/other"));
    ASSERT_FALSE(other.open(QIODevice::WriteOnly));

    const std::optional<QString> problem = FolderWriteProblem(folder.path());
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->isEmpty());
#ifndef Q_OS_WIN
    // The system's own words: a read-only mount, or a folder without the
    // write permission.
    EXPECT_TRUE(*problem == QStringLiteral("Read-only file system") || *problem == QStringLiteral("Permission denied"))
        << problem->toStdString();
#endif
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("RomeTW.exe")});
}

TEST(FolderWriteProblem, AMissingFolderIsAProblem)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const std::optional<QString> problem = FolderWriteProblem(parent.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->isEmpty());
    // The check must not create the folder in order to answer.
    EXPECT_FALSE(QFileInfo::exists(parent.filePath(QStringLiteral("gone"))));
}

} // namespace
} // namespace vyo
