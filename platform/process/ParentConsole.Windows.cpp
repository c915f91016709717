#include "ParentConsole.h"

#include <windows.h>

namespace vyo {

namespace {

// Whether the standard handle leads somewhere: a pipe, a file or a console.
// A windowed program started without redirection has none.
bool Usable(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    return GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The parent's console, or the one this process has already (Windows
// answers ERROR_ACCESS_DENIED then).
bool AttachParentConsole()
{
    return AttachConsole(ATTACH_PARENT_PROCESS) != 0 || GetLastError() == ERROR_ACCESS_DENIED;
}

} // namespace

void UseParentConsoleForOutput()
{
    const ConsoleStreams streams =
        StreamsForParentConsole(Usable(STD_OUTPUT_HANDLE), Usable(STD_ERROR_HANDLE), AttachParentConsole);
    if (!streams.output && !streams.error)
        return;
    // The console's screen, for the rest of this short run: the handle is
    // the process's standard handle from now on and goes with the process.
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE)
        return; // nowhere to write to; the exit code still tells
    if (streams.output)
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
    if (streams.error)
        SetStdHandle(STD_ERROR_HANDLE, screen);
}

void WriteStandardStream(StandardStream stream, const QString &text)
{
    const HANDLE handle = GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    // Nothing more can be done when a write fails; the exit code still tells
    // the caller what happened.
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text.toStdWString();
        (void)WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    (void)WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
}

} // namespace vyo
