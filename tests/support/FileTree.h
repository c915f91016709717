#pragma once

// Folders as values: what a folder holds, written or read in one go.

#include <QByteArray>
#include <QString>

#include <map>

namespace vyo::test {

// Relative path -> content. A path ending in "/" stands for a folder.
using Tree = std::map<QString, QByteArray>;

// Every file and folder below `folder`, with the content of each file.
Tree Snapshot(const QString &folder);

// Writes `files` below `folder`.
void WriteTree(const QString &folder, const Tree &files);

} // namespace vyo::test
