// The launcher's DXVK code as a command, for bench/dxvk_bench.py to time
// against the tools a player would otherwise use. Besides its result it
// prints, on standard error, "call_us=<n>": the microseconds the call itself
// took, without the start of the process (which the launcher pays once).
//
//   vyo_dxvk_bench install <archive.tar.gz> <folder>   unpack the x64 libraries
//   vyo_dxvk_bench version <folder>                    read d3d9.dll's version
#include "dxvk/DxvkArchive.h"
#include "dxvk/DxvkVersion.h"
#include "platform/Error.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    const auto report = [&clock] { std::fprintf(stderr, "call_us=%lld\n", clock.nsecsElapsed() / 1000); };
    try {
        if (argc == 4 && std::strcmp(argv[1], "install") == 0) {
            const QString archive = QString::fromLocal8Bit(argv[2]);
            const QString folder = QString::fromLocal8Bit(argv[3]);
            clock.start();
            const int n = vyo::InstallDxvkArchive(archive, folder);
            report();
            std::printf("%d libraries\n", n);
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "version") == 0) {
            const QString folder = QString::fromLocal8Bit(argv[2]);
            clock.start();
            const vyo::TDxvkVersion v = vyo::ParseDxvkVersion(folder);
            report();
            std::printf("v%d.%d.%d\n", v.Major, v.Minor, v.Patch);
            return 0;
        }
    } catch (const vyo::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s install <archive> <folder> | version <folder>\n", argv[0]);
    return 2;
}
