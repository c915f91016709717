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

// Creates the file at `path`, which must not exist yet, with `data`: written
// under a temporary name beside it and renamed to `path` only when every byte
// was written, so a failure leaves neither a partial file nor a temporary one.
// Unlike WriteWholeFile it does not wait for the data to reach the disk: for
// files that are written again whenever they are missing and are not worth a
// disk flush at every start. On failure returns false and sets `error`.
bool WriteNewFile(const QString &path, const QByteArray &data, QString *error);

} // namespace vyo
