#include "EntryKind.h"

namespace vyo {

namespace {

// The values of Windows' headers, here so that the rule is one on every
// system.
constexpr std::uint32_t AttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t TagNameSurrogate = 0x20000000u; // IsReparseTagNameSurrogate

} // namespace

bool IsLinkReparsePoint(std::uint32_t attributes, std::uint32_t reparseTag)
{
    if ((attributes & AttributeReparsePoint) == 0)
        return false;
    // Wine marks folder links as reparse points but gives no tag.
    return reparseTag == 0 || (reparseTag & TagNameSurrogate) != 0;
}

} // namespace vyo
