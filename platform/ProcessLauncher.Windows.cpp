// Starting the game on Windows (ProcessLauncher.cpp: on Linux).
#include "ProcessLauncher.h"

#include "Error.h"
#include "WindowsCommandLine.h"
#include "WindowsError.h"

#include <string>

#include <windows.h>

namespace vyo {

void StartProcess(const QString &executable, const QString &workingDir, const QStringList &arguments)
{
    if (executable.isEmpty())
        throw Error(QStringLiteral("Could not start a program: no program file was named."));
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::wstring commandLine = WindowsCommandLine(executable, arguments).toStdWString();
    const std::wstring application = executable.toStdWString();
    const std::wstring folder = workingDir.toStdWString();

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    if (!started) {
        const DWORD error = GetLastError();
        throw Error(QStringLiteral("Could not start \"%1\": %2").arg(executable, WindowsErrorText(error, executable)));
    }
    // The game runs on its own; the launcher keeps no handle to it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace vyo
