// The installer's record on Windows (UninstallRecord.Linux.cpp: on Linux).
#include "UninstallRecord.h"

#include "platform/Error.h"
#include "platform/WindowsError.h"
#include "platform/host/Registry.h"

#include <QDir>

#include <windows.h>

namespace vyo {

namespace {

const QString UninstallKey =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\org.veyra_online.Launcher");

QString Comparable(const QString &folder)
{
    // "C:\Games\Veyra\" and "c:/games/veyra" both end up as "c:/games/veyra", so spelling
    // differences do not hide a match.
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    // Three characters are a drive root such as "C:/", which keeps its slash.
    while (path.endsWith(u'/') && path.size() > 3)
        path.chop(1);
    return path.toLower();
}

} // namespace

bool UpdateUninstallVersion(const QString &programFolder, const QString &version, const QString &key)
{
    const QString subKey = key.isEmpty() ? UninstallKey : key;
    const std::optional<QString> location =
        ReadRegistryText(RegistryRoot::CurrentUser, subKey, QStringLiteral("InstallLocation"));
    // A copy run from another folder stops here, before the key is opened for writing, and leaves
    // the installed one's version alone.
    if (!location || Comparable(*location) != Comparable(programFolder))
        return false;
    HKEY handle = nullptr;
    const std::wstring path = subKey.toStdWString();
    LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &handle);
    if (result == ERROR_SUCCESS) {
        const std::wstring value = version.toStdWString();
        result = RegSetValueExW(handle, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    // Catches a failed open as well as a failed write; the handle is already closed.
    if (result != ERROR_SUCCESS)
        throw Error(QStringLiteral("Unable to record version %1 for the installed launcher: %2")
                        .arg(version, WindowsErrorText(static_cast<unsigned long>(result))));
    return true;
}

} // namespace vyo
