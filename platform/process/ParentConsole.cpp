/*
 * Picks the streams that need the parent's console, and attaches it only when at least one of them
 * is unusable.
 */
#include "ParentConsole.h"

namespace vyo {

ConsoleStreams StreamsForParentConsole(bool outputUsable, bool errorUsable,
                                       const std::function<bool()> &attachParentConsole)
{
    if (outputUsable && errorUsable)
        return {};
    if (!attachParentConsole())
        return {};
    return ConsoleStreams{!outputUsable, !errorUsable};
}

} // namespace vyo
