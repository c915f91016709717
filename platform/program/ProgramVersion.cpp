#include "ProgramVersion.h"

#include "PeVersionResource.h"
#include "platform/Error.h"

#include <QFile>
#include <QStringList>

namespace vyo {

namespace {

// Every version the versions found agree on; nothing when none was found
// or they differ. `found` is empty or holds the first.
bool Agree(std::optional<QString> &found, const QString &version)
{
    if (found && *found != version)
        return false;
    found = version;
    return true;
}

// The version of each record "veyra-launcher-file-version: <digits and
// dots>\n".
std::optional<QString> RecordVersion(const QByteArray &program, bool &conflict)
{
    static const QByteArray prefix = QByteArrayLiteral("veyra-launcher-file-version: ");
    std::optional<QString> found;
    for (qsizetype at = program.indexOf(prefix); at >= 0; at = program.indexOf(prefix, at + 1)) {
        qsizetype end = at + prefix.size();
        while (end < program.size() && end - at - prefix.size() <= 40 &&
               ((program[end] >= '0' && program[end] <= '9') || program[end] == '.'))
            ++end;
        const QByteArray version = program.mid(at + prefix.size(), end - at - prefix.size());
        // The reader's own text of the prefix is not a record: no version.
        if (version.isEmpty() || end >= program.size() || program[end] != '\n')
            continue;
        if (!Agree(found, QString::fromLatin1(version))) {
            conflict = true;
            return std::nullopt;
        }
    }
    return found;
}

} // namespace

std::optional<QString> ProgramVersionOf(const QByteArray &program)
{
    const PeVersionResource resource = ReadPeVersionResource(program);
    if (resource.conflict)
        return std::nullopt;
    if (resource.version)
        return resource.version;
    bool conflict = false;
    std::optional<QString> version = RecordVersion(program, conflict);
    if (conflict)
        return std::nullopt;
    return version;
}

std::optional<QString> ReadProgramVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UnreadableFile(file);
    if (file.size() == 0)
        return std::nullopt;
    // Mapped, not read: a program of tens of MiB is looked through once.
    uchar *mapped = file.map(0, file.size());
    if (!mapped) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw UnreadableFile(file);
        return ProgramVersionOf(bytes);
    }
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size());
    std::optional<QString> version = ProgramVersionOf(view);
    file.unmap(mapped);
    return version;
}

} // namespace vyo
