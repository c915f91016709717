#pragma once

// Which TLS options (libcurl's CURLOPT_SSL_OPTIONS bits) a connection gets,
// decided from the TLS library libcurl speaks through.

#include <string_view>

namespace vyo::curl {

// CURLSSLOPT_REVOKE_BEST_EFFORT: a certificate whose revocation cannot be
// checked (the revocation server is out of reach) is accepted; one that is
// known to be revoked is still refused.
inline constexpr long RevokeBestEffort = 1L << 3;

// The options for a libcurl whose version text of its TLS library is
// `tlsVersion` (curl_version_info's ssl_version: "OpenSSL/3.0.11",
// "Schannel", or for a libcurl built with several, the one in use bare and
// the others in parentheses: "(OpenSSL/3.0.11) Schannel").
//
// Schannel checks revocation online and fails the handshake when the
// revocation server cannot be reached (behind company proxies, antivirus
// programs that inspect TLS, some national networks); there revocation is
// checked best-effort. OpenSSL checks no revocation unless asked: nothing.
long TlsOptionsFor(std::string_view tlsVersion);

// The options for the libcurl this program runs with; needs EnsureGlobalInit.
long TlsOptions();

} // namespace vyo::curl
