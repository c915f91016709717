// The choice of a request's proxy: the setting, the environment's variables
// by libcurl's rules, then the system's settings.

#include "ProxyRoute.h"

#include "download/NetworkSettings.h"
#include "download/proxy/SystemProxy.h"
#include "platform/Error.h"

#include <QRegularExpression>
#include <QUrl>

namespace vyo {

namespace {

std::optional<QString> FirstSet(const EnvironmentReader &environment, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        std::optional<QString> value = environment(name);
        if (value && !value->trimmed().isEmpty())
            return value->trimmed();
    }
    return std::nullopt;
}

// A proxy address as libcurl takes it: one without a scheme is an http
// proxy.
QString WithScheme(const QString &address)
{
    return address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address;
}

// Expects an address that has been through WithScheme(): in a bare "proxy:3128" QUrl would take
// "proxy" for the scheme. Strict parsing rejects malformed input instead of repairing it, and a
// path other than "/" is refused. ChooseProxy() applies this check to the setting only, not to
// what the environment or the system names.
bool IsProxyAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    static const QStringList schemes = {QStringLiteral("http"),    QStringLiteral("https"),  QStringLiteral("socks4"),
                                        QStringLiteral("socks4a"), QStringLiteral("socks5"), QStringLiteral("socks5h")};
    return url.isValid() && schemes.contains(url.scheme().toLower()) && !url.host().isEmpty() &&
           (url.path().isEmpty() || url.path() == QLatin1String("/"));
}

std::optional<QString> ProcessEnvironment(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qEnvironmentVariable(name);
}

} // namespace

QString ProxyRoute::name() const
{
    if (direct())
        return {};
    const QUrl url(WithScheme(address));
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const int defaultPort = url.scheme().startsWith(QLatin1String("socks"), Qt::CaseInsensitive) ? 1080
                            : secure                                                             ? 443
                                                                                                 : 80;
    QString host = url.host();
    // QUrl returns an IPv6 host without its brackets; they are put back so that the port stays
    // distinguishable, as in "[::1]:3128".
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return host + u':' + QString::number(url.port(defaultPort));
}

bool NoProxyCovers(const QString &noProxy, const QString &host)
{
    const QString name = host.toLower();
    const QStringList entries =
        noProxy.toLower().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        if (entry == QLatin1String("*"))
            return true;
        // Without its dot, ".example.com" also covers "example.com" itself.
        if (entry.startsWith(u'.'))
            entry.remove(0, 1);
        // Callers pass QUrl::host(), which has no brackets, so "[::1]" must lose them to match.
        if (entry.startsWith(u'[') && entry.endsWith(u']'))
            entry = entry.mid(1, entry.size() - 2);
        // The dot put before the entry keeps the match on a label boundary: "example.com" covers
        // "a.example.com" but not "badexample.com".
        if (name == entry || name.endsWith(u'.' + entry))
            return true;
    }
    return false;
}

// The exclusion list is read first and beats every proxy variable. An empty result therefore means
// either an excluded host or no variable for this scheme.
std::optional<QString> EnvironmentProxyFor(const QString &url, const EnvironmentReader &environment)
{
    const QUrl parsed(url);
    const std::optional<QString> noProxy = FirstSet(environment, {"no_proxy", "NO_PROXY"});
    if (noProxy && NoProxyCovers(*noProxy, parsed.host()))
        return std::nullopt;
    // libcurl reads HTTP_PROXY in upper case for no scheme: a web server's
    // CGI environment sets it from the request's "Proxy:" header.
    std::optional<QString> proxy;
    if (parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        proxy = FirstSet(environment, {"https_proxy", "HTTPS_PROXY"});
    else
        proxy = FirstSet(environment, {"http_proxy"});
    if (!proxy)
        proxy = FirstSet(environment, {"all_proxy", "ALL_PROXY"});
    if (!proxy)
        return std::nullopt;
    return WithScheme(*proxy);
}

// The first source that decides ends the search, and a default ProxyRoute, with its empty address,
// stands for a direct connection.
ProxyRoute ChooseProxy(const QString &setting, const QString &url, const EnvironmentReader &environment,
                       const SystemProxyReader &system)
{
    const QString value = setting.trimmed();
    if (value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return {};
    if (!value.isEmpty() && value.compare(QLatin1String("system"), Qt::CaseInsensitive) != 0) {
        const QString address = WithScheme(value);
        if (!IsProxyAddress(address))
            throw Error(QStringLiteral("The proxy \"%1\" in the [Network] settings is not a proxy address such as "
                                       "http://host:port or socks5h://host:port.")
                            .arg(value));
        return {address, QStringLiteral("the Proxy setting")};
    }
    // An environment that names a proxy decides alone, by libcurl's rules
    // (libproxy would also apply http_proxy to https addresses).
    if (FirstSet(environment, {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})) {
        if (std::optional<QString> fromEnvironment = EnvironmentProxyFor(url, environment))
            return {*fromEnvironment, QStringLiteral("the environment")};
        // The environment names a proxy, but not for this address: the host is excluded, or only
        // "https_proxy" is set and the address is http. The system is not asked.
        return {};
    }
    // Reached also when only "no_proxy" or upper-case "HTTP_PROXY" is set, since neither counts
    // above as naming a proxy.
    if (std::optional<QString> fromSystem = system(url))
        return {WithScheme(*fromSystem), QStringLiteral("the system's settings")};
    return {};
}

// Throws vyo::Error on an unusable setting, and can block while SystemProxyFor() waits for its
// lock or for the system's answer.
ProxyRoute ProxyFor(const QString &url)
{
    return ChooseProxy(CurrentNetworkSettings().Proxy, url, ProcessEnvironment, SystemProxyFor);
}

} // namespace vyo
