/*
 * Locates games through the files Steam keeps: from an installation to its library list, and from
 * a library to the manifest of an app. Folders are compared by their resolved path but returned as
 * they were written. A file that is missing or damaged counts as holding nothing, and the search
 * for an app moves on to the next library or root.
 */
#include "SteamLibrary.h"

#include "platform/PathJoin.h"
#include "platform/host/KeyValues.h"

#include <QDir>
#include <QFileInfo>

namespace vyo {

namespace {

// A key that identifies a folder on disk, so that the same folder reached
// through a link or with a trailing separator counts once.
QString FolderIdentity(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// Both lists grow together, and the spelling that came first is the one kept.
void AppendOnce(QStringList &folders, QStringList &identities, const QString &folder)
{
    const QString identity = FolderIdentity(folder);
    if (identities.contains(identity))
        return;
    identities.append(identity);
    folders.append(folder);
}

bool IsNumber(const QString &text)
{
    // Needed because the loop below would let empty text pass as a number.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

} // namespace

QStringList SteamRootFolders()
{
    QStringList candidates;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty())
        candidates.append(JoinPath(dataHome, QStringLiteral("Steam")));
    const QString home = QDir::homePath();
    candidates.append(JoinPath(home, QStringLiteral(".local"), QStringLiteral("share"), QStringLiteral("Steam")));
    candidates.append(JoinPath(home, QStringLiteral(".steam"), QStringLiteral("steam")));

    QStringList roots;
    QStringList identities;
    for (const QString &candidate : std::as_const(candidates)) {
        // isDir() follows links, so a link whose target is gone is left out.
        if (QFileInfo(candidate).isDir())
            AppendOnce(roots, identities, candidate);
    }
    return roots;
}

QStringList SteamLibraryFolders(const QString &steamRoot)
{
    const auto entries =
        ReadKeyValuesFile(JoinPath(steamRoot, QStringLiteral("steamapps"), QStringLiteral("libraryfolders.vdf")));
    if (!entries)
        return {};
    const KeyValue *list = FindKeyValue(*entries, u"libraryfolders");
    if (!list || !list->isBlock)
        return {};

    QStringList folders;
    QStringList identities;
    // Added before the listed libraries, so the installation stays first and is not repeated when
    // the file lists it as well.
    AppendOnce(folders, identities, steamRoot);
    for (const KeyValue &entry : list->children) {
        if (!IsNumber(entry.key))
            continue; // "contentstatsid" and the like
        // Current files give each library as a block with a "path"; files of
        // older Steam versions give the path as the value itself.
        const QString path = entry.isBlock ? entry.text(u"path") : entry.value;
        // Whether the listed folder exists is not checked, so a library on an unmounted drive
        // stays in the list.
        if (!path.isEmpty())
            AppendOnce(folders, identities, path);
    }
    return folders;
}

QString FindSteamAppFolder(const QString &appId, const QStringList &steamRoots)
{
    const QString manifestName = QStringLiteral("appmanifest_") + appId + QStringLiteral(".acf");
    for (const QString &root : steamRoots) {
        // Empty when the root's library list cannot be read; that root is then passed over.
        const QStringList libraries = SteamLibraryFolders(root);
        for (const QString &library : libraries) {
            const QString steamapps = JoinPath(library, QStringLiteral("steamapps"));
            const auto manifest = ReadKeyValuesFile(JoinPath(steamapps, manifestName));
            // A manifest that is absent, damaged or without an "installdir" does not end the
            // search, as a later library may hold a usable one.
            if (!manifest)
                continue;
            const KeyValue *state = FindKeyValue(*manifest, u"AppState");
            if (!state || !state->isBlock)
                continue;
            const QString installDir = state->text(u"installdir");
            if (installDir.isEmpty())
                continue;
            // With library "/g" and installdir "Foo" this gives "/g/steamapps/common/Foo".
            return JoinPath(steamapps, QStringLiteral("common"), installDir);
        }
    }
    return {};
}

} // namespace vyo
