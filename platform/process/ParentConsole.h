#pragma once

#include <QString>

#include <functional>

namespace vyo {

// The launcher is a windowed program on Windows: started from cmd or
// PowerShell it has no standard output of its own, and what it prints for
// --help, --version or --log would go nowhere. The answer goes to the
// console of the shell that started it instead, unless the caller
// redirected the stream (a pipe or a file), which is kept as it is.

// Which standard streams are to be pointed at the parent's console.
struct ConsoleStreams
{
    bool output = false;
    bool error = false;
    bool operator==(const ConsoleStreams &) const = default;
};

// The decision: a stream whose handle already leads somewhere is kept; when
// one leads nowhere, `attachParentConsole` is asked to attach the parent's
// console, and when that succeeds those streams are pointed at it. When it
// fails (no parent console, as when started from Explorer) nothing is done.
ConsoleStreams StreamsForParentConsole(bool outputUsable, bool errorUsable,
                                       const std::function<bool()> &attachParentConsole);

// Carries the decision out for this process: on Windows with
// AttachConsole(ATTACH_PARENT_PROCESS) (a process that has a console already
// keeps it) and the console's output device as the standard handle; on
// Linux, where a program started from a shell always has its streams, it
// does nothing.
void UseParentConsoleForOutput();

enum class StandardStream { Output, Error };

// Writes `text` to the standard output or error. On Windows a console gets
// it as the console's own text (any language), a pipe or file in the
// system's code page. When the stream leads nowhere nothing more can be done;
// the exit code still tells the caller what happened.
void WriteStandardStream(StandardStream stream, const QString &text);

} // namespace vyo
