#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vyo {

// GitHub allows a network a number of requests an hour; over it, a listing
// answers 403 or 429 with "x-ratelimit-remaining: 0" and the time the limit
// resets in "x-ratelimit-reset" (seconds since 1970). The listings note
// every such answer here, so that the start-up tells the player once, not
// once per list.

// When a refused request with `status` and `headerLines` is such an answer:
// the time the limit resets (now, when the answer does not say). GitHub's
// secondary limit counts too: a 403 or 429 with only "retry-after" (seconds),
// which resets that long from now.
std::optional<QDateTime> RateLimitReset(long status, const QList<QByteArray> &headerLines);

struct RateLimitNotice
{
    QDateTime resetsAt;        // the latest reset time seen
    bool withoutCache = false; // a listing had no cached copy to fall back on
    int count = 0;             // how many listings were refused since the last take

    // The text for the player, with the reset time in local time.
    QString text() const;
};

// Notes a refused listing.
void NoteRateLimit(const QDateTime &resetsAt, bool usedCache);

// The notice since the last call, if any listing was refused; clears it.
std::optional<RateLimitNotice> TakeRateLimitNotice();

// How many refused listings are noted and not yet taken.
int PendingRateLimitCount();

} // namespace vyo
