#include "WholeFile.h"

#include "platform/files/FileInUse.h"
#include "platform/files/FileOperations.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <utility>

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

namespace {

// Removes the file at `path` when it goes, unless kept.
class DropUnlessKept
{
public:
    explicit DropUnlessKept(QString path)
        : path_(std::move(path))
    {
    }
    ~DropUnlessKept()
    {
        if (!kept_)
            QFile::remove(path_);
    }
    DropUnlessKept(const DropUnlessKept &) = delete;
    DropUnlessKept &operator=(const DropUnlessKept &) = delete;

    void keep() { kept_ = true; }

private:
    QString path_;
    bool kept_ = false;
};

} // namespace

bool WriteNewFile(const QString &path, const QByteArray &data, QString *error)
{
    QString temporary;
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
        // Renamed below, once the object (which on Windows keeps the file
        // open after close()) has gone.
        file.setAutoRemove(false);
        temporary = file.fileName();
    }
    DropUnlessKept drop(temporary);
    // Never over an existing file: a file that appeared in the meantime is
    // kept, and this one dropped. An antivirus program scanning the fresh
    // file holds it for a moment.
    const RetryResult result = RetryWhileInUse(temporary, [&] { return TryRename(temporary, path); });
    if (result.code == 0) {
        drop.keep();
        return true;
    }
    if (error)
        *error = result.inUse ? FileInUseMessage(path) : SystemErrorText(result.code);
    return false;
}

} // namespace vyo
