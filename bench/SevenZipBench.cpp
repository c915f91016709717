// Extract7z as a command, for bench/sevenzip_bench.py to time against
// `7z x`. Besides its result it prints, on standard error, "call_us=<n>":
// the microseconds the call itself took, without the start of the process.
//
//   vyo_sevenzip_bench 7z|zip <archive> <folder> [library]
//
// The library defaults to p7zip-full's /usr/lib/p7zip/7z.so, the one the
// `7z` command uses, so both sides run the same decoders.
#include "components/SevenZip.h"
#include "platform/Error.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if ((argc != 4 && argc != 5) || (std::strcmp(argv[1], "7z") != 0 && std::strcmp(argv[1], "zip") != 0)) {
        std::fprintf(stderr, "usage: %s 7z|zip <archive> <folder> [library]\n", argv[0]);
        return 2;
    }
    const vyo::ArchiveFormat format =
        std::strcmp(argv[1], "zip") == 0 ? vyo::ArchiveFormat::Zip : vyo::ArchiveFormat::SevenZip;
    const QString archive = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const QString library = QString::fromLocal8Bit(argc == 5 ? argv[4] : "/usr/lib/p7zip/7z.so");
    try {
        QElapsedTimer clock;
        clock.start();
        vyo::ExtractOptions options;
        options.libraryPath = library;
        vyo::Extract7z(archive, format, folder, options);
        std::fprintf(stderr, "call_us=%lld\n", clock.nsecsElapsed() / 1000);
    } catch (const vyo::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
