#pragma once

// The record kept beside the partial data of an interrupted download, so a
// later download of the same address can continue it with a range request.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace vyo {

struct PartialRecord
{
    QString Url;          // the address asked for (before any redirect)
    QByteArray Validator; // strong ETag or Last-Modified, sent as If-Range
    qint64 Size = 0;      // the whole file's size, 0 when not announced

    bool operator==(const PartialRecord &) const = default;
};

// The record that belongs to the data file `dataPath`: "<dataPath>.resume".
QString PartialRecordPathFor(const QString &dataPath);

// The record at `recordPath`: three lines "Url=", "Validator=" and "Size=".
// Nothing when the file is missing, not a regular file, larger than 64 KiB
// or not in that form.
std::optional<PartialRecord> ReadPartialRecord(const QString &recordPath);

// Replaces the record at `recordPath` as a whole (never half written).
// Raises vyo::Error "Unable to write "<path>": <reason>".
void WritePartialRecord(const QString &recordPath, const PartialRecord &record);

// Partial data older than this is not kept.
inline constexpr int PartialDataMaxAgeDays = 30;

// Removes from `folder` what interrupted downloads left there, looking only
// at names of the launcher's own ("*.download" and "*.download.resume"): a
// data file without a readable record, a record without its data, and data
// last written more than PartialDataMaxAgeDays before `now` or whose
// record's address `wanted` does not want. Returns how many files went;
// files that cannot be removed are logged and left.
int PrunePartialDownloads(const QString &folder, const std::function<bool(const QString &url)> &wanted,
                          const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace vyo
