/*
 * Clears up what interrupted or earlier runs left in the game folder and beside the settings file.
 * Staged installs are recovered first, in the game folder and then in the modification folder,
 * before old archives and temporary settings files are deleted by name. One report gathers the
 * outcome of every step, and an empty path skips its part.
 */
#include "Leftovers.h"

#include "components/GameFolderLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vyo {

namespace {

// Removes the regular files (not links) of `folder` whose names match
// `pattern` entirely.
void RemoveFilesMatching(const QString &folder, const QRegularExpression &pattern, LeftoversReport &report)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (!pattern.match(entry.fileName()).hasMatch())
            continue;
        // A file that cannot be deleted is only reported, and the loop goes on to the next.
        if (QFile::remove(entry.absoluteFilePath()))
            report.removed.append(entry.absoluteFilePath());
        else
            report.notRemoved.append(entry.absoluteFilePath());
    }
}

void Recover(const QString &folder, LeftoversReport &report)
{
    StagedInstallRecovery recovery = RecoverStagedInstalls(folder);
    report.recovered.insert(report.recovered.end(), recovery.recovered.begin(), recovery.recovered.end());
    report.notRemoved += recovery.notRemoved;
}

} // namespace

LeftoversReport RemoveLeftovers(const QString &gameDir, const QString &configFile)
{
    LeftoversReport report;
    if (!gameDir.isEmpty()) {
        const GameFolderLayout layout(gameDir);
        Recover(gameDir, report);
        Recover(layout.modDir(), report);
        // The patterns are anchored at both ends, and a digit must follow "dxvk-":
        // "dxvk-2.3.tar.gz" goes, "dxvk-old.tar.gz" stays.
        static const QRegularExpression oldArchives(
            QStringLiteral(R"(^(REX\.7z|Veyra1\.2_VYO\.7z|dxvk-[0-9][0-9A-Za-z.+_-]*\.tar\.gz)$)"));
        RemoveFilesMatching(gameDir, oldArchives, report);
    }
    if (!configFile.isEmpty()) {
        const QFileInfo config(configFile);
        // Six random letters and digits; six small letters alone are more
        // likely a player's "config.ini.backup" than a random name.
        const QRegularExpression temporary(u'^' + QRegularExpression::escape(config.fileName()) +
                                           QStringLiteral(R"(\.(?![a-z]{6}$)[A-Za-z0-9]{6}$)"));
        // For "config.ini", "config.ini.aB3xY9" is removed, while the settings file itself never
        // matches because the suffix is required.
        RemoveFilesMatching(config.absolutePath(), temporary, report);
    }
    return report;
}

} // namespace vyo
