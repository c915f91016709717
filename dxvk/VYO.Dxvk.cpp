/*
 * Brings the DXVK libraries in a game folder up to the first listed release. EnsureDxvk reads the
 * installed version from the folder itself, asks whether it may go online, fetches and parses the
 * listing, compares versions, and only then downloads and unpacks. Every check that fails returns
 * or raises before InstallDxvkArchive, the one step here that replaces libraries.
 */
#include "VYO.Dxvk.h"

#include "download/EarlyOnlineProbe.h"
#include "download/Endpoints.h"
#include "download/RedactUrl.h"
#include "dxvk/DxvkArchive.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "releases/Releases.h"
#include "releases/VerifiedDownload.h"

#include <QFile>

namespace vyo {

TDxvkDownloadList ParseDxvkReleases(const QByteArray &json)
{
    const ReleaseDocument document(json);
    TDxvkDownloadList list;
    list.reserve(std::size_t(document.releaseCount()));
    for (qsizetype i = 0; i < document.releaseCount(); ++i) {
        // Only the first asset counts, whatever it is called.
        ReleaseAsset asset = document.asset(i, 0);
        // The tag needs a 'v' before its digits: "v2.3" gives 2.3.0, while "2.3" gives all zero.
        const TDxvkVersion version = ParseDxvkVersion(document.releaseText(i, "tag_name"));
        list.push_back({version, std::move(asset.Url), std::move(asset.Digest)});
    }
    return list;
}

ListingSource DxvkListingSource()
{
    return {endpoints::DxvkOwner(), endpoints::DxvkRepo()};
}

TDxvkDownloadList GetDxvkDownloads()
{
    TDxvkDownloadList list;
    const ListingSource source = DxvkListingSource();
    // The callback assigns the whole list instead of appending, so releases from two bodies can't
    // mix.
    FetchReleaseListing(source.owner, source.repository,
                        [&list](const QByteArray &body) { list = ParseDxvkReleases(body); });
    return list;
}

TDxvkCheck EnsureDxvk(const QString &rtwDir)
{
    using Outcome = TDxvkCheck::Outcome;
    const TDxvkVersion installed = ParseDxvkVersion(rtwDir);
    // A Major of 0 counts as nothing installed.
    if (installed.Major == 0 && !TakeOnlineAnswer()) {
        Prompt().showError(QStringLiteral(
            "In order to download DXVK, an internet connection is required. Please go online and try again."));
        RequestTerminate();
        return {Outcome::Failed, installed};
    }
    // An installed DXVK is kept as it is while offline.
    if (!TakeOnlineAnswer())
        return {Outcome::KeptOffline, installed};

    const TDxvkDownloadList downloads = GetDxvkDownloads();
    if (downloads.empty())
        throw Error(QStringLiteral("No DXVK release is listed."));
    // A reference into `downloads`, which must stay alive and unchanged until the last return.
    const TDxvkDownload &latest = downloads.front();
    // Strictly later only: with 2.3.1 installed, a listed 2.3.1 or 2.3 changes nothing, and 2.4
    // goes on to the download.
    if (!DxvkUpdateNeeded(installed, latest.Version))
        return {Outcome::UpToDate, installed};

    // Shows the failure in a plain box on failure.
    const std::optional<DownloadedArchive> archive = DownloadArchive(QStringLiteral("DXVK"), latest.Url, latest.Digest);
    if (!archive) {
        // With an older DXVK in place the game folder is unchanged, so termination is requested
        // only when there is none.
        if (installed.Major == 0) {
            Prompt().showError(QStringLiteral("DXVK not installed. Please restart launcher and try again."));
            RequestTerminate();
        }
        return {Outcome::Failed, installed};
    }
    // Raises on failure, so the log line and the Installed result are reached only after the whole
    // set is committed.
    InstallDxvkArchive(archive->path(), rtwDir, archive->name());
    log::Info(QStringLiteral("Installed DXVK %1 from %2").arg(DxvkVersionText(latest.Version), RedactUrl(latest.Url)));
    return {Outcome::Installed, latest.Version};
}

} // namespace vyo
