#include "SmallFile.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vyo {

namespace {

[[noreturn]] void Fail(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Unable to read \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

bool OpenSmallFile(QFile &file, qint64 limit)
{
    const QString path = file.fileName();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    // A device or a pipe is never opened: reading one may never end.
    if (!info.isFile())
        Fail(path, QStringLiteral("it is not a regular file"));
    if (info.size() > limit)
        Fail(path, QStringLiteral("it is larger than %1 KiB").arg(limit / 1024));
    if (!file.open(QIODevice::ReadOnly))
        Fail(path, file.errorString());
    return true;
}

std::optional<QByteArray> ReadSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!OpenSmallFile(file, limit))
        return std::nullopt;
    // One byte more than allowed tells a file that grew since it was looked at.
    const QByteArray content = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        Fail(path, file.errorString());
    if (content.size() > limit)
        Fail(path, QStringLiteral("it is larger than %1 KiB").arg(limit / 1024));
    return content;
}

} // namespace vyo
