/*
 * Turns a folder into a sorted map of relative paths and back, so tests can compare whole folders
 * as values.
 */
#include "FileTree.h"

#include "support/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vyo::test {

Tree Snapshot(const QString &folder)
{
    Tree tree;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        // A link to a folder counts as a folder here, but the iterator does not descend into it,
        // so its contents are left out.
        if (it.fileInfo().isDir())
            tree[relative + u'/'] = QByteArray();
        else
            tree[relative] = ReadFile(path);
    }
    return tree;
}

void WriteTree(const QString &folder, const Tree &files)
{
    for (const auto &[relative, content] : files) {
        if (relative.endsWith(u'/'))
            ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(relative)));
        else
            WriteFile(QDir(folder).filePath(relative), content);
    }
}

} // namespace vyo::test
