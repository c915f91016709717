/*
 * Tests a folder by really creating a uniquely named file in it and deleting it again; the first
 * step that fails supplies the returned text.
 */
#include "WritableFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace vyo {

std::optional<QString> FolderWriteProblem(const QString &folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".veyra-write-check-XXXXXX")));
    // Removal is done by hand below, so that its failure can be reported.
    probe.setAutoRemove(false);
    if (!probe.open())
        return probe.errorString();
    const QString name = probe.fileName();
    probe.close();
    QFile made(name);
    if (!made.remove())
        return QStringLiteral("the test file %1 could not be removed: %2")
            .arg(QDir::toNativeSeparators(name), made.errorString());
    return std::nullopt;
}

} // namespace vyo
