#pragma once

// What a hop that libcurl ended with a failure code tells the player, and
// whether trying again is likely to help. Internal to download/.

#include "download/HttpHop.h"

#include <QString>

namespace vyo::curl {

// Whether a hop that libcurl ended with `code` failed in a way that is
// likely to pass: a connection refused, reset or closed early, a connect
// that timed out, a TLS handshake the peer broke off. A malformed chunk is
// the server's fault, and comes again; a refused certificate stays refused.
bool IsTransientFailure(CURLcode code, const Hop &hop, const char *description);

// Raises the player-facing error for a hop to `url` that libcurl ended with
// `code`; `buffer` is libcurl's error buffer.
[[noreturn]] void RaiseTransferError(CURLcode code, const Hop &hop, const QString &url, const char *buffer);

// "Connection closed before the download was complete".
QString ClosedEarlyText();

} // namespace vyo::curl
