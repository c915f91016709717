// Program entry of the Veyra Online Launcher.
#include "LauncherMain.h"
#include "platform/program/ProgramVersionRecord.h"

// What an update checks this program to be before it runs it.
VYO_PROGRAM_VERSION_RECORD(VYO_PROGRAM_FILE_VERSION)

int main(int argc, char **argv)
{
    return vyo::RunLauncher(argc, argv);
}
