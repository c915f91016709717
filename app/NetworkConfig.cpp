#include "NetworkConfig.h"

#include "app/IniFile.h"
#include "download/RedactUrl.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace vyo {

namespace {

const QString Section = QStringLiteral("Network");

// A positive whole number of the environment variable `name`.
std::optional<qint64> PositiveVariable(const char *name)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

NetworkSettings NetworkLimitsFromEnvironment(NetworkSettings base)
{
    if (const auto ms = PositiveVariable("VYO_STALL_TIMEOUT_MS"))
        base.StallLimitMs = *ms;
    else if (const auto seconds = PositiveVariable("VYO_STALL_TIMEOUT"))
        base.StallLimitMs = *seconds * 1000;
    if (const auto ms = PositiveVariable("VYO_REQUEST_DEADLINE_MS"))
        base.RequestDeadlineMs = *ms;
    bool ok = false;
    const double scale = qEnvironmentVariable("VYO_RETRY_TIME_SCALE").toDouble(&ok);
    if (ok && scale > 0 && scale <= 1)
        base.RetryTimeScale = scale;
    return base;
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

    base.Proxy = settings.readString(Section, QStringLiteral("Proxy")).trimmed();
    // An address may carry a user name and password: the log gets neither.
    log::Info(QStringLiteral("Proxy setting: ") + (base.Proxy.isEmpty() ? QStringLiteral("system")
                                                   : base.Proxy.contains(QLatin1String("://")) ? RedactUrl(base.Proxy)
                                                                                               : base.Proxy));

    const QString speed = settings.readString(Section, QStringLiteral("Max Download Speed")).trimmed();
    if (!speed.isEmpty()) {
        bool ok = false;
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

    const QString mirrors = settings.readString(Section, QStringLiteral("Mirrors")).trimmed();
    if (!mirrors.isEmpty()) {
        QStringList kept;
        for (const QString &address : mirrors.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid() && url.scheme() == u"https" && !url.host().isEmpty()) {
                QString base = address;
                while (base.endsWith(u'/'))
                    base.chop(1);
                kept.append(base);
            } else {
                log::Warning(
                    QStringLiteral("[Network] Mirrors: \"%1\" is not an https address; left out").arg(address));
            }
        }
        base.Mirrors = kept;
    }
    return base;
}

} // namespace vyo
