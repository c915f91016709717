#include "Online.h"

#include "download/CurlSupport.h"
#include "download/Endpoints.h"
#include "download/HttpRequest.h"
#include "download/proxy/ProxyLogin.h"
#include "download/proxy/ProxyOptions.h"
#include "download/proxy/ProxyRoute.h"
#include "download/RedactUrl.h"
#include "platform/Log.h"

namespace vyo {

namespace {

// How long one wait for the connection may last; bounds how late an
// abandoned probe notices.
constexpr int PollIntervalMs = 100;

bool Probe(const std::atomic_bool *abandoned) noexcept
{
    try {
        curl::EnsureGlobalInit();
        const curl::Easy easy;
        const QString address = endpoints::ProbeUrl();
        const QByteArray url = address.toUtf8();
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
        curl::ApplyConnectionSettings(easy.get());
        // Through the proxy the requests take, the probe reaches the server
        // through the proxy's tunnel.
        const ProxyRoute route = ProxyFor(address);
        if (!route.direct())
            log::Info(QStringLiteral("Connectivity probe of %1 through the proxy %2 (from %3)")
                          .arg(RedactUrl(address), route.name(), route.source));
        curl::ApplyProxy(easy.get(), route, route.direct() ? std::nullopt : KnownProxyLogin(route.name()));
        // Connect (TCP, then TLS for https) and stop: no request is sent.
        curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
        // The whole probe, name resolution included, has an end.
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, long(RequestDeadlineMs()));
        // The multi interface keeps each wait short, so an abandoned probe
        // stops soon instead of at the connect time-out.
        const curl::Multi multi;
        const curl::MultiAttachment attachment(multi, easy);
        int running = 1;
        while (running > 0) {
            if (abandoned && abandoned->load())
                return false;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                return false;
            if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, PollIntervalMs, nullptr) != CURLM_OK)
                return false;
        }
        int left = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // A proxy that asks who is there is up and reaches out: the
            // requests answer it.
            return message->data.result == CURLE_OK || curl::ProxyRefused(easy.get(), route, 0);
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace

bool IsOnline() noexcept
{
    return Probe(nullptr);
}

bool IsOnline(const std::atomic_bool &abandoned) noexcept
{
    return Probe(&abandoned);
}

} // namespace vyo
