// The connectivity probe against the local HTTPS server.
#include "download/Online.h"
#include "download/EarlyOnlineProbe.h"
#include "support/TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using vyo::test::ScopedEnvironment;
using vyo::test::TestServer;

namespace {

// Waits up to 3 s until `server` has seen `count` TLS handshakes.
bool SawHandshakes(const TestServer &server, int count)
{
    QElapsedTimer timer;
    timer.start();
    while (server.handshakeCount() < count && timer.elapsed() < 3000)
        QThread::msleep(10);
    return server.handshakeCount() >= count;
}

TEST(IsOnline, TrueWhenTheProbeSiteAcceptsATlsConnection)
{
    TestServer server; // points VYO_PROBE_URL at itself
    EXPECT_TRUE(vyo::IsOnline());
    EXPECT_TRUE(server.requests().isEmpty()) << "the probe only connects";
}

TEST(IsOnline, EveryCallProbesAnew)
{
    TestServer server;
    EXPECT_TRUE(vyo::IsOnline());
    EXPECT_TRUE(vyo::IsOnline());
    // The server logs a handshake just after the client has seen it end.
    SawHandshakes(server, 2);
    QThread::msleep(100);
    EXPECT_EQ(server.handshakeCount(), 2);
}

TEST(IsOnline, TrustsACaFileInAFolderWithNonAsciiLetters)
{
    // Letters outside every Windows ANSI code page: the name must reach
    // libcurl as UTF-8, not in the local code page.
    TestServer server;
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QString::fromUtf8("Zertifikate Röm Ω ж"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ca = folder + QStringLiteral("/test ca.pem");
    ASSERT_TRUE(QFile::copy(TestServer::caPath(), ca));
    ScopedEnvironment environment;
    environment.set("VYO_CA_BUNDLE", ca);
    EXPECT_TRUE(vyo::IsOnline());
    // And a CA file that is not there trusts nothing.
    environment.set("VYO_CA_BUNDLE", folder + QStringLiteral("/missing.pem"));
    EXPECT_FALSE(vyo::IsOnline());
}

TEST(IsOnline, FalseForAClosedPort)
{
    ScopedEnvironment environment;
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(vyo::test::ClosedPort()));
    EXPECT_FALSE(vyo::IsOnline());
}

TEST(IsOnline, FalseForAPortThatNeverAnswersWithinTheConnectTimeOut)
{
    vyo::test::SilentPort silent;
    ScopedEnvironment environment;
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(silent.port()));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(vyo::IsOnline());
    EXPECT_LT(timer.elapsed(), 6000);
}

TEST(IsOnline, FalseWhenTheCertificateCannotBeVerified)
{
    TestServer server(TestServer::Options{.certificate = TestServer::Certificate::UnknownCa});
    EXPECT_FALSE(vyo::IsOnline());
}

TEST(IsOnline, FalseForAnUnknownHost)
{
    ScopedEnvironment environment;
    environment.set("VYO_PROBE_URL", QStringLiteral("https://no-such-host.invalid"));
    EXPECT_FALSE(vyo::IsOnline());
}

TEST(EarlyOnlineProbe, ProbesBeforeItIsAskedAndItsAnswerIsTakenOnce)
{
    TestServer server;
    ScopedEnvironment environment;
    vyo::EarlyOnlineProbe probe;
    // The probe connects on its own thread, before anybody asks.
    ASSERT_TRUE(SawHandshakes(server, 1));
    // The site goes away: the early answer still says online, as it was
    // when the probe ran; the next question probes anew and finds it gone.
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(vyo::test::ClosedPort()));
    EXPECT_TRUE(vyo::TakeOnlineAnswer());
    EXPECT_FALSE(vyo::TakeOnlineAnswer());
    EXPECT_EQ(server.handshakeCount(), 1);
}

TEST(EarlyOnlineProbe, WithoutOneEveryAnswerIsAProbeOfItsOwn)
{
    TestServer server;
    {
        const vyo::EarlyOnlineProbe probe;
        ASSERT_TRUE(SawHandshakes(server, 1));
    }
    // The probe is gone, its answer untaken: it is not used any more.
    {
        ScopedEnvironment environment;
        environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(vyo::test::ClosedPort()));
        EXPECT_FALSE(vyo::TakeOnlineAnswer());
    }
    EXPECT_TRUE(vyo::TakeOnlineAnswer());
    EXPECT_TRUE(SawHandshakes(server, 2));
}

TEST(IsOnline, AnAbandonedProbeAnswersOfflineAndStopsBeforeItsTimeOut)
{
    {
        // Given up before it began: no connection at all.
        TestServer server;
        const std::atomic_bool abandoned{true};
        EXPECT_FALSE(vyo::IsOnline(abandoned));
        QThread::msleep(100);
        EXPECT_EQ(server.handshakeCount(), 0);
    }
    // Given up while the TLS handshake waits for an answer that never comes:
    // it stops long before the 3000 ms connect time-out.
    vyo::test::SilentPort silent;
    ScopedEnvironment environment;
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(silent.port()));
    QElapsedTimer timer;
    timer.start();
    {
        const vyo::EarlyOnlineProbe probe;
        QThread::msleep(200); // the probe is connected and waits for the TLS answer
    }
    EXPECT_LT(timer.elapsed(), 2000);
}

TEST(EarlyOnlineProbe, SeveralAreTakenOldestFirst)
{
    TestServer server;
    ScopedEnvironment environment;
    const vyo::EarlyOnlineProbe first;
    ASSERT_TRUE(SawHandshakes(server, 1));
    // The second probes a site that is not there.
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(vyo::test::ClosedPort()));
    const vyo::EarlyOnlineProbe second;
    EXPECT_TRUE(vyo::TakeOnlineAnswer());
    EXPECT_FALSE(vyo::TakeOnlineAnswer());
    // Both taken: the next question probes anew.
    environment.set("VYO_PROBE_URL", server.baseUrl());
    EXPECT_TRUE(vyo::TakeOnlineAnswer());
    EXPECT_TRUE(SawHandshakes(server, 2));
}

TEST(EarlyOnlineProbe, AnswersOfflineForAClosedPort)
{
    ScopedEnvironment environment;
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(vyo::test::ClosedPort()));
    const vyo::EarlyOnlineProbe probe;
    EXPECT_FALSE(vyo::TakeOnlineAnswer());
}

} // namespace
