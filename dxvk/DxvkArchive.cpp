#include "DxvkArchive.h"

#include "dxvk/GzipReader.h"
#include "dxvk/TarReader.h"
#include "platform/Error.h"
#include "platform/PathJoin.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include "platform/WindowsError.h"

#include <windows.h>
#endif

namespace vyo {
namespace {

constexpr qint64 kCopyBlock = 256 * 1024;

// A library unpacked into a file of its own beside its target, renamed over
// the target by `moveIntoPlace` once nothing holds it open (Windows renames
// no open file), and removed when this is destroyed before that.
class StagedLibrary
{
public:
    StagedLibrary(QString target, QString staged)
        : target_(std::move(target))
        , staged_(std::move(staged))
    {
    }
    ~StagedLibrary()
    {
        if (!staged_.isEmpty())
            QFile::remove(staged_);
    }
    StagedLibrary(StagedLibrary &&other) noexcept
        : target_(std::move(other.target_))
        , staged_(std::exchange(other.staged_, QString()))
    {
    }
    StagedLibrary &operator=(StagedLibrary &&other) noexcept
    {
        if (this != &other) {
            if (!staged_.isEmpty())
                QFile::remove(staged_);
            target_ = std::move(other.target_);
            staged_ = std::exchange(other.staged_, QString());
        }
        return *this;
    }

    const QString &target() const { return target_; }

    void moveIntoPlace()
    {
        QString reason;
#ifdef Q_OS_WIN
        const std::wstring from = staged_.toStdWString();
        const std::wstring to = target_.toStdWString();
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
            staged_.clear();
        else
            reason = WindowsErrorText(GetLastError());
#else
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(QFile::encodeName(staged_).toStdString()),
                                std::filesystem::path(QFile::encodeName(target_).toStdString()), error);
        if (!error)
            staged_.clear();
        else
            reason = QString::fromLocal8Bit(error.message());
#endif
        if (!staged_.isEmpty())
            throw Error(QStringLiteral("Unable to replace file \"%1\": %2").arg(target_, reason));
    }

private:
    QString target_;
    QString staged_;
};

StagedLibrary Unpack(TarReader &tar, const QString &target, QByteArray &buffer)
{
    // Declared before the temporary file object: on Windows that object
    // keeps its handle until it ends (even after close()), and an open file
    // can be neither removed nor renamed, so the staged library has to
    // outlive it.
    std::optional<StagedLibrary> library;
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open())
        throw Error(QStringLiteral("Unable to create file \"%1\": %2").arg(file.fileTemplate(), file.errorString()));
    // From here on the staged library owns the file.
    file.setAutoRemove(false);
    library.emplace(target, file.fileName());
    // Temporary files start private; a library is read by the game like
    // any other file of the folder.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    for (;;) {
        const qint64 n = tar.read(buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (file.write(buffer.constData(), n) != n)
            throw Error(QStringLiteral("Unable to write file \"%1\": %2").arg(file.fileName(), file.errorString()));
    }
    if (!file.flush())
        throw Error(QStringLiteral("Unable to write file \"%1\": %2").arg(file.fileName(), file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Unable to write file \"%1\": %2").arg(file.fileName(), file.errorString()));
    return std::move(*library);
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
        StagedLibrary library = Unpack(tar, target, buffer);
        auto same = std::find_if(staged.begin(), staged.end(), [&](const auto &s) { return s.target() == target; });
        if (same != staged.end())
            *same = std::move(library);
        else
            staged.push_back(std::move(library));
    }
    // The walk stops at the end-of-archive block; the rest of the stream is
    // read too, so that the gzip trailer (CRC and length) is checked before
    // any library is replaced.
    gzip.readToEnd();
    archive.close();

    // Then each one is renamed over the old library: a failure here leaves
    // the libraries before it replaced and those after it untouched.
    for (StagedLibrary &library : staged)
        library.moveIntoPlace();
    return static_cast<int>(staged.size());
}

} // namespace vyo
