// Feeds arbitrary bytes to the reader of the launcher's own release
// listing: it must never crash or throw anything but vyo::Error, and the
// release it picks must be a published one whose tag is a version, with
// assets named after that version.
#include "platform/Error.h"
#include "update/LauncherReleases.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const std::optional<vyo::LauncherRelease> newest = vyo::ParseNewestLauncherRelease(bytes);
        if (!newest)
            return 0;
        const std::optional<vyo::VersionNumbers> version = vyo::ParseVersion(newest->tag);
        if (!version || *version != newest->version || newest->version.isEmpty())
            std::abort();
        if (vyo::CompareVersions(newest->version, *version) != 0)
            std::abort();
        if (!vyo::LauncherZipName(newest->version).startsWith(QStringLiteral("veyra-launcher-")))
            std::abort();
    } catch (const vyo::Error &error) {
        if (!error.message().startsWith(QStringLiteral("Release listing: ")))
            std::abort();
    }
    return 0;
}
