#include "TlsOptions.h"

#include <curl/curl.h>

namespace vyo::curl {

static_assert(RevokeBestEffort == CURLSSLOPT_REVOKE_BEST_EFFORT);

namespace {

// The TLS library in use: the one word of `tlsVersion` not in parentheses.
std::string_view ActiveTlsLibrary(std::string_view tlsVersion)
{
    while (!tlsVersion.empty()) {
        const std::size_t end = tlsVersion.find(' ');
        const std::string_view word = tlsVersion.substr(0, end);
        if (!word.empty() && word.front() != '(')
            return word;
        if (end == std::string_view::npos)
            break;
        tlsVersion.remove_prefix(end + 1);
    }
    return {};
}

} // namespace

long TlsOptionsFor(std::string_view tlsVersion)
{
    const std::string_view library = ActiveTlsLibrary(tlsVersion);
    // "Schannel", or "Schannel/<version>" should a build ever name one.
    if (library == "Schannel" || library.starts_with("Schannel/"))
        return RevokeBestEffort;
    return 0;
}

long TlsOptions()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version ? TlsOptionsFor(info->ssl_version) : 0;
}

} // namespace vyo::curl
