/*
 * Parses the address, drops its user info and rewrites the query item by item, so "a=1&token=x=y"
 * becomes "a=1&token=REDACTED".
 */
#include "RedactUrl.h"

#include <QStringList>
#include <QUrl>

namespace vyo {

namespace {

bool LooksLikeCredential(const QString &name)
{
    // Matched anywhere in the name, so a harmless "design" is redacted too, because of "sig".
    static const char *const parts[] = {"sig", "token", "key", "credential", "secret", "password", "auth", "jwt"};
    for (const char *part : parts) {
        if (name.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

QString RedactUrl(const QString &url)
{
    QUrl parsed(url);
    if (!parsed.isValid())
        return QStringLiteral("<invalid address>");
    parsed.setUserInfo(QString());
    if (parsed.hasQuery()) {
        QStringList items = parsed.query(QUrl::FullyEncoded).split(u'&');
        for (QString &item : items) {
            const qsizetype equals = item.indexOf(u'=');
            const QString name = equals < 0 ? item : item.left(equals);
            // The name is decoded for the test only, so "%74oken" counts as "token" but is logged
            // as it was written.
            if (equals >= 0 && LooksLikeCredential(QUrl::fromPercentEncoding(name.toUtf8())))
                item = name + QStringLiteral("=REDACTED");
        }
        parsed.setQuery(items.join(u'&'), QUrl::StrictMode);
    }
    return parsed.toString(QUrl::FullyEncoded);
}

} // namespace vyo
