#include "DxvkArchive.h"

#include "dxvk/GzipReader.h"
#include "dxvk/TarReader.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/files/FreeSpace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace vyo {
namespace {

constexpr qint64 kCopyBlock = 256 * 1024;

[[noreturn]] void WriteFailed(const QFile &file)
{
    throw Error(QStringLiteral("Unable to write \"%1\": %2")
                    .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

// Copies the current tar entry into `path`, replacing what an earlier entry
// of the same name wrote there. The file is closed before this returns, so
// that the commit can rename it on every system.
void Unpack(TarReader &tar, const QString &path, QByteArray &buffer)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Error(
            QStringLiteral("Unable to create file \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    for (;;) {
        const qint64 n = tar.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (file.write(buffer.constData(), n) != n)
            WriteFailed(file);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        WriteFailed(file);
}

// What the gzip trailer says the data unpacks to (its last member's length,
// modulo 4 GiB): enough to weigh an archive of a few megabytes. 0 when the
// file is too short to have a trailer.
quint64 GzipUnpackedSize(QFile &archive)
{
    const qint64 size = archive.size();
    if (size < 18 || !archive.seek(size - 4))
        return 0;
    char trailer[4];
    const bool read = archive.read(trailer, 4) == 4;
    archive.seek(0);
    return read ? qFromLittleEndian<quint32>(trailer) : 0;
}

} // namespace

bool IsDxvkLibraryEntry(const QByteArray &path)
{
    // Only DXVK's own libraries: the game's other libraries are never
    // replaced, whatever an archive carries.
    static const QByteArray own[] = {"d3d8.dll", "d3d9.dll", "d3d10core.dll", "d3d11.dll", "dxgi.dll"};
    if (!path.contains("x64") || !path.endsWith(".dll"))
        return false;
    const qsizetype cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
    const QByteArray fileName = path.mid(cut + 1);
    return std::find(std::begin(own), std::end(own), fileName) != std::end(own);
}

int InstallDxvkArchive(const QString &archivePath, const QString &rtwDir, const QString &archiveName,
                       const StagingFolder::StepHook &stepHook)
{
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to open file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(archivePath), archive.errorString()));
    const QString name = archiveName.isEmpty() ? LastPathSegment(archivePath) : archiveName;
    RequireFreeSpace(rtwDir, GzipUnpackedSize(archive));

    StagingFolder staging(rtwDir);
    staging.setStepHook(stepHook);
    GzipReader gzip(archive, name);
    TarReader tar(gzip, name);
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);

    // Every library goes to the staging folder, in archive order; a later
    // library of the same name takes the place of an earlier one.
    QStringList libraries;
    TarEntry entry;
    while (tar.next(entry)) {
        // A link would leave a library of another origin, or none, in the set.
        if (entry.type == '1' || entry.type == '2')
            throw Error(QStringLiteral("%1 holds a link (\"%2\"); archives with links are not installed.")
                            .arg(name, QString::fromUtf8(entry.path)));
        if (!IsDxvkLibraryEntry(entry.path))
            continue;
        const QString fileName = LastPathSegment(QFile::decodeName(entry.path));
        Unpack(tar, JoinPath(staging.contentPath(), fileName), buffer);
        if (!libraries.contains(fileName))
            libraries.append(fileName);
    }
    // The walk stops at the end-of-archive block; the rest of the stream is
    // read too, so that the gzip trailer (CRC and length) is checked before
    // any library is replaced.
    gzip.readToEnd();
    archive.close();
    // An archive without a single library would commit nothing, yet its
    // version would be taken as installed.
    if (libraries.isEmpty())
        throw Error(QStringLiteral("%1 lacks DXVK's 64-bit libraries (x64/*.dll). Nothing was changed.").arg(name));

    staging.commit({{}, QStringLiteral("d3d9.dll"), QStringLiteral("DXVK (") + name + u')'});
    return static_cast<int>(libraries.size());
}

} // namespace vyo
