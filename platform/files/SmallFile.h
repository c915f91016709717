#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace vyo {

// Reads the whole of a small file that the launcher keeps or looks up (its
// settings, Steam's library files). Only a regular file (links followed) of
// at most `limit` bytes is read, so a device, a pipe or a huge file can
// neither hang the launcher nor fill its memory.
//
// Returns nothing when there is no file at `path`. Raises vyo::Error
// "Unable to read "<path>": <reason>" for anything else that is not such a
// file, or when reading fails.
std::optional<QByteArray> ReadSmallFile(const QString &path, qint64 limit);

// Opens `file` (its name set) for reading under the same rule, for a
// reader that streams it: false when there is no file at its path; raises
// the same errors when there is something else than a regular file of at
// most `limit` bytes, or it cannot be opened. The reader stops after
// `limit` bytes.
bool OpenSmallFile(QFile &file, qint64 limit);

// The limit for the launcher's own settings file and for Steam's files.
inline constexpr qint64 SmallFileLimit = 1024 * 1024;

} // namespace vyo
