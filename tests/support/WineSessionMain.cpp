// Holds a Wine session open for a whole test run (scripts/test-windows).
//
// Wine starts its desktop process and its services with the first program
// that needs them; they take over that program's standard output and error
// (Unix pipes) and keep them open until the session ends, when the last
// program has gone. Started by a test, they would keep the test's output
// open after it ended, and ctest, which waits for a test's output to close,
// would wait to the time-out. Started by this program, they write to its
// output (a log) instead, and stay until it is ended.
//
// Usage: vyo_wine_session <ready-file>
// Makes Wine start its desktop (GetDesktopWindow waits until it is up),
// creates <ready-file>, then waits until it is ended. Exit code 1 for wrong
// arguments, 2 when the ready file cannot be created.
#include "support/WideArguments.h"

#include <windows.h>

#include <string>
#include <vector>

int main()
{
    const std::vector<std::wstring> arguments = vyo::test::WideArguments();
    if (arguments.size() != 2)
        return 1;
    if (!GetDesktopWindow())
        return 2;
    const HANDLE ready =
        CreateFileW(arguments[1].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE)
        return 2;
    CloseHandle(ready);
    Sleep(INFINITE);
    return 0;
}
