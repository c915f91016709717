// The [Network] section of config.ini, read once at start for the network
// layer.

#include "NetworkSetup.h"

#include "app/IniFile.h"
#include "download/NetworkSettings.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"

namespace vyo {

void UseNetworkSettingsOf(const QString &configFile)
{
    NetworkSettings settings = CurrentNetworkSettings();
    try {
        settings.Proxy =
            IniFile::Load(configFile).readString(QStringLiteral("Network"), QStringLiteral("Proxy")).trimmed();
    } catch (const Error &error) {
        log::Warning(QStringLiteral("The [Network] settings could not be read: ") + error.message());
        return;
    }
    // An address may carry a user name and password: the log gets neither.
    log::Info(QStringLiteral("Proxy setting: ") + (settings.Proxy.isEmpty() ? QStringLiteral("system")
                                                   : settings.Proxy.contains(QLatin1String("://"))
                                                       ? RedactUrl(settings.Proxy)
                                                       : settings.Proxy));
    UseNetworkSettings(settings);
}

} // namespace vyo
