/*
 * Checks how StreamsForParentConsole decides which of output and error go to the parent's console,
 * using a callback in place of the real attach.
 */
#include "platform/process/ParentConsole.h"

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(StreamsForParentConsole, RedirectedStreamsAreKeptAndOnlyMissingOnesGoToTheParentsConsole)
{
    const struct
    {
        const char *name;
        bool outputUsable;
        bool errorUsable;
        bool parentHasConsole;
        // Whether the callback may run at all. With both streams usable there is nothing to
        // connect, so the parent's console must not be touched.
        bool attachAsked;
        ConsoleStreams result;
    } cases[] = {
        {"both redirected: kept, no console asked for", true, true, true, false, {}},
        {"no handles, started from a shell: both to its console", false, false, true, true, {true, true}},
        {"no handles, no console (Explorer): nothing", false, false, false, true, {}},
        {"output redirected to a file, error not: only error to the console", true, false, true, true, {false, true}},
        {"error redirected, output not: only output to the console", false, true, true, true, {true, false}},
        {"output redirected, no console for the error: nothing", true, false, false, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Counting the calls also catches a second attach: with both streams missing, one call has
        // to serve for both.
        int asked = 0;
        const ConsoleStreams streams = StreamsForParentConsole(c.outputUsable, c.errorUsable, [&] {
            ++asked;
            return c.parentHasConsole;
        });
        EXPECT_EQ(streams, c.result);
        EXPECT_EQ(asked, c.attachAsked ? 1 : 0);
    }
}

} // namespace
} // namespace vyo
