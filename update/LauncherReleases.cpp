/*
 * Turns a JSON listing of releases into the newest usable launcher release, and supplies the
 * version arithmetic that goes with it. GetNewestLauncherRelease fetches the listing and hands
 * each body to ParseNewestLauncherRelease, which takes the first acceptable entry in listing order
 * without comparing versions. The tag is parsed to numbers, and those numbers, not the tag's
 * spelling, give the version text and the asset names looked up. A body of the wrong shape raises
 * an Error, while an unusable tag only skips its release. No state is kept between calls.
 */
#include "LauncherReleases.h"

#include "download/Endpoints.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vyo {

using Json = nlohmann::json;

namespace {

[[noreturn]] void Fail(const QString &what)
{
    throw Error(QStringLiteral("Release listing: ") + what);
}

// A member that is a string, else nothing.
std::optional<QString> Text(const Json &object, const char *member)
{
    const auto found = object.find(member);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// A member that is true; a missing member or one of another kind is false.
bool IsTrue(const Json &object, const char *member)
{
    const auto found = object.find(member);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// The asset named exactly `name`, when it has an address.
std::optional<ReleaseAsset> AssetNamed(const Json &release, const QString &name)
{
    const auto assets = release.find("assets");
    if (assets == release.end() || !assets->is_array())
        return std::nullopt;
    for (const Json &asset : *assets) {
        // A missing or non-string name gives an empty optional, which is unequal to any string, so
        // such an asset is skipped.
        if (!asset.is_object() || Text(asset, "name") != name)
            continue;
        const std::optional<QString> url = Text(asset, "browser_download_url");
        // The search goes on here, so a later asset of the same name that has an address can still
        // match.
        if (!url)
            continue;
        // The digest may be absent; the asset is returned all the same.
        return ReleaseAsset{*url, Text(asset, "digest")};
    }
    return std::nullopt;
}

} // namespace

std::optional<VersionNumbers> ParseVersion(const QString &text)
{
    QStringView rest(text);
    if (rest.startsWith(u'v') || rest.startsWith(u'V'))
        rest = rest.mid(1);
    if (rest.isEmpty())
        return std::nullopt;
    VersionNumbers numbers;
    for (const QStringView part : rest.split(u'.')) {
        // An empty part comes from a doubled, leading or trailing dot. Nine digits reach at most
        // 999999999, which fits a 32-bit int, so the sum below cannot overflow.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            // Leading zeros vanish here: "1.02" becomes {1, 2}, which VersionText writes as "1.2".
            value = value * 10 + (c.unicode() - u'0');
        }
        numbers.append(value);
    }
    return numbers;
}

int CompareVersions(const VersionNumbers &a, const VersionNumbers &b)
{
    // Running to the longer length lets the padding decide: {1, 2} against {1, 2, 1} compares 0
    // with 1 at the third place and gives -1.
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString VersionText(const VersionNumbers &version)
{
    QStringList parts;
    for (const int number : version)
        parts.append(QString::number(number));
    return parts.join(u'.');
}

QString LauncherZipName(const VersionNumbers &version)
{
    return QStringLiteral("veyra-launcher-%1-win64.zip").arg(VersionText(version));
}

std::optional<LauncherRelease> ParseNewestLauncherRelease(const QByteArray &json)
{
    // The final false turns parse exceptions off; bad input yields a discarded value instead,
    // checked next.
    const Json root = Json::parse(json.begin(), json.end(), nullptr, false);
    if (root.is_discarded())
        Fail(QStringLiteral("not JSON"));
    if (!root.is_array())
        Fail(QStringLiteral("the top level is not an array"));
    for (std::size_t index = 0; index < root.size(); ++index) {
        const Json &release = root[index];
        if (!release.is_object())
            Fail(QStringLiteral("release %1 is not an object").arg(index));
        if (IsTrue(release, "draft") || IsTrue(release, "prerelease"))
            continue;
        // A release that names no version (a "nightly", a mistyped tag)
        // cannot be compared: it is passed over, so that it does not hold
        // back the releases after it.
        const std::optional<QString> tag = Text(release, "tag_name");
        if (!tag) {
            log::Warning(QStringLiteral("Launcher releases: release %1 has no \"tag_name\"; skipped").arg(index));
            continue;
        }
        const std::optional<VersionNumbers> version = ParseVersion(*tag);
        if (!version) {
            log::Warning(QStringLiteral("Launcher releases: the tag \"%1\" of release %2 is not a version; skipped")
                             .arg(tag->left(100))
                             .arg(index));
            continue;
        }
        LauncherRelease newest;
        newest.version = *version;
        newest.tag = *tag;
        newest.pageUrl = Text(release, "html_url").value_or(QString());
        newest.versionText = VersionText(*version);
        newest.zipName = LauncherZipName(*version);
        // Either asset may be missing. The release is still returned and no older one is tried, so
        // callers must check both.
        newest.zip = AssetNamed(release, newest.zipName);
        newest.signature = AssetNamed(release, newest.zipName + QStringLiteral(".minisig"));
        return newest;
    }
    return std::nullopt;
}

ListingSource LauncherListingSource()
{
    return {endpoints::LauncherOwner(), endpoints::LauncherRepo()};
}

std::optional<LauncherRelease> GetNewestLauncherRelease()
{
    std::optional<LauncherRelease> newest;
    const ListingSource source = LauncherListingSource();
    // The body is parsed inside the callback, which fills the local above; if it is not called,
    // the result stays empty.
    FetchReleaseListing(source.owner, source.repository,
                        [&newest](const QByteArray &body) { newest = ParseNewestLauncherRelease(body); });
    return newest;
}

} // namespace vyo
