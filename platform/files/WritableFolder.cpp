/*
 * Tests a folder by creating and deleting a real file in it, and passes on the error text of
 * whichever step fails.
 */
#include "WritableFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace vyo {

std::optional<QString> FolderWriteProblem(const QString &folder)
{
    const QString name = QDir(folder).filePath(QStringLiteral(".veyra-write-check-%1-%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(QRandomGenerator::global()->generate64(), 0, 16));
    QFile probe(name);
    // NewOnly makes the open fail when the name is already taken, so an existing file is neither
    // truncated nor removed below.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.errorString();
    probe.close();
    if (!probe.remove())
        return QStringLiteral("the test file %1 could not be removed: %2")
            .arg(QDir::toNativeSeparators(name), probe.errorString());
    return std::nullopt;
}

} // namespace vyo
