// Feeds arbitrary bytes to the release listing reader: it must never crash
// or throw anything but vyo::Error, must accept exactly the documents a JSON
// parser accepts, and what it returns must follow the listing rules.
#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "releases/Releases.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

namespace {

template <typename F> bool Raises(F &&f)
{
    try {
        f();
        return false;
    } catch (const vyo::Error &) {
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    std::optional<vyo::ReleaseDocument> document;
    const bool rejected = Raises([&] { document.emplace(bytes); });
    const bool json = nlohmann::json::accept(bytes.cbegin(), bytes.cend());
    if (!rejected != (json && nlohmann::json::parse(bytes.cbegin(), bytes.cend()).is_array()))
        std::abort();

    vyo::ReleaseList rex;
    if (!Raises([&] { rex = vyo::ParseRexReleases(bytes); })) {
        for (const vyo::ReleaseEntry &entry : rex) {
            if (vyo::LastPathSegment(entry.Url) != u"REX.7z")
                std::abort();
        }
    }
    vyo::ReleaseList edu;
    if (!Raises([&] { edu = vyo::ParseEduReleases(bytes); })) {
        if (!document || qsizetype(edu.size()) != document->releaseCount())
            std::abort();
        // The last entry of a name wins; no name (or none that matches) gives the first.
        if (!edu.empty()) {
            const vyo::ReleaseEntry &last = edu.back();
            if (!last.Name.isEmpty() && vyo::SelectReleaseUrl(edu, last.Name) != last.Url)
                std::abort();
            if (vyo::SelectReleaseUrl(edu, QString()) != edu.front().Url)
                std::abort();
        }
    }
    return 0;
}
