/*
 * Works out which Proton can start a game, with which prefix and for which Steam installation.
 * FindProton leads: it takes the library from the game folder's path, checks the prefix, looks for
 * the Steam root that lists this library, then gathers the installed Protons and has one chosen.
 * The choice goes by folder names, matched to the tool in Steam's config or else compared by
 * version. When Proton is ruled out, the caller gets the reason as a sentence instead of a setup.
 */
#include "Proton.h"

#include "platform/PathJoin.h"
#include "platform/host/KeyValues.h"
#include "platform/host/SteamLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace vyo {

namespace {

// The same folder reached through a link or with a trailing separator is
// one folder.
QString Identity(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist; such paths are compared by
    // their tidied text instead.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A Proton folder name or a Steam tool name reduced to what identifies it:
// lower-case letters and digits after a leading "Proton", a version ending
// ".0" without it.
QString ToolKey(QString name)
{
    name = name.trimmed().toLower();
    if (name.startsWith(QStringLiteral("proton")))
        name.remove(0, 6);
    // Must come before the dots are dropped, or "Proton 9.0" would become "90" and miss
    // "proton_9". As it stands both give "9", while "Proton 6.3" gives "63".
    if (name.endsWith(QStringLiteral(".0")))
        name.chop(2);
    QString key;
    for (const QChar c : std::as_const(name)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            key.append(c);
    }
    return key;
}

QString FolderNameOf(const QString &protonFile)
{
    // The first step drops the file, the second takes the last folder: "/x/Proton 9.0/proton"
    // gives "Proton 9.0".
    return QFileInfo(QFileInfo(protonFile).absolutePath()).fileName();
}

// The version in a Proton folder name ("Proton 8.0" is {8, 0}); empty when
// the name holds none.
QList<int> VersionOf(const QString &folderName)
{
    // Takes the first run of digits and dots in the name, so "GE-Proton9-1" gives {9}.
    static const QRegularExpression pattern(QStringLiteral("(\\d+(?:\\.\\d+)*)"));
    const QRegularExpressionMatch match = pattern.match(folderName);
    QList<int> version;
    if (!match.hasMatch())
        return version;
    for (const QString &part : match.captured(1).split(u'.'))
        version.append(part.toInt());
    return version;
}

// True when Proton `a` is newer than `b`: a higher version, any version
// before none, and, to keep the choice stable, the name as the last word.
bool Newer(const QString &a, const QString &b)
{
    // Compared as numbers, so {10, 0} is newer than {9, 0}, which text order would reverse. The
    // ranges are swapped in the call below because a is newer when b's version is the smaller one.
    const QList<int> va = VersionOf(FolderNameOf(a));
    const QList<int> vb = VersionOf(FolderNameOf(b));
    if (va.isEmpty() != vb.isEmpty())
        return !va.isEmpty();
    if (va != vb)
        return std::lexicographical_compare(vb.begin(), vb.end(), va.begin(), va.end());
    return FolderNameOf(a) < FolderNameOf(b);
}

QStringList ProtonFilesIn(const QString &folder, const QString &namePattern)
{
    QStringList found;
    const QDir dir(folder);
    // An empty filter list lets every folder through, and a folder that does not exist gives no
    // names.
    const QStringList names = dir.entryList(namePattern.isEmpty() ? QStringList{} : QStringList{namePattern},
                                            QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString proton = JoinPath(folder, name, QStringLiteral("proton"));
        if (QFileInfo(proton).isFile())
            found.append(proton);
    }
    return found;
}

} // namespace

QString SteamLibraryHolding(const QString &gameDir)
{
    if (gameDir.isEmpty())
        return {};
    // Resolving the path first also removes a trailing separator, with which dir() would return
    // the game folder itself rather than its parent.
    const QFileInfo game(Identity(gameDir));
    const QDir common = game.dir();
    QDir steamapps = common;
    // The order matters: cdUp() moves steamapps from "common" to its parent before the last test
    // reads its name. "/g/steamapps/common/Foo" gives "/g"; a folder deeper inside Foo gives empty
    // text.
    if (QFileInfo(common.absolutePath()).fileName() != QStringLiteral("common") || !steamapps.cdUp() ||
        QFileInfo(steamapps.absolutePath()).fileName() != QStringLiteral("steamapps"))
        return {};
    QDir library = steamapps;
    if (!library.cdUp())
        return {};
    return library.absolutePath();
}

QString CompatToolName(const QString &steamRoot, const QString &appId)
{
    const auto config = ReadKeyValuesFile(JoinPath(steamRoot, QStringLiteral("config"), QStringLiteral("config.vdf")));
    if (!config)
        return {};
    const KeyValue *node = FindKeyValue(*config, u"InstallConfigStore");
    // Each round checks the node the previous one found before descending, so a missing level ends
    // the walk. The last node found is checked after the loop.
    for (const char16_t *name : {u"Software", u"Valve", u"Steam", u"CompatToolMapping"}) {
        if (!node || !node->isBlock)
            return {};
        node = node->find(name);
    }
    if (!node || !node->isBlock)
        return {};
    const KeyValue *app = node->find(appId);
    return app && app->isBlock ? app->text(u"name") : QString();
}

QStringList InstalledProtons(const QStringList &libraries)
{
    QStringList protons;
    QStringList identities;
    for (const QString &library : libraries) {
        const QStringList found = ProtonFilesIn(
            JoinPath(library, QStringLiteral("steamapps"), QStringLiteral("common")), QStringLiteral("Proton*"));
        for (const QString &proton : found) {
            // Compares the resolved "proton" files, so a library listed by two roots or reached
            // through a link adds its Protons once, under the path met first.
            const QString identity = Identity(proton);
            if (identities.contains(identity))
                continue;
            identities.append(identity);
            protons.append(proton);
        }
    }
    return protons;
}

QString ChooseProton(const QStringList &protons, const QStringList &customTools, const QString &toolName)
{
    const QString wanted = ToolKey(toolName);
    if (!wanted.isEmpty()) {
        // Installed Protons are searched first and win over a custom tool with the same key. If
        // neither list has the named tool, the choice falls to the newest installed one; custom
        // tools are not considered there.
        for (const QStringList *list : {&protons, &customTools}) {
            for (const QString &proton : *list) {
                if (ToolKey(FolderNameOf(proton)) == wanted)
                    return proton;
            }
        }
    }
    // min_element() on an empty list returns end(), which must not be dereferenced.
    if (protons.isEmpty())
        return {};
    // Newer serves as the "less than" of the search, so the minimum is the newest Proton.
    return *std::min_element(protons.begin(), protons.end(), Newer);
}

ProtonSearch FindProton(const QString &gameDir, const QString &appId, const QStringList &steamRoots,
                        const ProtonRequest &request)
{
    const QString library = SteamLibraryHolding(gameDir);
    if (library.isEmpty())
        return {std::nullopt, QStringLiteral("the game folder \"%1\" is not inside a Steam library.").arg(gameDir)};
    const QString compatData = JoinPath(library, QStringLiteral("steamapps"), QStringLiteral("compatdata"), appId);
    if (!request.prefixOptional && !QFileInfo(JoinPath(compatData, QStringLiteral("pfx"))).isDir())
        return {std::nullopt,
                QStringLiteral("Steam has made no Proton prefix for the game in \"%1\".").arg(compatData)};
    if (steamRoots.isEmpty())
        return {std::nullopt, QStringLiteral("no Steam installation was found.")};

    QString client;
    // The game's own library comes first and counts even when no root lists it.
    QStringList libraries{library};
    const QString libraryIdentity = Identity(library);
    for (const QString &root : steamRoots) {
        const QStringList rootLibraries = SteamLibraryFolders(root);
        // A root whose library list cannot be read still counts as a library itself. The loop goes
        // on after the client is found, because the later roots' libraries are needed too.
        libraries.append(rootLibraries.isEmpty() ? QStringList{root} : rootLibraries);
        if (client.isEmpty()) {
            for (const QString &candidate : rootLibraries) {
                if (Identity(candidate) == libraryIdentity)
                    client = root;
            }
        }
    }
    if (client.isEmpty())
        client = steamRoots.front();

    // A requested Proton is taken as given, without a check that it exists, and the installed ones
    // and config.vdf are then not read at all.
    const QString proton =
        !request.proton.isEmpty()
            ? request.proton
            : ChooseProton(InstalledProtons(libraries),
                           ProtonFilesIn(JoinPath(client, QStringLiteral("compatibilitytools.d")), {}),
                           CompatToolName(client, appId));
    if (proton.isEmpty())
        return {std::nullopt, QStringLiteral("no Proton is installed in the Steam libraries.")};
    return {ProtonSetup{proton, compatData, client}, {}};
}

} // namespace vyo
