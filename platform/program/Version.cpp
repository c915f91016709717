/*
 * Serves the compiled-in file version unless a non-empty override is set, and shortens a version
 * for display.
 */
#include "Version.h"

#include "VersionConfig.h"

namespace vyo {

namespace {

QString &VersionOverride()
{
    static QString version;
    return version;
}

} // namespace

QString FileVersion()
{
    const QString &version = VersionOverride();
    return version.isEmpty() ? QStringLiteral(VYO_FILE_VERSION) : version;
}

void OverrideFileVersionForTesting(const QString &version)
{
    VersionOverride() = version;
}

QString VersionForCaption(const QString &fileVersion)
{
    // Only the last dot counts: "1.0" gives "1".
    const qsizetype dot = fileVersion.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return fileVersion.left(dot);
}

} // namespace vyo
