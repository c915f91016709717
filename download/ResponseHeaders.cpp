/*
 * Turns raw header values into checked numbers or text, and answers "nothing" for whatever does
 * not fit instead of guessing. The range and retry readers trim the value and share one strict
 * digit parser, which keeps signs, inner blanks and overflow out of their arithmetic. The range
 * check builds on the range parser, while the validator is picked from the full list of header
 * lines.
 */
#include "ResponseHeaders.h"

#include "download/HttpRequest.h"

#include <QLocale>
#include <QTimeZone>

#include <limits>

namespace vyo {

namespace {

// A non-negative decimal number of at most 18 digits, nothing else.
std::optional<qint64> Decimal(QByteArrayView text)
{
    // 18 digits stay below the qint64 limit of about 9.2e18, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Text that can be sent back in a header line: no control characters.
bool Sendable(const QByteArray &value)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for control characters.
    for (const char c : value) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return !value.isEmpty();
}

} // namespace

std::optional<ContentRange> ParseContentRange(QByteArrayView value)
{
    value = Trimmed(value);
    constexpr QByteArrayView unit("bytes ");
    if (!value.startsWith(unit))
        return std::nullopt;
    value = value.sliced(unit.size());
    const qsizetype dash = value.indexOf('-');
    const qsizetype slash = value.indexOf('/');
    if (dash <= 0 || slash <= dash + 1)
        return std::nullopt;
    const std::optional<qint64> first = Decimal(value.first(dash));
    const std::optional<qint64> last = Decimal(value.sliced(dash + 1, slash - dash - 1));
    const QByteArrayView totalText = value.sliced(slash + 1);
    if (!first || !last || *first > *last)
        return std::nullopt;
    ContentRange range{*first, *last, -1};
    if (totalText != "*") {
        const std::optional<qint64> total = Decimal(totalText);
        if (!total || *last >= *total)
            return std::nullopt;
        range.total = *total;
    }
    return range;
}

bool ContinuesPartialFile(const std::optional<QByteArray> &contentRange, qint64 partialSize, qint64 expectedTotal)
{
    if (!contentRange)
        return false;
    const std::optional<ContentRange> range = ParseContentRange(*contentRange);
    // With 500 bytes on disk, "500-1233/1234" fits: positions count from 0, so the last one is
    // total - 1. A "*" total is refused, since the end cannot be checked.
    if (!range || range->first != partialSize || range->total < 0 || range->last != range->total - 1)
        return false;
    return expectedTotal <= 0 || range->total == expectedTotal;
}

std::optional<qint64> ParseRetryAfter(QByteArrayView value, const QDateTime &now)
{
    value = Trimmed(value);
    if (const std::optional<qint64> seconds = Decimal(value))
        return seconds;
    // IMF-fixdate, e.g. "Wed, 21 Oct 2015 07:28:00 GMT".
    const QString text = QString::fromLatin1(value.data(), value.size());
    QDateTime when = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    // The text was parsed as local time; this keeps the clock reading and declares it UTC, without
    // converting. At 07:27:30 UTC the date above then gives 30 seconds.
    when.setTimeZone(QTimeZone::utc());
    return std::max<qint64>(0, now.secsTo(when));
}

std::optional<QByteArray> ResumeValidator(const QList<QByteArray> &headerLines)
{
    if (const std::optional<QByteArray> etag = HeaderValue(headerLines, "etag")) {
        // A weak or malformed tag is no reason to give up: the search goes on to Last-Modified.
        const QByteArray value = etag->trimmed();
        // A strong entity tag is a quoted string; "W/" marks a weak one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"') && Sendable(value))
            return value;
    }
    if (const std::optional<QByteArray> modified = HeaderValue(headerLines, "last-modified")) {
        const QByteArray value = modified->trimmed();
        if (Sendable(value))
            return value;
    }
    return std::nullopt;
}

bool IsTransientStatus(long status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

} // namespace vyo
