#include "WholeFile.h"

#include "platform/FileInUse.h"
#include "platform/FileOperations.h"

#include <QSaveFile>
#include <QTemporaryFile>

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

bool WriteNewFile(const QString &path, const QByteArray &data, QString *error)
{
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    // Unbuffered for the same reason as above; close() reports what the
    // system says about the last of the data.
    bool written = file.open() && file.write(data) == data.size();
    if (written) {
        file.close();
        written = file.error() == QFileDevice::NoError;
    }
    if (!written) {
        if (error)
            *error = file.error() != QFileDevice::NoError
                         ? file.errorString()
                         : QStringLiteral("only part of the file could be written (is the disk full?)");
        return false; // the destructor drops the temporary file
    }
    // Never over an existing file: a file that appeared in the meantime is
    // kept, and this one dropped. An antivirus program scanning the fresh
    // file holds it for a moment.
    const QString temporary = file.fileName();
    const RetryResult result = RetryWhileInUse(temporary, [&] { return TryRename(temporary, path); });
    if (result.code == 0) {
        file.setAutoRemove(false);
        return true;
    }
    if (error)
        *error = result.inUse ? FileInUseMessage(path) : SystemErrorText(result.code);
    return false;
}

} // namespace vyo
