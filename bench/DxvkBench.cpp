// The launcher's DXVK code as a command, for bench/dxvk_bench.py to time
// against the tools a player would otherwise use. Besides its result it
// prints, on standard error, "call_us=<n>": the microseconds the call itself
// took, without the start of the process (which the launcher pays once).
//
//   vyo_dxvk_bench install <archive.tar.gz> <folder>   unpack the x64 libraries
//   vyo_dxvk_bench version <folder>                    read d3d9.dll's version
//   vyo_dxvk_bench scan <folder> <bytes> <runs>        time the version scan of
//       d3d9.dll against reading the bytes it reads, in this one process: per
//       run, one line "scan_us=<n> read_us=<n>" (the two alternate in order).
//       The scan reads whole blocks of ScanBlock bytes up to the block that
//       ends the version; <bytes> is where the version ends in the file.
#include "dxvk/DxvkArchive.h"
#include "dxvk/DxvkVersion.h"
#include "platform/Error.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The block size ParseDxvkVersion reads a file in.
constexpr qint64 ScanBlock = 256 * 1024;

// Reads the first `bytes` of `path`, rounded up to whole blocks, as the scan
// reads them; returns the count read.
qint64 ReadBlocks(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw vyo::Error(QStringLiteral("Unable to read file \"%1\": %2").arg(path, file.errorString()));
    QByteArray block(ScanBlock, Qt::Uninitialized);
    qint64 total = 0;
    while (total < bytes) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            throw vyo::Error(QStringLiteral("Unable to read file \"%1\": %2").arg(path, file.errorString()));
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// Alternates the scan of `folder`'s d3d9.dll with reading the same bytes.
int TimeScan(const QString &folder, qint64 bytes, int runs)
{
    const QString path = folder + QStringLiteral("/d3d9.dll");
    // Once untimed: both sides find the file's pages in memory.
    vyo::TDxvkVersion version = vyo::ParseDxvkVersion(folder);
    ReadBlocks(path, bytes);
    for (int i = 0; i < runs; ++i) {
        qint64 scanNs = 0;
        qint64 readNs = 0;
        for (int side = 0; side < 2; ++side) {
            QElapsedTimer clock;
            if ((side + i) % 2 == 0) {
                clock.start();
                version = vyo::ParseDxvkVersion(folder);
                scanNs = clock.nsecsElapsed();
            } else {
                clock.start();
                if (ReadBlocks(path, bytes) < bytes)
                    throw vyo::Error(QStringLiteral("%1 is shorter than %2 bytes").arg(path).arg(bytes));
                readNs = clock.nsecsElapsed();
            }
        }
        std::printf("scan_us=%lld read_us=%lld\n", scanNs / 1000, readNs / 1000);
    }
    std::printf("v%d.%d.%d\n", version.Major, version.Minor, version.Patch);
    return 0;
}

} // namespace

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
        if (argc == 5 && std::strcmp(argv[1], "scan") == 0)
            return TimeScan(QString::fromLocal8Bit(argv[2]), std::atoll(argv[3]), std::atoi(argv[4]));
    } catch (const vyo::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: %s install <archive> <folder> | version <folder> | scan <folder> <bytes> <runs>\n",
                 argv[0]);
    return 2;
}
