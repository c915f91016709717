/*
 * Saves, reads and prunes the small text record that lies beside the data of an interrupted
 * download. The writer and the reader share one line format, so a change to one needs the same
 * change in the other. Pruning walks a folder listing taken once at the start, derives each
 * record's path from its data file, and lets the reader decide whether that record counts before
 * the caller's callback judges its address.
 */
#include "PartialDownload.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vyo {

namespace {

const QLatin1String DataSuffix(".download");
const QLatin1String RecordSuffix(".resume");
constexpr qint64 RecordSizeLimit = 64 * 1024;

bool RemoveLogged(const QString &path, const char *why)
{
    if (QFile::remove(path)) {
        log::Info(QStringLiteral("Removed %1 (%2)").arg(QDir::toNativeSeparators(path), QLatin1String(why)));
        return true;
    }
    log::Warning(QStringLiteral("Could not remove %1").arg(QDir::toNativeSeparators(path)));
    return false;
}

} // namespace

QString PartialRecordPathFor(const QString &dataPath)
{
    return dataPath + RecordSuffix;
}

std::optional<PartialRecord> ReadPartialRecord(const QString &recordPath)
{
    const QFileInfo info(recordPath);
    // isFile() follows links, so a link to a regular file has to be refused separately.
    if (info.isSymLink() || !info.isFile() || info.size() > RecordSizeLimit)
        return std::nullopt;
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The written text ends with a newline, so the split yields an empty last piece, which the
    // loop lets pass. Where a key is repeated, the last one counts.
    const QList<QByteArray> lines = file.read(RecordSizeLimit).split('\n');
    PartialRecord record;
    bool url = false, validator = false, size = false;
    for (const QByteArray &line : lines) {
        if (line.startsWith("Url=")) {
            record.Url = QString::fromUtf8(line.mid(4));
            url = !record.Url.isEmpty();
        } else if (line.startsWith("Validator=")) {
            record.Validator = line.mid(10);
            validator = !record.Validator.isEmpty();
        } else if (line.startsWith("Size=")) {
            bool ok = false;
            record.Size = line.mid(5).toLongLong(&ok);
            size = ok && record.Size >= 0;
        } else if (!line.isEmpty()) {
            return std::nullopt;
        }
    }
    if (!url || !validator || !size)
        return std::nullopt;
    return record;
}

void WritePartialRecord(const QString &recordPath, const PartialRecord &record)
{
    QSaveFile file(recordPath);
    const QByteArray text = "Url=" + record.Url.toUtf8() + "\nValidator=" + record.Validator +
                            "\nSize=" + QByteArray::number(record.Size) + '\n';
    // QSaveFile puts its temporary file in place only at commit(), so a failed open or write
    // leaves the previous record as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw Error(
            QStringLiteral("Unable to write \"%1\": %2").arg(QDir::toNativeSeparators(recordPath), file.errorString()));
}

int PrunePartialDownloads(const QString &folder, const std::function<bool(const QString &url)> &wanted,
                          const QDateTime &now)
{
    int removed = 0;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // Sorted by name, "a.download" comes before "a.download.resume", so the record may already
        // have been removed below. exists() is false for a dangling link, hence the extra link
        // test.
        if (name.endsWith(DataSuffix + RecordSuffix)) {
            const QString data = entry.absoluteFilePath().chopped(RecordSuffix.size());
            // (Its data may have gone in this run already, with it.)
            if (!QFileInfo::exists(data) &&
                (QFileInfo::exists(entry.absoluteFilePath()) || QFileInfo(entry.absoluteFilePath()).isSymLink()))
                removed += RemoveLogged(entry.absoluteFilePath(), "a record without its data");
            continue;
        }
        if (!name.endsWith(DataSuffix))
            continue;
        const QString record = PartialRecordPathFor(entry.absoluteFilePath());
        const std::optional<PartialRecord> kept = ReadPartialRecord(record);
        // The first reason that applies is logged, and wanted() is asked only about data young
        // enough to keep. daysTo() counts dates, not hours: data written on 1 March stays through
        // 31 March (30) and goes on 1 April (31).
        const char *why = nullptr;
        if (!kept)
            why = "no record of the download";
        else if (entry.lastModified().toUTC().daysTo(now) > PartialDataMaxAgeDays)
            why = "older than 30 days";
        else if (!wanted(kept->Url))
            why = "no longer wanted";
        if (!why)
            continue;
        removed += RemoveLogged(entry.absoluteFilePath(), why);
        if (QFileInfo::exists(record) || QFileInfo(record).isSymLink())
            removed += RemoveLogged(record, why);
    }
    return removed;
}

} // namespace vyo
