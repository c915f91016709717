#pragma once

// Windows only: the command line of a small test program, as Windows splits
// it (CommandLineToArgvW), the program's own name first.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

namespace vyo::test {

inline std::vector<std::wstring> WideArguments()
{
    int count = 0;
    wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list)
        return {};
    std::vector<std::wstring> arguments(list, list + count);
    LocalFree(list);
    return arguments;
}

} // namespace vyo::test
