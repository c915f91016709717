/*
 * Reads the elevation of this process from its token and asks the shell to start a program with
 * the request's verb. Both queries look at the same TokenElevation value, but each answers true
 * when it cannot be read, so after a failure they can both be true at once.
 * RestartAsAdministrator() turns the shell's answer into an outcome or an exception and leaves
 * ending this process to the caller.
 */
#include "Elevation.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/WindowsError.h"
#include "platform/WindowsHandle.h"

#include <windows.h>

#include <shellapi.h>

namespace vyo {

bool CanRestartAsAdministrator()
{
    OwnedHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) {
        log::Warning(QStringLiteral("Cannot read this process's rights (%1); a restart as administrator is offered")
                         .arg(WindowsErrorText(GetLastError())));
        return true;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
        log::Warning(QStringLiteral("Cannot read whether this process is elevated (%1); a restart as administrator "
                                    "is offered")
                         .arg(WindowsErrorText(GetLastError())));
        return true;
    }
    return elevation.TokenIsElevated == 0;
}

bool RunsElevated()
{
    OwnedHandle token;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // The token is queried only once it has been opened; a failure of either call leads to the
    // same answer.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive()) ||
        !GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
        log::Warning(QStringLiteral("Cannot read whether this process is elevated (%1); taken as elevated")
                         .arg(WindowsErrorText(GetLastError())));
        return true;
    }
    return elevation.TokenIsElevated != 0;
}

RestartOutcome RestartAsAdministrator(const ElevatedStart &request)
{
    // The structure below holds only pointers into these strings, so they have to live until
    // ShellExecuteExW returns.
    const std::wstring verb = request.verb.toStdWString();
    const std::wstring file = request.file.toStdWString();
    const std::wstring parameters = request.parameters.toStdWString();
    const std::wstring directory = request.directory.toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // SEE_MASK_NOASYNC makes the shell finish its work before the call returns, which matters when
    // this process ends right after; SEE_MASK_FLAG_NO_UI keeps the shell from showing an error box
    // of its own, as failures are thrown below.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb.c_str();
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = directory.empty() ? nullptr : directory.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info))
        return RestartOutcome::Started;
    // Kept at once, before another call can replace it. ERROR_CANCELLED is the refused consent
    // prompt and counts as an answer, not as an error.
    const DWORD code = GetLastError();
    if (code == ERROR_CANCELLED)
        return RestartOutcome::Declined;
    throw Error(QStringLiteral("The launcher could not be restarted as administrator: %1").arg(WindowsErrorText(code)));
}

} // namespace vyo
