#pragma once

// Tells an orderly end of a TLS session (the peer's close_notify alert) from
// a connection that was simply dropped. libcurl's OpenSSL backend reads both
// as the end of a body that is delimited by the close. Internal to download/.

#include <curl/curl.h>

namespace vyo::curl {

// Whether this build can see the peer's close_notify (OpenSSL builds). Where
// it cannot, libcurl's TLS backend itself fails a session that ends without
// one (Schannel).
bool CanWatchTlsClose();

// Makes the TLS session of `easy` set `*closeNotifyReceived` to true when the
// peer's close_notify alert arrives. `closeNotifyReceived` must outlive the
// transfer. Does nothing where CanWatchTlsClose() is false.
void WatchTlsClose(CURL *easy, bool *closeNotifyReceived);

} // namespace vyo::curl
