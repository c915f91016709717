// The launcher's run from its command line to its exit: the program's
// entry calls it with its arguments.
#pragma once

namespace vyo {

// Answers the command-line options, or starts the window and runs the
// start-up; returns the program's exit code.
int RunLauncher(int argc, char **argv);

} // namespace vyo
