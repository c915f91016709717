// Starting the game on Windows (ProcessLauncher.cpp: on Linux).
#include "ProcessLauncher.h"

#include "platform/Error.h"
#include "platform/WindowsError.h"
#include "platform/process/WindowsCommandLine.h"

#include <QProcessEnvironment>

#include <string>

#include <windows.h>

namespace vyo {

namespace {

// The environment block CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT:
// "name=value" strings, each ended by a NUL, the whole ended by another.
std::wstring EnvironmentBlock(const EnvironmentChanges &changes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : changes)
        environment.insert(name, value);
    std::wstring block;
    for (const QString &entry : environment.toStringList()) {
        block += entry.toStdWString();
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

} // namespace

void StartProcess(const QString &executable, const QString &workingDir, const QStringList &arguments,
                  const EnvironmentChanges &environment)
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
    // Without changes the program inherits the launcher's environment as it is.
    std::wstring block;
    DWORD flags = NORMAL_PRIORITY_CLASS;
    if (!environment.empty()) {
        block = EnvironmentBlock(environment);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                                        block.empty() ? nullptr : block.data(),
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
