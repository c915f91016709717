/*
 * Turns failures into text for the player, kept as UTF-16 and UTF-8.
 */
#include "Error.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace vyo {

// utf8_ reads message_, which must stay declared first, because the parameter is already moved
// from.
Error::Error(QString message)
    : message_(std::move(message))
    , utf8_(message_.toUtf8())
{
}

Error UnreadableFile(const QFile &file)
{
    return Error(
        QStringLiteral("Unable to read \"%1\": %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

} // namespace vyo
