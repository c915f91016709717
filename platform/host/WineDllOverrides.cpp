/*
 * Extends a WINEDLLOVERRIDES value with the DXVK libraries it does not name yet, so that the
 * player's own choice for a library stands.
 */
#include "WineDllOverrides.h"

namespace vyo {

namespace {

// A library name as Wine compares it: no folder, no ".dll", lower case.
QString LibraryKey(QString name)
{
    name = name.trimmed();
    // The later of the two separators counts; with neither, both searches give -1 and the name
    // stays whole.
    const qsizetype slash = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name.remove(0, slash + 1);
    name = name.toLower();
    if (name.endsWith(QStringLiteral(".dll")))
        name.chop(4);
    return name;
}

} // namespace

QStringList DxvkLibraryNames()
{
    return {QStringLiteral("d3d9"), QStringLiteral("d3d11"), QStringLiteral("dxgi"), QStringLiteral("d3d10core")};
}

QString DxvkDllOverrides(const QString &current)
{
    QStringList entries;
    QStringList named;
    for (const QString &entry : current.split(u';')) {
        if (entry.trimmed().isEmpty())
            continue;
        entries.append(entry);
        // An entry without "=" comes back whole, so its names count as well.
        const QString names = entry.section(u'=', 0, 0);
        for (const QString &name : names.split(u','))
            named.append(LibraryKey(name));
    }

    QStringList missing;
    for (const QString &library : DxvkLibraryNames()) {
        if (!named.contains(library))
            missing.append(library);
    }
    // "n,b" has Wine try the native library before its builtin one. For example, "d3d11,dxgi=b"
    // becomes "d3d11,dxgi=b;d3d9,d3d10core=n,b".
    if (!missing.isEmpty())
        entries.append(missing.join(u',') + QStringLiteral("=n,b"));
    return entries.join(u';');
}

} // namespace vyo
