/*
 * Makes links for tests, natively where the system can and through the host's "ln" where it
 * cannot. On Windows the public functions try the Win32 call first and fall back to MakeHostLink
 * only under Wine; elsewhere both are a plain QFile::link. Failures go through ASSERT_TRUE, which
 * leaves only the function it stands in, so a caller runs on after one.
 */
#include "FileLinks.h"

#include "HostTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "platform/WindowsHandle.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>
#endif

namespace vyo::test {

namespace {

#ifdef Q_OS_WIN

bool Exists(const QString &path)
{
    return GetFileAttributesW(QDir::toNativeSeparators(path).toStdWString().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Wine: a link on the host's file system, made by the host's own "ln".
void MakeHostLink(const QString &target, const QString &link)
{
    const ToolRun run =
        RunHostTool(QStringLiteral("ln"), {QStringLiteral("-s"), target, link}, QFileInfo(link).absolutePath());
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
}

// The mount-point reparse data of a junction to `target`: the substitute
// name "\??\C:\...", then the print name "C:\...", each ending in a zero.
std::vector<char> JunctionData(const QString &target)
{
    const std::wstring print = QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath()).toStdWString();
    const std::wstring substitute = L"\\??\\" + print;
    const std::size_t substituteBytes = substitute.size() * sizeof(wchar_t);
    const std::size_t printBytes = print.size() * sizeof(wchar_t);
    const std::size_t pathBytes = substituteBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
    // Tag, data length and a reserved word; then the four offsets and lengths.
    constexpr std::size_t header = 8;
    constexpr std::size_t names = 8;
    // Sizes are in bytes. For the target C:\a the print name takes 8 and the substitute name 16;
    // with the two ending zeros pathBytes is 28 and the buffer 8 + 8 + 28 = 44. The zero fill
    // supplies both endings and the reserved word.
    std::vector<char> data(header + names + pathBytes, 0);
    const auto put32 = [&data](std::size_t at, DWORD value) { std::memcpy(data.data() + at, &value, sizeof value); };
    const auto put16 = [&data](std::size_t at, std::size_t value) {
        const WORD word = static_cast<WORD>(value);
        std::memcpy(data.data() + at, &word, sizeof word);
    };
    put32(0, IO_REPARSE_TAG_MOUNT_POINT);
    // The data length leaves out the 8 header bytes: 36 for C:\a. Name offsets count from the
    // first name and lengths exclude the ending zeros, so the print name starts at 16 + 2 = 18.
    put16(4, names + pathBytes);
    put16(8, 0);                                  // substitute name offset
    put16(10, substituteBytes);                   // substitute name length
    put16(12, substituteBytes + sizeof(wchar_t)); // print name offset
    put16(14, printBytes);                        // print name length
    std::memcpy(data.data() + header + names, substitute.data(), substituteBytes);
    std::memcpy(data.data() + header + names + substituteBytes + sizeof(wchar_t), print.data(), printBytes);
    return data;
}

#endif

} // namespace

void MakeSymbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // A relative target is looked up from the link's folder, not the current one. Windows keeps
    // file and folder links apart, so a target folder must exist before the link is made, or a
    // file link results.
    const DWORD flags = (QFileInfo(QFileInfo(link).dir(), target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    const bool made = CreateSymbolicLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                                          QDir::toNativeSeparators(target).toStdWString().c_str(), flags);
    if (made && Exists(link))
        return;
    ASSERT_TRUE(RunningUnderWine()) << "CreateSymbolicLinkW failed: error " << GetLastError()
                                    << " (symbolic links need developer mode or elevation)";
    MakeHostLink(target, link);
#else
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
#endif
}

void MakeJunction(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    ASSERT_TRUE(QDir().mkdir(link)) << link.toStdString();
    DWORD error = 0;
    {
        // A folder can be opened only with backup semantics. The handle lives in its own block
        // because it shares nothing: the rmdir below would fail while it is open.
        const vyo::OwnedHandle folder(CreateFileW(QDir::toNativeSeparators(link).toStdWString().c_str(), GENERIC_WRITE,
                                                  0, nullptr, OPEN_EXISTING,
                                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        ASSERT_TRUE(static_cast<bool>(folder)) << "error " << GetLastError();
        std::vector<char> data = JunctionData(target);
        DWORD returned = 0;
        if (DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, data.data(), DWORD(data.size()), nullptr, 0,
                            &returned, nullptr))
            return;
        error = GetLastError();
    }
    ASSERT_TRUE(RunningUnderWine() && error == ERROR_NOT_SUPPORTED)
        << "FSCTL_SET_REPARSE_POINT failed: error " << error;
    // The empty folder has to go first: "ln -s" given an existing folder as the link's name would
    // put the link inside it.
    ASSERT_TRUE(QDir().rmdir(link));
    MakeHostLink(target, link);
#else
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
#endif
}

} // namespace vyo::test
