#include "WholeFile.h"

#include <QSaveFile>

namespace vyo {

bool WriteWholeFile(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    // Unbuffered, so a short write shows in write()'s result: a buffered
    // QSaveFile flushes inside commit() and can commit a truncated file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(data) == data.size() && file.commit())
        return true;
    if (error)
        *error = file.error() == QFileDevice::NoError
                     ? QStringLiteral("only part of the file could be written (is the disk full?)")
                     : file.errorString();
    return false; // the destructor drops the temporary file
}

} // namespace vyo
