/*
 * Turns one download address into an ordered list of places to try and remembers which of them
 * failed. MirrorPathOf() finds the path a mirror would use, SourcesFor() joins it to the mirror
 * bases, and a source given to NoteSourceFailed() moves behind the others in later lists. The
 * failed keys are shared by the whole process under a mutex, while a SourceFailures object gathers
 * messages for its own holder.
 */
#include "Mirrors.h"

#include "download/Endpoints.h"
#include "download/NetworkSettings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace vyo {

namespace {

// Guards Failed(); hold it for every read or change of the set.
QMutex &FailedMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<QString> &Failed()
{
    static QSet<QString> failed;
    return failed;
}

// "https://host:port" of an address.
QString OriginOf(const QString &url)
{
    const QUrl parsed(url);
    return parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::StripTrailingSlash);
}

// The path below `base` when `url` lies under it.
std::optional<QString> PathUnder(const QString &url, const QString &base)
{
    // The added slash keeps a base ending in "/files" from matching "/files2/a.zip".
    if (base.isEmpty() || !url.startsWith(base + u'/'))
        return std::nullopt;
    // Keeps the leading slash, so the result can be appended to another base as it is.
    return url.mid(base.size());
}

} // namespace

QStringList MirrorBases()
{
    const QStringList configured = CurrentNetworkSettings().Mirrors;
    return configured.isEmpty() ? endpoints::Mirrors() : configured;
}

std::optional<QString> MirrorPathOf(const QString &url)
{
    for (const QString &base : MirrorBases()) {
        if (std::optional<QString> path = PathUnder(url, base))
            return path;
    }
    if (std::optional<QString> path = PathUnder(url, endpoints::FileServer()))
        return path;
    static const QRegularExpression asset(QStringLiteral("^/([^/]+)/([^/]+)/releases/download/([^/]+)/([^/?#]+)$"));
    const QRegularExpressionMatch match = asset.match(QUrl(url).path(QUrl::FullyEncoded));
    if (!match.hasMatch())
        return std::nullopt;
    // "/own/app/releases/download/v1/a%20b.zip" gives "/releases/own/app/v1/a%20b.zip". All four
    // texts go in during one pass, so the %20 kept by FullyEncoded is not taken for a place
    // marker.
    return QStringLiteral("/releases/%1/%2/%3/%4")
        .arg(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
}

std::vector<DownloadSource> SourcesFor(const QString &primaryUrl, const std::optional<QString> &mirrorPath)
{
    std::vector<DownloadSource> sources;
    const QStringList bases = MirrorBases();
    // An address a mirror's listing gave lies on that mirror.
    const auto onMirror = std::find_if(bases.begin(), bases.end(), [&primaryUrl](const QString &base) {
        return PathUnder(primaryUrl, base).has_value();
    });
    if (onMirror != bases.end()) {
        sources.push_back({primaryUrl, *onMirror, QStringLiteral("mirror ") + *onMirror, true});
    } else {
        const QUrl parsed(primaryUrl);
        // port() is -1 when the address names no port; the name is then the host alone.
        const QString host = parsed.port() >= 0 ? parsed.host() + u':' + QString::number(parsed.port()) : parsed.host();
        sources.push_back({primaryUrl, OriginOf(primaryUrl), host, false});
    }
    if (mirrorPath) {
        for (const QString &base : bases) {
            const QString url = base + *mirrorPath;
            if (url != primaryUrl)
                sources.push_back({url, base, QStringLiteral("mirror ") + base, true});
        }
    }
    const QMutexLocker lock(&FailedMutex());
    // Failed sources are moved back, not dropped, and both groups keep their order: with primary P
    // and mirrors A and B, a failed P gives A, B, P. The predicate reads Failed(), so the lock
    // must be held until this ends.
    std::stable_partition(sources.begin(), sources.end(),
                          [](const DownloadSource &source) { return !Failed().contains(source.key); });
    return sources;
}

void NoteSourceFailed(const DownloadSource &source)
{
    const QMutexLocker lock(&FailedMutex());
    Failed().insert(source.key);
}

void ResetSourceFailures()
{
    const QMutexLocker lock(&FailedMutex());
    Failed().clear();
}

void SourceFailures::add(const DownloadSource &source, const QString &failure)
{
    failures_.emplace_back(source.name, failure);
}

QString SourceFailures::text(const QString &what) const
{
    if (failures_.size() == 1)
        return failures_.front().second;
    QStringList parts;
    for (const auto &[name, failure] : failures_)
        parts.append(name + QStringLiteral(": ") + failure);
    return QStringLiteral("%1 could not be had from any source: %2").arg(what, parts.join(QStringLiteral("; ")));
}

bool IsNoCopy(const QString &failure)
{
    // Compares the whole text, so this literal must change together with the wording of
    // HttpClient's status failure.
    return failure == QStringLiteral("Unexpected response status code: 404");
}

} // namespace vyo
