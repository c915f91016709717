// The user's Internet settings as WinHTTP reads them: automatic detection
// (WPAD) and an automatic configuration script (PAC) evaluated for the
// address, else the manual proxy with its bypass list.

#include "SystemProxy.h"

#include "download/RedactUrl.h"
#include "platform/Log.h"
#include "platform/WindowsError.h"

#include <windows.h>
#include <winhttp.h>

#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <map>

namespace vyo {

namespace {

// The strings WinHTTP hands out, freed with GlobalFree.
class GlobalText
{
public:
    GlobalText() = default;
    ~GlobalText()
    {
        if (text_)
            GlobalFree(text_);
    }
    GlobalText(const GlobalText &) = delete;
    GlobalText &operator=(const GlobalText &) = delete;

    LPWSTR *out() { return &text_; }
    QString text() const { return text_ ? QString::fromWCharArray(text_) : QString(); }

private:
    LPWSTR text_ = nullptr;
};

class Session
{
public:
    Session()
        : handle_(WinHttpOpen(L"Mozilla/5.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0))
    {
    }
    ~Session()
    {
        if (handle_)
            WinHttpCloseHandle(handle_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    HINTERNET get() const { return handle_; }

private:
    HINTERNET handle_;
};

// WinHTTP's answer from detection or the script of `settings` for `url`.
std::optional<AutomaticProxyAnswer> AskAutomatic(const InternetSettings &settings, const QString &url)
{
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    if (settings.autoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    const std::wstring script = settings.autoConfigUrl.toStdWString();
    if (!settings.autoConfigUrl.isEmpty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    options.fAutoLogonIfChallenged = TRUE;
    // WinHTTP keeps what it detected and the script it read per session.
    static const Session session;
    if (!session.get()) {
        log::Warning(QStringLiteral("WinHTTP did not start: ") + WindowsErrorText(GetLastError()));
        return std::nullopt;
    }
    const std::wstring address = url.toStdWString();
    WINHTTP_PROXY_INFO info = {};
    if (!WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info)) {
        // No detection script on this network is the usual answer where
        // "Automatically detect settings" is on (Windows' default): nothing
        // to warn about.
        const DWORD error = GetLastError();
        if (error != ERROR_WINHTTP_AUTODETECTION_FAILED)
            log::Warning(QStringLiteral("The automatic proxy settings gave no answer for %1: %2")
                             .arg(RedactUrl(url), WindowsErrorText(error)));
        return std::nullopt;
    }
    GlobalText proxy;
    GlobalText bypass;
    *proxy.out() = info.lpszProxy;
    *bypass.out() = info.lpszProxyBypass;
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        return AutomaticProxyAnswer{};
    return AutomaticProxyAnswer{proxy.text(), bypass.text()};
}

// The Internet settings' proxy for `url`, asked anew.
std::optional<QString> Ask(const QString &url)
{
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG read = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&read)) {
        log::Warning(QStringLiteral("The Internet settings could not be read: ") + WindowsErrorText(GetLastError()));
        return std::nullopt;
    }
    GlobalText autoConfigUrl;
    GlobalText manual;
    GlobalText bypass;
    *autoConfigUrl.out() = read.lpszAutoConfigUrl;
    *manual.out() = read.lpszProxy;
    *bypass.out() = read.lpszProxyBypass;
    const InternetSettings settings{read.fAutoDetect != FALSE, autoConfigUrl.text(), manual.text(), bypass.text()};
    return ProxyFromInternetSettings(settings, url,
                                     [&settings](const QString &address) { return AskAutomatic(settings, address); });
}

} // namespace

std::optional<QString> SystemProxyFor(const QString &url)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    // Detection and scripts can take seconds (a network without WPAD
    // answers with time-outs): one answer per scheme, host and port serves
    // the whole run.
    static std::map<QString, std::optional<QString>> answers;
    const QString origin =
        QUrl(url)
            .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
            .toString();
    if (const auto known = answers.find(origin); known != answers.end())
        return known->second;
    std::optional<QString> answer = Ask(url);
    answers.emplace(origin, answer);
    return answer;
}

} // namespace vyo
