#include "ProgramVersion.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <array>

namespace vyo {

namespace {

// The key of a version resource, "VS_VERSION_INFO" and its end, in UTF-16LE.
QByteArray VersionInfoKey()
{
    QByteArray key;
    for (const char c : QByteArrayView("VS_VERSION_INFO")) {
        key.append(c);
        key.append('\0');
    }
    return key + QByteArray(2, '\0');
}

quint32 ReadLittle32(const char *at)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(at);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 | quint32(bytes[3]) << 24;
}

// Every version the versions found agree on; nothing when none was found
// or they differ. `found` is empty or holds the first.
bool Agree(std::optional<QString> &found, const QString &version)
{
    if (found && *found != version)
        return false;
    found = version;
    return true;
}

// The file version of each VS_FIXEDFILEINFO: the key, padding to a
// four-byte boundary, the signature 0xFEEF04BD, the structure's version,
// then the file version's high and low 32 bits.
std::optional<QString> ResourceVersion(const QByteArray &program, bool &conflict)
{
    static const QByteArray key = VersionInfoKey();
    constexpr quint32 Signature = 0xFEEF04BDu;
    std::optional<QString> found;
    for (qsizetype at = program.indexOf(key); at >= 0; at = program.indexOf(key, at + 1)) {
        qsizetype fixed = at + key.size();
        // At most three bytes of padding, zeros.
        const qsizetype limit = fixed + 4;
        while (fixed < limit && fixed + 16 <= program.size() && ReadLittle32(program.constData() + fixed) != Signature)
            ++fixed;
        if (fixed >= limit || fixed + 16 > program.size())
            continue;
        const quint32 high = ReadLittle32(program.constData() + fixed + 8);
        const quint32 low = ReadLittle32(program.constData() + fixed + 12);
        const QString version =
            QStringLiteral("%1.%2.%3.%4").arg(high >> 16).arg(high & 0xFFFF).arg(low >> 16).arg(low & 0xFFFF);
        if (!Agree(found, version)) {
            conflict = true;
            return std::nullopt;
        }
    }
    return found;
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
    bool conflict = false;
    std::optional<QString> version = ResourceVersion(program, conflict);
    if (conflict)
        return std::nullopt;
    if (version)
        return version;
    version = RecordVersion(program, conflict);
    if (conflict)
        return std::nullopt;
    return version;
}

std::optional<QString> ReadProgramVersion(const QString &path)
{
    QFile file(path);
    const auto unreadable = [&file, &path] {
        return Error(
            QStringLiteral("Unable to read \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    if (file.size() == 0)
        return std::nullopt;
    // Mapped, not read: a program of tens of MiB is looked through once.
    uchar *mapped = file.map(0, file.size());
    if (!mapped) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw unreadable();
        return ProgramVersionOf(bytes);
    }
    const QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size());
    std::optional<QString> version = ProgramVersionOf(view);
    file.unmap(mapped);
    return version;
}

} // namespace vyo
