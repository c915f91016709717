#include "NetworkConfig.h"

#include "app/IniFile.h"
#include "platform/Log.h"

#include <QRegularExpression>
#include <QUrl>

namespace vyo {

namespace {

const QString Section = QStringLiteral("Network");

} // namespace

NetworkSettings ReadNetworkSettings(const QString &configFile, NetworkSettings base)
{
    const IniFile settings = IniFile::Load(configFile);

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
