// Reading what the systems' proxy interfaces answer: libproxy's list, and
// WinHTTP's proxy list and bypass list. Built everywhere, so that the
// Windows rules are tested on Linux too.

#include "SystemProxy.h"

#include <QRegularExpression>
#include <QUrl>

namespace vyo {

namespace {

// A run of separators counts as one and empty pieces are dropped, so "a:80; b:80" gives two
// entries and a blank list gives none.
QStringList Entries(const QString &list)
{
    return list.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
}

} // namespace

std::optional<QString> ProxyFromLibproxyAnswer(const QStringList &answer)
{
    for (const QString &entry : answer) {
        const QString lower = entry.trimmed().toLower();
        // The order is one of preference, so a direct entry ends the search even when a proxy
        // follows it.
        if (lower.startsWith(QLatin1String("direct://")))
            return std::nullopt;
        const qsizetype end = lower.indexOf(QLatin1String("://"));
        // Skips an entry without "://" as well as one with nothing before it.
        if (end <= 0)
            continue;
        const QString scheme = lower.left(end);
        // Cut from the entry as given, not from its lower-case copy, because a user name or
        // password in it depends on case.
        const QString rest = entry.trimmed().mid(end + 3);
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return scheme + QStringLiteral("://") + rest;
        if (scheme == QLatin1String("socks") || scheme == QLatin1String("socks5"))
            return QStringLiteral("socks5h://") + rest;
        if (scheme == QLatin1String("socks4") || scheme == QLatin1String("socks4a"))
            return QStringLiteral("socks4a://") + rest;
        // Anything else ("pac+http://", "wpad://" left unresolved) is
        // nothing libcurl can use; the next entry may be.
    }
    return std::nullopt;
}

std::optional<QString> ProxyFromWinHttpList(const QString &list, const QString &scheme)
{
    std::optional<QString> plain;
    std::optional<QString> socks;
    for (const QString &entry : Entries(list)) {
        const qsizetype equals = entry.indexOf(u'=');
        if (equals < 0) {
            if (!plain)
                plain = entry.contains(QLatin1String("://")) ? entry : QStringLiteral("http://") + entry;
            continue;
        }
        const QString name = entry.left(equals).toLower();
        const QString address = entry.mid(equals + 1);
        // An entry such as "http=" names no proxy; skipping it leaves the plain or socks entry to
        // serve.
        if (address.isEmpty())
            continue;
        // The name before "=" is the scheme of the request, not of the proxy, so even an "https="
        // address without a scheme becomes an http proxy.
        if (name == scheme.toLower())
            return address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address;
        if (name == QLatin1String("socks") && !socks)
            socks = QStringLiteral("socks4a://") + address;
    }
    if (plain)
        return plain;
    return socks;
}

bool WinHttpBypasses(const QString &bypassList, const QString &host)
{
    for (const QString &entry : Entries(bypassList)) {
        if (entry.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            // The colon test keeps IPv6 addresses such as "::1", which have no dot either, from
            // counting as local names.
            if (!host.contains(u'.') && !host.contains(u':'))
                return true;
            continue;
        }
        // A pattern may carry a scheme or a port ("http://*.corp",
        // "10.*:8080"); the host part decides here.
        QString pattern = entry;
        const qsizetype scheme = pattern.indexOf(QLatin1String("://"));
        if (scheme >= 0)
            pattern = pattern.mid(scheme + 3);
        const qsizetype port = pattern.lastIndexOf(u':');
        // Only a single colon outside brackets is taken for a port: "10.*:8080" becomes "10.*",
        // while "::1" stays whole.
        if (port > 0 && !pattern.contains(u']') && pattern.count(u':') == 1)
            pattern.truncate(port);
        // The pattern must match the whole host: "*.corp" covers "a.corp", but neither "corp" nor
        // "a.corp.net".
        const QRegularExpression expression(
            QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(
                pattern, QRegularExpression::UnanchoredWildcardConversion)),
            QRegularExpression::CaseInsensitiveOption);
        if (expression.match(host).hasMatch())
            return true;
    }
    return false;
}

namespace {

// What a proxy list and its bypass list say for `url`.
std::optional<QString> FromList(const QString &list, const QString &bypass, const QUrl &url)
{
    // An empty list and a bypassed host both mean a direct connection.
    if (list.trimmed().isEmpty() || WinHttpBypasses(bypass, url.host()))
        return std::nullopt;
    return ProxyFromWinHttpList(list, url.scheme().toLower());
}

} // namespace

std::optional<QString> ProxyFromInternetSettings(const InternetSettings &settings, const QString &url,
                                                 const AutomaticProxyReader &automatic)
{
    const QUrl parsed(url);
    if (settings.autoDetect || !settings.autoConfigUrl.isEmpty()) {
        // An answer is final even when its list is empty: that is a direct connection, not a
        // reason to try the manual proxy. Only a failed query, which returns nothing, goes on to
        // the manual settings.
        if (const std::optional<AutomaticProxyAnswer> answer = automatic(url))
            return FromList(answer->proxy, answer->bypass, parsed);
    }
    return FromList(settings.proxy, settings.bypass, parsed);
}

} // namespace vyo
