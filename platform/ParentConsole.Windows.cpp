#include "ParentConsole.h"

#include <windows.h>

#include <cstdio>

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

} // namespace

void UseParentConsoleForOutput()
{
    const ConsoleStreams streams = StreamsForParentConsole(Usable(STD_OUTPUT_HANDLE), Usable(STD_ERROR_HANDLE),
                                                           [] { return AttachConsole(ATTACH_PARENT_PROCESS) != 0; });
    // When the console's output device cannot be opened there is nowhere to
    // write to; the exit code still tells the caller what happened.
    if (streams.output && std::freopen("CONOUT$", "w", stdout) == nullptr)
        return;
    if (streams.error)
        (void)std::freopen("CONOUT$", "w", stderr);
}

} // namespace vyo
