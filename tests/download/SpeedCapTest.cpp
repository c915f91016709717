// The player's cap on the receive rate of archive downloads, measured by
// the bytes a second a download from the local HTTPS server receives.
#include "download/HttpDownloader.h"
#include "download/HttpRequest.h"
#include "support/ScopedNetworkSettings.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using vyo::test::PatternBytes;
using vyo::test::ReadFile;
using vyo::test::TestServer;

// Each cap with a body of about five seconds at that rate.
TEST(SpeedCap, ArchiveDownloadsReceiveAtTheCappedRate)
{
    const vyo::test::TempHome home;
    TestServer server;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The server's own start-up (its first answer) is not the transfer's.
    vyo::DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/1")),
                      folder.filePath(QStringLiteral("warm-up.bin")));
    for (const qint64 kib : {128, 512}) {
        SCOPED_TRACE(kib);
        const vyo::test::ScopedNetworkSettings cap([kib](vyo::NetworkSettings &s) { s.MaxDownloadKiBps = kib; });
        const qint64 size = kib * 1024 * 5;
        const QString target = folder.filePath(QStringLiteral("capped-%1.bin").arg(kib));
        const QString url = server.url(QStringLiteral("/bytes/%1").arg(size));
        QElapsedTimer clock;
        clock.start();
        vyo::DownloadFile(QStringLiteral("Downloading..."), url, target);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        ASSERT_EQ(ReadFile(target), PatternBytes(size));
        const double kibPerSecond = double(size) / 1024.0 / seconds;
        std::printf("[ measured ] cap %lld KiB/s: %lld bytes in %.2f s = %.1f KiB/s (%.1f %% of the cap)\n",
                    static_cast<long long>(kib), static_cast<long long>(size), seconds, kibPerSecond,
                    100.0 * kibPerSecond / double(kib));
        EXPECT_GE(kibPerSecond, 0.9 * double(kib));
        EXPECT_LE(kibPerSecond, 1.1 * double(kib));
    }
}

// Without a cap (0) the same download runs at loopback speed.
TEST(SpeedCap, NoCapMeansNoHold)
{
    const vyo::test::TempHome home;
    TestServer server;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const vyo::test::ScopedNetworkSettings none([](vyo::NetworkSettings &s) { s.MaxDownloadKiBps = 0; });
    const qint64 size = 128 * 1024 * 5;
    const QString url = server.url(QStringLiteral("/bytes/%1").arg(size));
    QElapsedTimer clock;
    clock.start();
    vyo::DownloadFile(QStringLiteral("Downloading..."), url, folder.filePath(QStringLiteral("free.bin")));
    EXPECT_LT(clock.elapsed(), 2500) << "the 5 s of the 128 KiB/s cap were waited without a cap";
}

} // namespace
