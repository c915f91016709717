#include "CopyTree.h"

#include "platform/files/EntryKind.h"
#include "platform/files/FileOperations.h"
#include "platform/files/ReadOnlyMark.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <vector>

namespace vyo {

namespace fs = std::filesystem;

namespace {

fs::path ToPath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// Collects every file below `base` and every sub-folder, as paths relative
// to `base`. The whole list is taken before anything is copied, so a target
// inside the source is not walked again.
bool Collect(const fs::path &base, std::vector<fs::path> &folders, std::vector<fs::path> &files)
{
    bool ok = true;
    std::vector<fs::path> pending{fs::path()};
    while (!pending.empty()) {
        const fs::path relative = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(relative.empty() ? base : base / relative, ec);
        if (ec) {
            ok = false;
            continue;
        }
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path name = relative / it->path().filename();
            // Not is_symlink(): mingw's libstdc++ answers no for every link
            // and junction on Windows.
            switch (KindOfEntry(it->path())) {
            case EntryKind::Folder:
                folders.push_back(name);
                pending.push_back(name);
                break;
            case EntryKind::File:
            case EntryKind::LinkToFile:
                files.push_back(name);
                break;
            case EntryKind::LinkToFolder:
            case EntryKind::Other:
                break;
            case EntryKind::Unreadable:
                ok = false; // a broken link or an entry that vanished
                break;
            }
        }
        if (ec)
            ok = false;
    }
    return ok;
}

QString ToQString(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

} // namespace

bool CopyTree(const QString &source, const QString &target, QString *inUse)
{
    const fs::path from = ToPath(source);
    const fs::path to = ToPath(target);
    std::error_code ec;
    if (source.isEmpty() || !fs::is_directory(from, ec))
        return false;

    std::vector<fs::path> folders;
    std::vector<fs::path> files;
    bool ok = Collect(from, folders, files);

    fs::create_directories(to, ec);
    if (ec)
        ok = false;
    for (const fs::path &folder : folders) {
        fs::create_directories(to / folder, ec);
        if (ec)
            ok = false;
    }
    for (const fs::path &file : files) {
        // A read-only file in the way (installs from disc mark the game's
        // files so) is replaced like any other.
        if (!ClearReadOnlyMark(to / file)) {
            ok = false;
            continue;
        }
        const QString copy = ToQString(to / file);
        const auto tryCopy = [&] { return TryCopyFile(ToQString(from / file), copy); };
        // A folder where the file goes is refused for good, not in use.
        const RetryResult result =
            QFileInfo(copy).isDir() ? RetryResult{tryCopy(), false} : RetryWhileInUse(copy, tryCopy);
        if (result.code == 0)
            continue;
        ok = false;
        if (inUse && inUse->isEmpty() && result.inUse)
            *inUse = copy;
    }
    return ok;
}

} // namespace vyo
