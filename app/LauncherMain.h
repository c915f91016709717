// The launcher's run from its command line to its exit: the program's
// entry calls it with its arguments.
#pragma once

namespace vyo {

class UserPrompt;

// Answers the command-line options, or starts the window and runs the
// start-up; returns the program's exit code. The player's boxes are Qt's
// (QtPrompt).
int RunLauncher(int argc, char **argv);

// The same with the boxes shown (or answered) by `prompt`, for test builds
// of the launcher; every box still goes through Prompt(), which logs it.
int RunLauncher(int argc, char **argv, UserPrompt &prompt);

} // namespace vyo
