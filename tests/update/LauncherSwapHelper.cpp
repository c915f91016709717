// Run as veyra-launcher.exe from a program folder, swaps itself for the
// stand-in launcher staged beside it (veyra-launcher.new.exe) and stops for
// good after a given step, so that a test can kill it there.
//
// Usage: veyra-launcher.exe <stop after step>
// Prints "step <n>" after every step of the swap.

#include "platform/Error.h"
#include "update/LauncherSwap.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <stop after step>\n", argv[0]);
        return 2;
    }
    const int stopAfter = std::atoi(argv[1]);
    vyo::LauncherSwapOptions options;
    options.fromVersion = QStringLiteral("1.0.0");
    options.toVersion = QStringLiteral("1.0.1");
    options.stepHook = [stopAfter](int step) {
        std::printf("step %d\n", step);
        std::fflush(stdout);
        while (step == stopAfter)
            QThread::sleep(60);
        return true;
    };
    try {
        return vyo::SwapLauncher(QCoreApplication::applicationDirPath(), options) ? 0 : 1;
    } catch (const vyo::Error &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
