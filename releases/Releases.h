#pragma once

#include "releases/EarlyListings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vyo {

// One installable version of a component: a release's name and the address
// of its chosen asset.
struct ReleaseEntry
{
    QString Name; // the release's "name", unchanged (may be empty)
    QString Url;  // the asset's "browser_download_url"
    // The asset's "digest" ("sha256:" and 64 hex digits) when the listing
    // carries it as a string; absent for a missing or null digest. Kept as
    // given: checking its form is the verifier's job.
    std::optional<QString> Digest;
};

// Entries in the order of the response, never sorted; duplicates allowed.
// The first entry is the newest release.
using ReleaseList = std::vector<ReleaseEntry>;

// The REX releases carrying an asset whose last path segment is exactly
// "REX.7z": one entry per such asset. GETs {ApiBase}/repos/{RexOwner}/rex/releases.
ReleaseList GetRexVersions();

// The EDU releases, one entry per release with its first asset, whatever it
// is called. GETs {ApiBase}/repos/Veyra-Online-Team/vyo-edu/releases.
ReleaseList GetEduVersions();

// The repositories GetRexVersions and GetEduVersions read, for an early
// request of their listings (EarlyListings.h).
ListingSource RexListingSource();
ListingSource EduListingSource();

// The lists the last successful check found (offline, the window shows
// these); nothing when no listing is cached or it does not read.
std::optional<ReleaseList> CachedRexVersions();
std::optional<ReleaseList> CachedEduVersions();

// The address for `selectedName`: the Url of the last entry whose Name equals
// it exactly, else (no match, or an empty name) the first entry's Url.
// Raises vyo::Error on an empty list.
QString SelectReleaseUrl(const ReleaseList &list, const QString &selectedName);

// The pure readers behind GetRexVersions and GetEduVersions: `json` is the
// body of a release listing. Raise vyo::Error naming what is wrong and where.
ReleaseList ParseRexReleases(const QByteArray &json);
ReleaseList ParseEduReleases(const QByteArray &json);

// The largest release listing read: 8 MiB.
inline constexpr qint64 ReleaseListingLimit = 8 * 1024 * 1024;

// Reads a release listing's body into the caller's list; raises vyo::Error
// when the body does not read as that listing.
using ListingReader = std::function<void(const QByteArray &body)>;

// One page of the release listing of {owner}/{repository}: a GET of
// {ApiBase}/repos/{owner}/{repository}/releases with the launcher's request
// profile, its body handed to `read`. Raises vyo::Error with the request's
// failure text, "Release listing is too large" for a body beyond
// ReleaseListingLimit, and whatever `read` raises.
//
// When an EarlyListings holds an untaken answer for this repository, that
// answer stands in for the first request (see EarlyListings.h).
//
// Only a listing that reads is cached (ListingCache.h), with its ETag; a
// body that does not read leaves the cached one as it was. With a cached
// ETag the request carries "If-None-Match", and a 304 answer hands the
// cached body to `read`; should that no longer read, the listing is asked
// for once more without the condition. When GitHub refuses the request for
// its rate limit, the cached listing is read instead and the refusal noted
// (RateLimit.h), also when there is no cached listing and the error is
// raised.
void FetchReleaseListing(const QString &owner, const QString &repository, const ListingReader &read);

// Every asset address ("browser_download_url") in the cached listings of
// all repositories (REX, EDU and DXVK). What does not read (a whole
// listing, a release or an asset) adds nothing.
std::vector<QString> CachedAssetUrls();

// An asset as read from a release: its address and, when given, its digest.
struct ReleaseAsset
{
    QString Url;
    std::optional<QString> Digest;
};

// A parsed release listing, read lazily: a member is checked only when it is
// asked for, so each reader fails exactly on the members it uses. Every
// failure raises vyo::Error with a message that says what was wrong and
// where, e.g. "Release listing: release 3 has no \"assets\"" (releases and
// assets are counted from 0, in response order).
//
// "Text" is a JSON string, number (its literal text) or boolean ("true",
// "false"); null, arrays and objects are not text.
class ReleaseDocument
{
public:
    // Raises when `json` is not JSON or its top level is not an array.
    explicit ReleaseDocument(const QByteArray &json);
    ~ReleaseDocument();
    ReleaseDocument(ReleaseDocument &&) noexcept;
    ReleaseDocument &operator=(ReleaseDocument &&) noexcept;

    qsizetype releaseCount() const;

    // Member `member` (e.g. "name", "tag_name") of release `release` as text.
    // Raises when the release is not an object, the member is missing or it
    // is not text.
    QString releaseText(qsizetype release, const char *member) const;

    // Length of the release's "assets" array. Raises when the release is not
    // an object or "assets" is missing or not an array.
    qsizetype assetCount(qsizetype release) const;

    // Asset `asset` of the release: its "browser_download_url" as text and its
    // "digest" when that is a string. Raises when there is no such asset
    // ("release 3 has no assets" for asset 0 of an empty array), the asset
    // is not an object, or the address is missing or not text.
    ReleaseAsset asset(qsizetype release, qsizetype asset) const;

    struct Data;

private:
    std::unique_ptr<Data> data_;
};

} // namespace vyo
