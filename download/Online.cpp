#include "Online.h"

#include "download/CurlSupport.h"
#include "download/Endpoints.h"
#include "download/HttpRequest.h"

namespace vyo {

bool IsOnline() noexcept
{
    try {
        curl::EnsureGlobalInit();
        const curl::Easy easy;
        const QByteArray url = endpoints::ProbeUrl().toUtf8();
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
        curl::ApplyConnectionSettings(easy.get());
        // Connect (TCP, then TLS for https) and stop: no request is sent.
        curl_easy_setopt(easy.get(), CURLOPT_CONNECT_ONLY, 1L);
        // The whole probe, name resolution included, has an end.
        curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, long(RequestDeadlineMs()));
        return curl_easy_perform(easy.get()) == CURLE_OK;
    } catch (...) {
        return false;
    }
}

} // namespace vyo
