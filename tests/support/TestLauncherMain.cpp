// A test build of the launcher: the real program (RunLauncher) as one
// published version of it, for the tests that update one test build to
// another as separate processes. Compiled once per version with
//   VYO_TEST_LAUNCHER_VERSION     its file version ("1.0.1.0"): what
//                                 --version prints, the log's first line and
//                                 the version the update stage compares;
//   VYO_TEST_LAUNCHER_PUBLIC_KEY  the publisher's key it trusts: the test
//                                 key of tests/support/launcher-test-key.
// It takes updates by swapping its program file on every system (as the
// Windows launcher does), and answers its first boxes from the environment
// variable VYO_TEST_ANSWERS (AnsweringPrompt). The answers are this
// process's own: a launcher it starts (its update) does not inherit them.
#include "AnsweringPrompt.h"
#include "app/LauncherMain.h"
#include "app/LauncherUpdateStage.h"
#include "platform/ProgramVersionRecord.h"
#include "platform/Version.h"

// The version an update checks it to be.
VYO_PROGRAM_VERSION_RECORD(VYO_TEST_LAUNCHER_VERSION)

int main(int argc, char **argv)
{
    vyo::OverrideFileVersionForTesting(QStringLiteral(VYO_TEST_LAUNCHER_VERSION));
    vyo::OverrideLauncherPublicKeyForTesting(QStringLiteral(VYO_TEST_LAUNCHER_PUBLIC_KEY));
    vyo::SetLauncherUpdateModeForTesting(vyo::LauncherUpdateMode::Swap);
    vyo::test::AnsweringPrompt prompt(qEnvironmentVariable("VYO_TEST_ANSWERS"));
    qunsetenv("VYO_TEST_ANSWERS");
    return vyo::RunLauncher(argc, argv, prompt);
}
