// The launcher's run from its command line to its exit: the program's
// entry calls it with its arguments.
#pragma once

#include "app/LauncherUpdateStage.h"

namespace vyo {

class UserPrompt;

// Answers the command-line options, or starts the window and runs the
// start-up; returns the program's exit code. The player's boxes are Qt's
// (QtPrompt).
int RunLauncher(int argc, char **argv);

// The same with the boxes shown (or answered) by `prompt` and the launcher's
// update going by `update` (its mode, keys, the version this program takes
// itself for), for test builds of the launcher; every box still goes through
// Prompt(), which logs it.
int RunLauncher(int argc, char **argv, UserPrompt &prompt, const LauncherUpdateSettings &update);

} // namespace vyo
