/*
 * Supplies the file version set at build time and a shorter form of it.
 */
#include "Version.h"

#include "VersionConfig.h"

namespace vyo {

QString FileVersion()
{
    return QStringLiteral(VYO_FILE_VERSION);
}

QString VersionForCaption(const QString &fileVersion)
{
    const qsizetype dot = fileVersion.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return fileVersion.left(dot);
}

} // namespace vyo
