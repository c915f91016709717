// A watched child process on Windows (WatchedProcess.cpp: on Linux).
#include "WatchedProcess.h"

#include "platform/Error.h"
#include "platform/WindowsError.h"
#include "platform/process/WindowsCommandLine.h"

#include <QDir>
#include <QProcessEnvironment>

#include <string>

#include <windows.h>

namespace vyo {

namespace {

// Turns the integer kept in handle_ back into the HANDLE the constructor stored.
HANDLE Handle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

WatchedProcess::WatchedProcess(const QString &executable, const QString &workingDir, const QStringList &arguments,
                               const EnvironmentChanges &environment)
{
    // Not const, because CreateProcessW may write into the command line it is given.
    std::wstring commandLine = WindowsCommandLine(executable, arguments).toStdWString();
    const std::wstring application = QDir::toNativeSeparators(executable).toStdWString();
    const std::wstring folder = QDir::toNativeSeparators(workingDir).toStdWString();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : environment)
        variables.insert(name, value);
    // Each entry ends with a NUL and the block with one more: "A=1" and "B=2" give A=1, NUL, B=2,
    // NUL, NUL.
    std::wstring block;
    for (const QString &entry : variables.toStringList()) {
        block += entry.toStdWString();
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        NORMAL_PRIORITY_CLASS | CREATE_UNICODE_ENVIRONMENT, block.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        throw Error(QStringLiteral("Could not start \"%1\": %2").arg(executable, WindowsErrorText(error, executable)));
    }
    // Only the process handle is needed, for waiting and ending; it stays open until the
    // destructor.
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
}

WatchedProcess::~WatchedProcess()
{
    // Runs only after a constructor that succeeded, so there is a handle to close; closing it does
    // not end the program.
    CloseHandle(Handle(handle_));
}

bool WatchedProcess::hasEnded()
{
    // A timeout of 0 makes this a mere look: the process handle is signaled once the program has
    // ended and stays so.
    if (!ended_)
        ended_ = WaitForSingleObject(Handle(handle_), 0) == WAIT_OBJECT_0;
    return ended_;
}

void WatchedProcess::kill()
{
    if (hasEnded())
        return;
    // The program may end by itself after the check above, which makes TerminateProcess fail;
    // asking again keeps that from being reported as an error.
    if (!TerminateProcess(Handle(handle_), 1) && !hasEnded())
        throw Error(QStringLiteral("Could not end a started program: %1").arg(WindowsErrorText(GetLastError())));
    // TerminateProcess only begins the end, so ended_ may be set only after this wait.
    WaitForSingleObject(Handle(handle_), INFINITE);
    ended_ = true;
}

} // namespace vyo
