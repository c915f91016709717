#include "Online.h"

#include "download/CurlSupport.h"
#include "download/Endpoints.h"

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
        return curl_easy_perform(easy.get()) == CURLE_OK;
    } catch (...) {
        return false;
    }
}

} // namespace vyo
