#pragma once

#include <QByteArray>
#include <QString>

namespace vyo {

// Replaces the file at `path` with `data` as a whole: written under a
// temporary name beside it and renamed over it only when every byte is on
// disk. A failed or short write (a full disk) leaves the old file as it was
// and no temporary file behind. On failure returns false and sets `error` to
// the system's text.
bool WriteWholeFile(const QString &path, const QByteArray &data, QString *error);

} // namespace vyo
