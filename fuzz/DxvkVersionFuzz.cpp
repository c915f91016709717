// Differential fuzzing of the DXVK version scanner: for any bytes it must
// find what the standard regular-expression engine finds, whole or fed in
// pieces, and raise exactly when a matched number does not fit 32 bits.
#include "dxvk/DxvkVersion.h"
#include "platform/Error.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <regex>
#include <string>

namespace {

struct Outcome
{
    bool raised = false;
    std::optional<vyo::TDxvkVersion> version;
    bool operator==(const Outcome &) const = default;
};

Outcome Expected(const std::string &input)
{
    static const std::regex pattern("v([0-9]+)\\.([0-9]+)\\.?([0-9]+)?");
    std::smatch m;
    if (!std::regex_search(input, m, pattern))
        return {};
    int32_t numbers[3] = {};
    for (int g = 0; g < 3; ++g) {
        const std::string digits = m[g + 1].matched ? m[g + 1].str() : std::string();
        uint64_t value = 0;
        for (char c : digits) {
            value = value * 10 + uint64_t(c - '0');
            if (value > uint64_t(std::numeric_limits<int32_t>::max()))
                return {true, std::nullopt};
        }
        numbers[g] = int32_t(value);
    }
    return {false, vyo::TDxvkVersion{numbers[0], numbers[1], numbers[2]}};
}

template <typename Feed> Outcome Scan(Feed feed)
{
    vyo::DxvkVersionScanner scanner;
    feed(scanner);
    try {
        return {false, scanner.finish()};
    } catch (const vyo::Error &) {
        return {true, std::nullopt};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // std::regex recurses per character; keep inputs short enough for it.
    if (size < 1 || size > 2048)
        return 0;
    const std::size_t piece = data[0] % 7 + 1; // the first byte picks the piece size
    const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);

    const Outcome expected = Expected(input);
    const Outcome whole = Scan([&](auto &s) { s.feed(input.data(), input.size()); });
    const Outcome pieces = Scan([&](auto &s) {
        for (std::size_t at = 0; at < input.size(); at += piece)
            s.feed(input.data() + at, std::min(piece, input.size() - at));
    });
    if (!(whole == expected) || !(pieces == expected))
        std::abort();
    return 0;
}
