#pragma once

// The target and staged content the commit tests use, shared by the tests and
// the helper program that commits and gets killed.

#include "platform/files/StagedInstall.h"
#include "support/FileTree.h"

namespace vyo::test {

// A target with a merged folder, a replaced file, a whole-replaced set, a
// file that becomes a folder and an entry the staged content does not touch.
inline Tree OldTarget()
{
    return {
        {QStringLiteral("data/game.txt"), "game"},          {QStringLiteral("data/shared.txt"), "old shared"},
        {QStringLiteral("readme.txt"), "old readme"},       {QStringLiteral("set/old-only.txt"), "old only"},
        {QStringLiteral("set/common.txt"), "old common"},   {QStringLiteral("kind"), "a file that becomes a folder"},
        {QStringLiteral("untouched/file.txt"), "untouched"}};
}

// Staged content that meets each of them.
inline Tree StagedContent()
{
    return {{QStringLiteral("data/shared.txt"), "new shared"},
            {QStringLiteral("data/new/deep.txt"), "new deep"},
            {QStringLiteral("readme.txt"), "new readme"},
            {QStringLiteral("set/common.txt"), "new common"},
            {QStringLiteral("kind/inner.txt"), "inner"},
            {QStringLiteral("marker/m.txt"), "marker"},
            {QStringLiteral("zzz.txt"), "after the marker by name"}};
}

// The target as it is before the commit and after it.
inline Tree SnapshotBeforeCommit()
{
    return {{QStringLiteral("data/"), {}},
            {QStringLiteral("data/game.txt"), "game"},
            {QStringLiteral("data/shared.txt"), "old shared"},
            {QStringLiteral("readme.txt"), "old readme"},
            {QStringLiteral("set/"), {}},
            {QStringLiteral("set/old-only.txt"), "old only"},
            {QStringLiteral("set/common.txt"), "old common"},
            {QStringLiteral("kind"), "a file that becomes a folder"},
            {QStringLiteral("untouched/"), {}},
            {QStringLiteral("untouched/file.txt"), "untouched"}};
}

inline Tree SnapshotAfterCommit()
{
    return {{QStringLiteral("data/"), {}},
            {QStringLiteral("data/game.txt"), "game"},
            {QStringLiteral("data/shared.txt"), "new shared"},
            {QStringLiteral("data/new/"), {}},
            {QStringLiteral("data/new/deep.txt"), "new deep"},
            {QStringLiteral("readme.txt"), "new readme"},
            {QStringLiteral("set/"), {}},
            {QStringLiteral("set/common.txt"), "new common"},
            {QStringLiteral("kind/"), {}},
            {QStringLiteral("kind/inner.txt"), "inner"},
            {QStringLiteral("marker/"), {}},
            {QStringLiteral("marker/m.txt"), "marker"},
            {QStringLiteral("zzz.txt"), "after the marker by name"},
            {QStringLiteral("untouched/"), {}},
            {QStringLiteral("untouched/file.txt"), "untouched"}};
}

inline StagingFolder::CommitOptions TestCommitOptions()
{
    return {{QStringLiteral("set")}, QStringLiteral("marker"), QStringLiteral("Test set 1.0")};
}

} // namespace vyo::test
