// Program entry of the Veyra Online Launcher.
#include "LauncherMain.h"

int main(int argc, char **argv)
{
    return vyo::RunLauncher(argc, argv);
}
