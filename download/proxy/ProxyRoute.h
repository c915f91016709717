#pragma once

// Which proxy, if any, a request to an address goes through: the player's
// [Network] Proxy setting, else the environment as libcurl reads it, else
// the system's settings (SystemProxy.h).

#include <QString>

#include <functional>
#include <optional>

namespace vyo {

struct ProxyRoute
{
    // libcurl's proxy address ("http://host:port", "socks5h://host:port");
    // empty for a direct connection.
    QString address;
    // Where it came from, for the log: "the Proxy setting", "the
    // environment", "the system's settings".
    QString source;

    bool direct() const { return address.isEmpty(); }
    // "host:port" of the proxy, without user name or password; empty when
    // direct. The name the log and the boxes use.
    QString name() const;
};

// Reads one environment variable; nothing when it is not set.
using EnvironmentReader = std::function<std::optional<QString>(const char *name)>;
// The system's proxy for an address: nothing for a direct connection.
using SystemProxyReader = std::function<std::optional<QString>(const QString &url)>;

// The proxy of the environment for `url` as libcurl chooses it:
// "http_proxy" (lower case only) for http, "https_proxy" or "HTTPS_PROXY"
// for https, else "all_proxy" or "ALL_PROXY"; none when "no_proxy" (or
// "NO_PROXY") names the host, a domain it is in, or "*".
std::optional<QString> EnvironmentProxyFor(const QString &url, const EnvironmentReader &environment);

// Whether a "no_proxy" list (names separated by commas or blanks) covers
// `host`: "*", the host itself, or a domain it is in (".example.com" or
// "example.com" both cover "a.example.com"), ignoring case.
bool NoProxyCovers(const QString &noProxy, const QString &host);

// The route for `url` under the Proxy setting `setting`: "none" goes
// direct, an address goes through it, empty or "system" asks the
// environment, and the system only when no proxy variable is set (an
// environment that names a proxy decides alone, as libcurl would). A setting that is no proxy address
// raises vyo::Error naming it.
ProxyRoute ChooseProxy(const QString &setting, const QString &url, const EnvironmentReader &environment,
                       const SystemProxyReader &system);

// The route for `url` under CurrentNetworkSettings(), with this process's
// environment and SystemProxyFor().
ProxyRoute ProxyFor(const QString &url);

} // namespace vyo
