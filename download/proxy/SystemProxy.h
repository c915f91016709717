#pragma once

// The proxy the operating system's settings name for an address: on Linux
// the desktop's settings (GNOME, KDE, a PAC script) through libproxy, on
// Windows the user's Internet settings as WinHTTP reads them (a manual proxy
// with its bypass list, an automatic configuration script, automatic
// detection). One file per system: SystemProxy.Linux.cpp,
// SystemProxy.Windows.cpp; the reading of their answers, which does not
// depend on the system, is in SystemProxyAnswers.cpp.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vyo {

// The proxy address for `url` ("http://host:port", "socks5h://host:port"),
// nothing for a direct connection (also when the settings cannot be read;
// the reason goes to the log).
std::optional<QString> SystemProxyFor(const QString &url);

// libproxy's answer for an address, a list of "direct://",
// "http://host:port", "socks://host:port", ... in the order to try: the
// first one libcurl can use. Nothing for "direct://" first or an empty list.
// "socks" and "socks5" become "socks5h" (the proxy resolves host names).
std::optional<QString> ProxyFromLibproxyAnswer(const QStringList &answer);

// WinHTTP's proxy list for an address of `scheme` ("http" or "https"):
// entries separated by ";" or blanks, each "host:port", "scheme=host:port"
// or "scheme://host:port". The entry for the scheme, else one without a
// scheme, else a "socks=" entry; nothing when none fits.
std::optional<QString> ProxyFromWinHttpList(const QString &list, const QString &scheme);

// Windows' Internet settings of the user (as
// WinHttpGetIEProxyConfigForCurrentUser reads them).
struct InternetSettings
{
    bool autoDetect = false; // "Automatically detect settings" (WPAD)
    QString autoConfigUrl;   // "Use setup script" (PAC)
    QString proxy;           // the manual proxy list
    QString bypass;          // the manual bypass list
};

// WinHTTP's answer from detection or a script for one address: a proxy list
// and its bypass list, the list empty for a direct connection.
struct AutomaticProxyAnswer
{
    QString proxy;
    QString bypass;
};

// Asks detection or the script for an address; nothing when that failed
// (no WPAD server, a script that cannot be read or run).
using AutomaticProxyReader = std::function<std::optional<AutomaticProxyAnswer>(const QString &url)>;

// The proxy `settings` name for `url`: with detection or a script on, the
// answer of `automatic`; where that fails or neither is on, the manual
// proxy, unless its bypass list names the host.
std::optional<QString> ProxyFromInternetSettings(const InternetSettings &settings, const QString &url,
                                                 const AutomaticProxyReader &automatic);

// Whether Windows' bypass list (entries separated by ";" or blanks, "*"
// wildcards, "<local>" for host names without a dot) names `host`.
bool WinHttpBypasses(const QString &bypassList, const QString &host);

} // namespace vyo
