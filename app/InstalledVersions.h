#pragma once

#include <QString>

namespace vyo {

// The components whose installed version the launcher records.
enum class Component { Rex, Edu, Dxvk };

// What the launcher installed, kept in the settings file:
//
//   [Installed]
//   REX=<release name>        REX Date=<yyyy-MM-dd>
//   EDU=<release name>        EDU Date=<yyyy-MM-dd>
//   DXVK=<major.minor.patch>  DXVK Date=<yyyy-MM-dd>
//
// Only installs that completed are recorded; a component installed by
// other means, or before the launcher kept this record, has no entry.
// LoadInstalledVersions and RecordInstalled (app/Settings.h) read and write
// the record.
struct InstalledVersions
{
    QString rex;
    QString edu;
    QString dxvk;

    const QString &of(Component component) const;
};

// The component's name as the player sees it: "REX", "EDU" or "DXVK".
QString ComponentName(Component component);

// `version` as it is recorded: every control character (a line break, a
// tab) made a blank, so that a release name can never add lines of its own
// to the settings file.
QString RecordedVersion(const QString &version);

// RecordInstalled (app/Settings.h) for right after an install that succeeded: when the
// settings file cannot be written, the install still stands, and an error
// box says both ("REX 2.1 was installed, but the settings could not be
// saved: <reason>"). Returns whether the record was written.
bool RecordAfterInstall(const QString &configFile, Component component, const QString &version);

// The short message after the player installed `version` of `component`:
// "EDU 1.1 is now installed." for a release named "1.1"; a name that already
// holds the component's name as a word is said as it is ("VYO EDU 1.1 is now
// installed."); "EDU is now installed." for a release without a name.
QString NowInstalledMessage(Component component, const QString &version);

} // namespace vyo
