#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vyo {

// The mirror base addresses in use, in order: the player's [Network]
// Mirrors (NetworkSettings) when set, else endpoints::Mirrors().
QStringList MirrorBases();

// One place a listing or a file can come from.
struct DownloadSource
{
    QString url;  // the address asked for
    QString key;  // the origin (primary) or base address (mirror): what "failed once" remembers
    QString name; // how messages name it: the primary's host, or "mirror <base>"
    bool mirror = false;
};

// Where a mirror keeps the file at `url`, relative to its base: a GitHub
// release asset (https://<host>/<owner>/<repo>/releases/download/<tag>/<name>)
// at "/releases/<owner>/<repo>/<tag>/<name>"; a file of the file server, or
// of a mirror, at the same path. Nothing for any other address.
std::optional<QString> MirrorPathOf(const QString &url);

// The sources of `primaryUrl`: the address itself, then every mirror base
// joined with `mirrorPath` (none without one), in order, except that a
// source that failed in this start (NoteSourceFailed) goes after those that
// did not. A mirror address equal to `primaryUrl` is left out; a
// `primaryUrl` under a mirror's base (a mirror's listing names its own
// files) counts as that mirror.
std::vector<DownloadSource> SourcesFor(const QString &primaryUrl, const std::optional<QString> &mirrorPath);

// Remembers for the rest of the start that `source` failed, so later
// requests try it last.
void NoteSourceFailed(const DownloadSource &source);
// Forgets the failures; for tests that run several starts in one process.
void ResetSourceFailures();

// What each source that failed said, for the one message when all failed.
// A mirror without a copy (404) is not a failure and is left out.
class SourceFailures
{
public:
    void add(const DownloadSource &source, const QString &failure);
    bool empty() const { return failures_.empty(); }
    std::size_t size() const { return failures_.size(); }
    // With one failure its text unchanged (so with no mirror in play every
    // message reads as before); with more, "<what> could not be had from
    // any source: <source>: <failure>; <source>: <failure>".
    QString text(const QString &what) const;

private:
    std::vector<std::pair<QString, QString>> failures_;
};

// Whether `failure` is a mirror's 404: it has no copy of the path.
bool IsNoCopy(const QString &failure);

} // namespace vyo
