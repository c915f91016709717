#pragma once

// A request's proxy on its libcurl handle: the proxy address, the
// authentication offered to it, and reading a proxy's refusal (407).
// Internal to download/.

#include "download/proxy/ProxyRoute.h"
#include "platform/UserPrompt.h"

#include <curl/curl.h>

#include <optional>

namespace vyo::curl {

// Sends the request of `easy` through `route`'s proxy, or directly (also
// when the environment names a proxy: the route has settled that). With
// `login`, Basic authentication with it; without, on Windows the user's own
// logon for a proxy that asks for Negotiate or NTLM (libcurl with SSPI).
void ApplyProxy(CURL *easy, const ProxyRoute &route, const std::optional<Login> &login);

// The proxy's refusal after a transfer of `easy` through `route`: 407 (or
// 401) to the tunnel's CONNECT (https), or 407 to the request itself (http).
// `status` is the request's final status.
bool ProxyRefused(CURL *easy, const ProxyRoute &route, long status);

// Whether the proxy's refusal offered Basic authentication.
bool ProxyOffersBasic(CURL *easy);

// The status with which the proxy refused to open the tunnel of `easy`
// (CONNECT); 0 when it opened it or none was asked for.
long TunnelRefusal(CURL *easy);

// "Through the proxy host:port: <text>", the text of a failure on a
// request that went through a proxy.
QString ThroughProxy(const ProxyRoute &route, const QString &text);

} // namespace vyo::curl
