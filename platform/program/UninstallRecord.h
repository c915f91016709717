#pragma once

#include <QString>

namespace vyo {

// The installer's record of the launcher for the system's list of installed
// programs (Windows: the key org.veyra_online.Launcher under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall,
// written by the NSIS installer).

// When the installer's record names `programFolder` as its
// "InstallLocation", sets its "DisplayVersion" to `version` and returns true;
// false when there is no such record (a portable launcher, or Linux, which
// keeps no such record). Raises vyo::Error when the record is there but
// cannot be written. `key` (below HKEY_CURRENT_USER) is a test seam; empty
// text is the installer's key.
bool UpdateUninstallVersion(const QString &programFolder, const QString &version, const QString &key = {});

} // namespace vyo
