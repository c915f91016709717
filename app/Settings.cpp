/*
 * Turns sections of the settings file into typed values for the rest of the launcher, and writes
 * changed values back. Nothing is cached between calls: each reader loads the file afresh, and
 * each writer goes through Change. Readers and writers build their key names from the same
 * constants and helpers, so what one stores the other finds. ReadNetworkSettings catches a failed
 * load and returns the settings it was given; the other functions let the Error reach their
 * caller.
 */
#include "Settings.h"

#include "app/EngineTable.h"
#include "app/IniFile.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace vyo {

namespace {

const QString MainSection = QStringLiteral("Main");
const QString GameDirKey = QStringLiteral("RTW Directory");
const QString EngineKey = QStringLiteral("Engine");
const QString ModeKey = QStringLiteral("Mode");
const QString OptionsSection = QStringLiteral("Options");
const QString LinuxSection = QStringLiteral("Linux");
const QString RunnerKey = QStringLiteral("Runner");
const QString InstalledSection = QStringLiteral("Installed");
const QString LauncherSection = QStringLiteral("Launcher");
const QString NetworkSection = QStringLiteral("Network");

// Reads the file, lets `change` set its keys, and writes it whole.
void Change(const QString &configFile, const std::function<void(IniFile &)> &change)
{
    // A load that raises Error ends the change here, before save, so an unreadable file is not
    // replaced by one holding only the new keys. Nothing locks the file between load and save.
    IniFile ini = IniFile::Load(configFile);
    change(ini);
    ini.save(configFile);
}

// The index is both the place in OptionKeys and the bit number in PlayerChoices::options, so
// reordering the table changes which flag a key means. The index is not checked; callers must stay
// below OptionKeys.size().
QString OptionKey(int bit)
{
    return QString::fromUtf16(OptionKeys[std::size_t(bit)]);
}

QString DateKey(Component component)
{
    return ComponentName(component) + QStringLiteral(" Date");
}

QString LauncherKey(LauncherRecord record)
{
    switch (record) {
    case LauncherRecord::Declined:
        return QStringLiteral("Declined Version");
    case LauncherRecord::Notified:
        return QStringLiteral("Notified Version");
    // Leaves the switch for the return below, which also gives the function a value on every path.
    // A new record needs its own case, or it would share this key.
    case LauncherRecord::Highest:
        break;
    }
    return QStringLiteral("Highest Version");
}

// The [Network] "Mirrors" value: its https addresses without trailing
// slashes; anything else is logged and left out.
QStringList MirrorAddresses(const QString &value)
{
    QStringList kept;
    for (const QString &address : value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // QUrl lower-cases the scheme, so one typed in capitals passes too. The entry is kept as
        // typed apart from its trailing slashes; order and duplicates stay.
        const QUrl url(address, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty()) {
            QString base = address;
            while (base.endsWith(u'/'))
                base.chop(1);
            kept.append(base);
        } else {
            log::Warning(QStringLiteral("[Network] Mirrors: \"%1\" is not an https address; left out").arg(address));
        }
    }
    return kept;
}

} // namespace

void LoadPlayerChoices(const QString &configFile, PlayerChoices &choices)
{
    const IniFile ini = IniFile::Load(configFile);
    choices.gameDir = ini.readString(MainSection, GameDirKey);
    // A missing key reads as the text of Engine::Rex, so only a present but unknown text leaves
    // the earlier engine in place. The mode below works the same way with VeyraOnline.
    if (const std::optional<Engine> engine =
            EngineNamed(ini.readString(MainSection, EngineKey, EngineText(Engine::Rex))))
        choices.engine = *engine;
    if (const std::optional<Mode> mode = ModeNamed(ini.readString(MainSection, ModeKey, ModeText(Mode::VeyraOnline))))
        choices.mode = *mode;
    choices.runner = ini.readString(LinuxSection, RunnerKey);
    // Each bit is set or cleared by itself: for i = 2 the mask is 4. Bits beyond the table keep
    // their value.
    for (int i = 0; i < int(OptionKeys.size()); ++i) {
        if (ini.readBool(OptionsSection, OptionKey(i)))
            choices.options |= 1u << i;
        else
            choices.options &= ~(1u << i);
    }
}

void SavePlayerChoices(const QString &configFile, const PlayerChoices &choices)
{
    Change(configFile, [&choices](IniFile &ini) {
        ini.writeString(MainSection, GameDirKey, choices.gameDir);
        ini.writeString(MainSection, EngineKey, EngineText(choices.engine));
        ini.writeString(MainSection, ModeKey, ModeText(choices.mode));
        // Options that are off are written too, so that an earlier "1" does not survive.
        for (int i = 0; i < int(OptionKeys.size()); ++i)
            ini.writeBool(OptionsSection, OptionKey(i), (choices.options & (1u << i)) != 0);
    });
}

InstalledVersions LoadInstalledVersions(const QString &configFile)
{
    const IniFile ini = IniFile::Load(configFile);
    const auto read = [&ini](Component component) {
        return ini.readString(InstalledSection, ComponentName(component));
    };
    // The values are given by position, so this order must match InstalledVersions.
    return {read(Component::Rex), read(Component::Edu), read(Component::Dxvk)};
}

void RecordInstalled(const QString &configFile, Component component, const QString &version, const QDate &date)
{
    // Version and date go into one change, so the file cannot end up with a new version beside the
    // old date.
    Change(configFile, [&](IniFile &ini) {
        ini.writeString(InstalledSection, ComponentName(component), RecordedVersion(version));
        ini.writeString(InstalledSection, DateKey(component), date.toString(Qt::ISODate));
    });
}

QString LauncherRecordName(LauncherRecord record)
{
    return QStringLiteral("[%1] %2").arg(LauncherSection, LauncherKey(record));
}

QString ReadLauncherRecord(const QString &configFile, LauncherRecord record)
{
    return IniFile::Load(configFile).readString(LauncherSection, LauncherKey(record));
}

void WriteLauncherRecord(const QString &configFile, LauncherRecord record, const QString &version)
{
    Change(configFile, [&](IniFile &ini) { ini.writeString(LauncherSection, LauncherKey(record), version); });
}

NetworkSettings ReadNetworkSettings(const QString &configFile, NetworkSettings base)
{
    IniFile settings;
    try {
        settings = IniFile::Load(configFile);
    } catch (const Error &error) {
        // The settings stage reports the file itself.
        log::Warning(QStringLiteral("The [Network] settings could not be read: ") + error.message());
        return base;
    }

    base.Proxy = settings.readString(NetworkSection, QStringLiteral("Proxy")).trimmed();
    // An address may carry a user name and password: the log gets neither.
    log::Info(QStringLiteral("Proxy setting: ") + (base.Proxy.isEmpty() ? QStringLiteral("system")
                                                   : base.Proxy.contains(QLatin1String("://")) ? RedactUrl(base.Proxy)
                                                                                               : base.Proxy));

    const QString speed = settings.readString(NetworkSection, QStringLiteral("Max Download Speed")).trimmed();
    if (!speed.isEmpty()) {
        bool ok = false;
        // Only a whole number converts: "500" gives 500, "1.5" fails. Zero is accepted and
        // replaces the limit in `base`.
        const qint64 kib = speed.toLongLong(&ok);
        if (ok && kib >= 0) {
            base.MaxDownloadKiBps = kib;
            if (kib > 0)
                log::Info(QStringLiteral("Archive downloads are limited to %1 KiB/s").arg(kib));
        } else {
            log::Warning(
                QStringLiteral("[Network] Max Download Speed \"%1\" is not a number of KiB/s: no limit").arg(speed));
        }
    }

    const QString mirrors = settings.readString(NetworkSection, QStringLiteral("Mirrors")).trimmed();
    // A value that is present replaces the mirrors in `base` instead of adding to them.
    if (!mirrors.isEmpty())
        base.Mirrors = MirrorAddresses(mirrors);
    return base;
}

} // namespace vyo
