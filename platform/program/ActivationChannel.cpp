/*
 * Hashes the lock file's path into a short name, so that separate processes arrive at the same
 * channel without exchanging anything.
 */
#include "ActivationChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace vyo {

QString ActivationChannelName(const QString &lockFile)
{
    // Made absolute and cleaned first, so "a/../b" and "b" hash alike.
    const QByteArray path = QDir::cleanPath(QFileInfo(lockFile).absoluteFilePath()).toUtf8();
    return QStringLiteral("veyra-launcher-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace vyo
