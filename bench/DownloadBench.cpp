// A download as the launcher makes it, as a command, for
// bench/download_bench.py to time against `curl -o` and for
// bench/resume_bench.py to kill and start again: the real download window
// on the platform Qt is given (the scripts use offscreen) with its speed
// line, the real worker and request profile, and the partial-download
// record beside the file (DownloadFileResumable).
//
//   vyo_download_bench <url> <file>
//
// Prints, on standard error, "call_us=<n>": the microseconds the download
// itself took, without the start of the process.
#include "app/HttpDownloaderWindow.h"
#include "download/HttpDownloader.h"
#include "platform/Error.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: vyo_download_bench <url> <file>\n");
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    vyo::QtDownloadWindow window; // as the program installs it
    vyo::ScopedDownloadWindow installed(window);
    QElapsedTimer clock;
    clock.start();
    try {
        vyo::DownloadFileResumable(QStringLiteral("Downloading..."), url, file);
    } catch (const vyo::Error &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "call_us=%lld\n", clock.nsecsElapsed() / 1000);
    return 0;
}
