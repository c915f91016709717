// The proxy options of a libcurl handle and the reading of a proxy's 407.

#include "ProxyOptions.h"

#include "platform/Error.h"

namespace vyo::curl {

namespace {

void Set(CURL *easy, CURLoption option, const QByteArray &value)
{
    // libcurl copies string options.
    const CURLcode result = curl_easy_setopt(easy, option, value.constData());
    if (result != CURLE_OK)
        throw Error(
            QStringLiteral("The proxy could not be set up: %1").arg(QString::fromUtf8(curl_easy_strerror(result))));
}

} // namespace

void ApplyProxy(CURL *easy, const ProxyRoute &route, const std::optional<Login> &login)
{
    // An empty address makes libcurl go direct and ignore the environment.
    Set(easy, CURLOPT_PROXY, route.address.toUtf8());
    if (route.direct())
        return;
    if (login) {
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        Set(easy, CURLOPT_PROXYUSERNAME, login->user.toUtf8());
        Set(easy, CURLOPT_PROXYPASSWORD, login->password.toUtf8());
        return;
    }
#ifdef Q_OS_WIN
    // An empty user name and password: SSPI answers with the logon of the
    // user running the launcher.
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
    Set(easy, CURLOPT_PROXYUSERPWD, QByteArrayLiteral(":"));
#endif
}

bool ProxyRefused(CURL *easy, const ProxyRoute &route, long status)
{
    if (route.direct())
        return false;
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // Only the proxy answers a CONNECT; some (tinyproxy) refuse a wrong
    // password with 401 instead of 407.
    if (connectCode == 407 || connectCode == 401)
        return true;
    // Without a tunnel (http through an http proxy) the proxy's own answer
    // is the response.
    return status == 407 && route.address.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

bool ProxyOffersBasic(CURL *easy)
{
    long offered = 0;
    curl_easy_getinfo(easy, CURLINFO_PROXYAUTH_AVAIL, &offered);
    // A CONNECT refused with 401 offers its schemes as a server would.
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 401) {
        long asServer = 0;
        curl_easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &asServer);
        offered |= asServer;
    }
    return (offered & CURLAUTH_BASIC) != 0;
}

long TunnelRefusal(CURL *easy)
{
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    return connectCode >= 300 ? connectCode : 0;
}

QString ThroughProxy(const ProxyRoute &route, const QString &text)
{
    return QStringLiteral("Through the proxy %1: %2").arg(route.name(), text);
}

} // namespace vyo::curl
