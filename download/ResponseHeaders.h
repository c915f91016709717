#pragma once

// Pure readers of the response header values that resumed downloads and
// retries depend on. Nothing here touches the network.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <optional>

namespace vyo {

// "Content-Range: bytes <first>-<last>/<total>" of a 206 answer.
struct ContentRange
{
    qint64 first = 0;
    qint64 last = 0;
    qint64 total = -1; // -1 for "*" (the server does not know)

    bool operator==(const ContentRange &) const = default;
};

// The value of a Content-Range header; nothing unless it is exactly
// "bytes first-last/total" (or "/*") in decimal, with first <= last and
// last < total.
std::optional<ContentRange> ParseContentRange(QByteArrayView value);

// Whether a 206 answer with `contentRange` (the header's value, nothing when
// missing) continues a partial file of `partialSize` bytes of a file of
// `expectedTotal` bytes (0: not known): it must start exactly at the partial
// size, run to the end, and name the expected total where one is known.
bool ContinuesPartialFile(const std::optional<QByteArray> &contentRange, qint64 partialSize, qint64 expectedTotal);

// The seconds a "Retry-After" value asks for: delay-seconds, or an HTTP date
// (seconds from `now`, 0 when it has passed). Nothing for anything else.
std::optional<qint64> ParseRetryAfter(QByteArrayView value, const QDateTime &now);

// The validator that makes an "If-Range" request safe: a strong ETag, else
// the Last-Modified date; nothing when the answer has neither (a weak ETag
// does not count).
std::optional<QByteArray> ResumeValidator(const QList<QByteArray> &headerLines);

// Statuses that are likely to pass: 408, 429, 500, 502, 503 and 504.
bool IsTransientStatus(long status);

} // namespace vyo
