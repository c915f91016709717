#include "DxvkArchive.h"

#include "dxvk/GzipReader.h"
#include "dxvk/TarReader.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace vyo {
namespace {

constexpr qint64 kCopyBlock = 256 * 1024;

// A library unpacked into a temporary file beside its target. The
// temporary file is removed when this is destroyed before `moveIntoPlace`.
struct StagedLibrary
{
    QString target;
    std::unique_ptr<QTemporaryFile> file;
};

std::unique_ptr<QTemporaryFile> Unpack(TarReader &tar, const QString &target, QByteArray &buffer)
{
    auto file = std::make_unique<QTemporaryFile>(target + QStringLiteral(".XXXXXX"));
    if (!file->open())
        throw Error(QStringLiteral("Unable to create file \"%1\": %2").arg(file->fileTemplate(), file->errorString()));
    // Temporary files start private; a library is read by the game like
    // any other file of the folder.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
    for (;;) {
        const qint64 n = tar.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (file->write(buffer.constData(), n) != n)
            throw Error(QStringLiteral("Unable to write file \"%1\": %2").arg(file->fileName(), file->errorString()));
    }
    if (!file->flush())
        throw Error(QStringLiteral("Unable to write file \"%1\": %2").arg(file->fileName(), file->errorString()));
    file->close();
    return file;
}

void MoveIntoPlace(StagedLibrary &library)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(library.file->fileName().toStdU16String()),
                            std::filesystem::path(library.target.toStdU16String()), error);
    if (error)
        throw Error(QStringLiteral("Unable to replace file \"%1\": %2")
                        .arg(library.target, QString::fromLocal8Bit(error.message())));
    library.file->setAutoRemove(false);
}

} // namespace

bool IsDxvkLibraryEntry(const QByteArray &path)
{
    return path.contains("x64") && path.endsWith(".dll");
}

int InstallDxvkArchive(const QString &archivePath, const QString &rtwDir)
{
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to open file \"%1\": %2").arg(archivePath, archive.errorString()));
    const QString name = LastPathSegment(archivePath);
    GzipReader gzip(archive, name);
    TarReader tar(gzip, name);
    QByteArray buffer(kCopyBlock, Qt::Uninitialized);

    // First every library goes to a temporary file, in archive order; a
    // later library of the same name takes the place of an earlier one.
    std::vector<StagedLibrary> staged;
    TarEntry entry;
    while (tar.next(entry)) {
        if (!IsDxvkLibraryEntry(entry.path))
            continue;
        const QString target = JoinPath(rtwDir, LastPathSegment(QFile::decodeName(entry.path)));
        auto file = Unpack(tar, target, buffer);
        auto same = std::find_if(staged.begin(), staged.end(), [&](const auto &s) { return s.target == target; });
        if (same != staged.end())
            same->file = std::move(file);
        else
            staged.push_back({target, std::move(file)});
    }
    // The walk stops at the end-of-archive block; the rest of the stream is
    // read too, so that the gzip trailer (CRC and length) is checked before
    // any library is replaced.
    gzip.readToEnd();
    archive.close();

    // Then each one is renamed over the old library: a failure here leaves
    // the libraries before it replaced and those after it untouched.
    for (StagedLibrary &library : staged)
        MoveIntoPlace(library);
    return static_cast<int>(staged.size());
}

} // namespace vyo
