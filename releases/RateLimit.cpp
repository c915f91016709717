/*
 * Recognises answers that refuse a listing for a rate limit and merges them into one pending
 * notice. RateLimitReset only reads an answer; NoteRateLimit folds its reset time into the notice,
 * which the whole process shares, and TakeRateLimitNotice hands it out and empties it. A mutex
 * guards the notice.
 */
#include "RateLimit.h"

#include "download/HttpRequest.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace vyo {

namespace {

QMutex noticeMutex;
RateLimitNotice notice;

} // namespace

std::optional<QDateTime> RateLimitReset(long status, const QList<QByteArray> &headerLines)
{
    const std::optional<QByteArray> remaining = HeaderValue(headerLines, "x-ratelimit-remaining");
    if (!remaining || remaining->trimmed() != "0") {
        // The secondary limit: no count, only how long to wait.
        const std::optional<QByteArray> retryAfter = HeaderValue(headerLines, "retry-after");
        if ((status != 403 && status != 429) || !retryAfter)
            return std::nullopt;
        bool ok = false;
        const qint64 seconds = retryAfter->trimmed().toLongLong(&ok);
        // A value that is not a positive whole number, such as an HTTP date, counts as 0 seconds:
        // still a limit, but one that resets now.
        return QDateTime::currentDateTime().addSecs(ok && seconds > 0 ? seconds : 0);
    }
    // The status is not looked at here, so callers must pass only refused requests: a successful
    // answer can also report 0 remaining.
    bool ok = false;
    const qint64 reset = HeaderValue(headerLines, "x-ratelimit-reset").value_or(QByteArray()).trimmed().toLongLong(&ok);
    return ok ? QDateTime::fromSecsSinceEpoch(reset) : QDateTime::currentDateTime();
}

QString RateLimitNotice::text() const
{
    const QString time = resetsAt.toLocalTime().toString(QStringLiteral("HH:mm"));
    if (withoutCache)
        return QStringLiteral("GitHub's limit of requests from this network has been reached. "
                              "Version lists are empty until %1, when new versions can be checked.")
            .arg(time);
    return QStringLiteral("GitHub's limit of requests from this network has been reached. Version lists are shown "
                          "from the last successful check; new versions can be checked after %1.")
        .arg(time);
}

void NoteRateLimit(const QDateTime &resetsAt, bool usedCache)
{
    const QMutexLocker lock(&noticeMutex);
    // Notes of 12:10 and then 12:05 keep 12:10.
    if (notice.count == 0 || resetsAt > notice.resetsAt)
        notice.resetsAt = resetsAt;
    // Once set, this stays set until the notice is taken.
    notice.withoutCache = notice.withoutCache || !usedCache;
    ++notice.count;
}

std::optional<RateLimitNotice> TakeRateLimitNotice()
{
    const QMutexLocker lock(&noticeMutex);
    if (notice.count == 0)
        return std::nullopt;
    return std::exchange(notice, RateLimitNotice());
}

int PendingRateLimitCount()
{
    const QMutexLocker lock(&noticeMutex);
    return notice.count;
}

} // namespace vyo
