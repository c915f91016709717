#include "CopyTree.h"

#include "ReadOnlyMark.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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
            const fs::directory_entry &entry = *it;
            const fs::path name = relative / entry.path().filename();
            std::error_code statusError;
            const bool isLink = entry.is_symlink(statusError);
            const fs::file_status status = entry.status(statusError);
            if (statusError) {
                ok = false; // a broken link or an entry that vanished
                continue;
            }
            if (fs::is_directory(status)) {
                if (isLink)
                    continue;
                folders.push_back(name);
                pending.push_back(name);
            } else if (fs::is_regular_file(status)) {
                files.push_back(name);
            }
        }
        if (ec)
            ok = false;
    }
    return ok;
}

// Copies one file over whatever file of that name is there, read-only or
// not.
bool CopyOneFile(const fs::path &from, const fs::path &to)
{
    if (!ClearReadOnlyMark(to))
        return false;
#ifdef Q_OS_WIN
    // mingw's copy_file refuses an existing target even with
    // overwrite_existing ("File exists"); Windows' own copy replaces it.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        return false;
    // CopyFileW carries the modification time over; the copy is new.
    const HANDLE copy = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copy == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const bool touched = SetFileTime(copy, nullptr, nullptr, &now) != 0;
    return CloseHandle(copy) != 0 && touched;
#else
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
#endif
}

} // namespace

bool CopyTree(const QString &source, const QString &target)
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
        if (!CopyOneFile(from / file, to / file))
            ok = false;
    }
    return ok;
}

} // namespace vyo
