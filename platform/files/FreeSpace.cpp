/*
 * Measures free space on the file system that holds a folder and words the result for the player.
 * Both checks first go up to a folder that exists, since the target may not have been created yet.
 * RequireFreeSpace throws before a write, while WithDiskFullNote explains one that has already
 * failed; each lets an unreadable figure pass without complaint.
 */
#include "FreeSpace.h"

#include "platform/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cmath>

namespace vyo {

namespace {

// The folder itself when it exists, else its nearest existing parent.
QString ExistingFolder(const QString &folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent, so the walk stops there even when it is not a folder.
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

} // namespace

QString FormatByteSize(std::uint64_t bytes, bool roundUp)
{
    constexpr double megabyte = 1024.0 * 1024.0;
    constexpr double gigabyte = megabyte * 1024.0;
    const auto round = [roundUp](double value, double scale) {
        // With scale 10, 1.01 becomes 10.1, giving 1.1 rounded up and 1.0 rounded down.
        return (roundUp ? std::ceil(value * scale) : std::floor(value * scale)) / scale;
    };
    const double value = static_cast<double>(bytes);
    if (value < gigabyte) {
        // 1023.96 MB would round up to "1024.0 MB": say "1.00 GB" instead.
        const double mb = round(value / megabyte, 10.0);
        if (mb < 1024.0)
            return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
    }
    return QStringLiteral("%1 GB").arg(round(value / gigabyte, 100.0), 0, 'f', 2);
}

QString WithDiskFullNote(const QString &folder, const QString &what, const QString &failure)
{
    // Less than this left means a write failed for want of space.
    constexpr qint64 kFullBelow = 1024 * 1024;
    const QStorageInfo storage(ExistingFolder(folder));
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0 ||
        storage.bytesAvailable() >= kFullBelow)
        return failure;
    return QStringLiteral("Not enough free space on %1 to unpack %2 (%3 available). %4")
        .arg(QDir::toNativeSeparators(storage.rootPath()), what,
             FormatByteSize(static_cast<std::uint64_t>(storage.bytesAvailable()), false), failure);
}

void RequireFreeSpace(const QString &folder, std::uint64_t bytes)
{
    const QStorageInfo storage(ExistingFolder(folder));
    // A negative count must be turned away before the cast below, which would make it a huge
    // amount of free space.
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        return;
    const auto available = static_cast<std::uint64_t>(storage.bytesAvailable());
    if (available >= bytes)
        return;
    // Opposite rounding keeps the two figures apart: 100 MB and one byte needed with 100 MB free
    // reads "100.1 MB needed, 100.0 MB available".
    throw Error(QStringLiteral("Not enough free space on %1: %2 needed, %3 available.")
                    .arg(QDir::toNativeSeparators(storage.rootPath()), FormatByteSize(bytes, true),
                         FormatByteSize(available, false)));
}

} // namespace vyo
