// A Windows program that holds a file open as another program would (an
// antivirus scan, the game, a file viewer): read access, sharing reading
// only, so the file can be neither renamed, deleted nor written meanwhile.
//
// Usage: vyo_hold_file <file> <ready-file> <milliseconds | forever>
// Creates <ready-file> once the file is open, then holds it for the given
// time, or until the program is ended. Exit code 0 after a release, 2 when
// the file cannot be opened, 1 for wrong arguments.
#include "platform/WindowsHandle.h"
#include "support/WideArguments.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

int main()
{
    const std::vector<std::wstring> arguments = vyo::test::WideArguments();
    if (arguments.size() != 4)
        return 1;
    const bool forever = arguments[3] == L"forever";
    wchar_t *end = nullptr;
    const unsigned long ms = forever ? 0 : std::wcstoul(arguments[3].c_str(), &end, 10);
    if (!forever && (end == arguments[3].c_str() || *end != L'\0'))
        return 1;
    const vyo::OwnedHandle held(CreateFileW(arguments[1].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held)
        return 2;
    {
        const vyo::OwnedHandle ready(
            CreateFileW(arguments[2].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!ready)
            return 2;
    }
    Sleep(forever ? INFINITE : ms);
    return 0;
}
