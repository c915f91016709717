// Requests and the connectivity probe through a real proxy (tinyproxy on
// loopback) to a server that answers only what came through it.
#include "download/HttpRequest.h"
#include "download/NetworkSettings.h"
#include "download/Online.h"
#include "download/proxy/ProxyLogin.h"
#include "platform/Log.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/ScriptedPrompt.h"
#include "support/TestServer.h"
#include "support/TinyProxy.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace vyo {
namespace {

using test::TinyProxy;

// Adds up the chunk sizes passed to the callback, so the result is the body length received, and
// returning the size accepts each chunk in full. Every call builds its own HttpClient, so whatever
// carries over between two fetches, such as a proxy login, is kept outside the client.
qint64 Fetch(const QString &url)
{
    HttpClient client;
    qint64 total = 0;
    client.get(url, [&total](const char *, qint64 size) {
        total += size;
        return size;
    });
    return total;
}

// Network settings and proxy logins outlive a single client, so the fixture resets them around
// each test. GoogleTest builds a new fixture object per test, which gives each one its own log
// file, prompt and environment guard.
class ProxyRequest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp at once, but TearDown still runs. That works because the
        // settings it restores were already captured when the fixture was constructed.
        if (!TinyProxy::Supported())
            GTEST_SKIP() << "the proxy runs on the Linux host: on Linux or under Wine";
        // A login remembered from an earlier test would let a later one through without the
        // question it expects.
        ForgetProxyLogins();
        // Proxy variables set on the host machine would otherwise route the requests and change
        // the results.
        ClearProxyVariables(environment);
    }
    void TearDown() override
    {
        UseNetworkSettings(saved);
        ForgetProxyLogins();
    }

    // Starts from the saved settings, not the current ones, so repeated calls in one test replace
    // each other and differ from the original only in the proxy.
    void useProxySetting(const QString &proxy)
    {
        NetworkSettings settings = saved;
        settings.Proxy = proxy;
        UseNetworkSettings(settings);
    }
    // Reads the file anew on each call. A log that cannot be opened gives an empty string, which
    // would satisfy a check that some text is absent, so pair such a check with one for text that
    // must be present.
    QString logText() const
    {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    const NetworkSettings saved = CurrentNetworkSettings();
    test::ScopedEnvironment environment;
    test::ScriptedPrompt prompt;
    // Declared after the prompt it refers to, so it is destroyed first.
    ScopedPrompt promptGuard{prompt};
    QTemporaryDir dir;
    // Member order matters here: the path needs the directory, and the session needs the path.
    // Destruction runs in reverse, ending the session before the directory is removed.
    QString logFile = dir.filePath(QStringLiteral("launcher.log"));
    log::LogSession session{logFile};
};

TEST_F(ProxyRequest, TheEnvironmentsProxyReachesAServerThatOnlyTheProxyReaches)
{
    TinyProxy proxy;
    test::TestServer server({.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress)});
    const QString url = server.url(QStringLiteral("/bytes/3000"));
    environment.set("https_proxy", proxy.address());

    EXPECT_EQ(Fetch(url), 3000);
    // For an HTTPS URL the proxy sees only the CONNECT line with host and port; the path
    // /bytes/3000 travels inside the tunnel.
    EXPECT_EQ(
        proxy.requests(),
        QStringList{QStringLiteral("CONNECT %1:%2 HTTP/1.1").arg(test::TestServer::HostName()).arg(server.port())});
    EXPECT_EQ(server.refusedCount(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("GET %1 through the proxy %2 (from the environment): status 200, "
                                                  "3000 bytes")
                                       .arg(url, proxy.name())))
        << logText().toStdString();

    // Direct, the same server is out of reach: the request above went
    // through the proxy.
    useProxySetting(QStringLiteral("none"));
    EXPECT_NE(test::ErrorText([&] { Fetch(url); }), test::NoError);
    // The count going from 0 to 1 shows that the direct request did reach the server and was
    // turned away there, not lost on the way.
    EXPECT_EQ(server.refusedCount(), 1);
}

TEST_F(ProxyRequest, TheSettingWinsOverTheEnvironment)
{
    TinyProxy proxy;
    test::TestServer server({.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress)});
    // Nothing listens on this port, so if the environment won, the fetch would fail instead of
    // succeeding by another route.
    environment.set("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(test::ClosedPort()));
    useProxySetting(proxy.address());

    EXPECT_EQ(Fetch(server.url(QStringLiteral("/bytes/100"))), 100);
    EXPECT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("through the proxy %1 (from the Proxy setting)").arg(proxy.name())));
}

TEST_F(ProxyRequest, NoneGoesDirectAlthoughTheEnvironmentNamesAProxy)
{
    test::TestServer server;
    const int deadPort = test::ClosedPort();
    environment.set("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(deadPort));
    const QString url = server.url(QStringLiteral("/bytes/100"));

    // The environment's proxy is used by default, and its failure names it.
    const QString failure = test::ErrorText([&] { Fetch(url); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Through the proxy 127.0.0.1:%1: ").arg(deadPort)))
        << failure.toStdString();
    // A failed request is logged too; status 0 means that no HTTP response arrived.
    EXPECT_TRUE(logText().contains(QStringLiteral("GET %1 through the proxy 127.0.0.1:%2 (from the environment): "
                                                  "status 0, 0 bytes")
                                       .arg(url)
                                       .arg(deadPort)))
        << logText().toStdString();

    useProxySetting(QStringLiteral("none"));
    EXPECT_EQ(Fetch(url), 100);
    // The colon directly after the URL makes this match a direct request only, since the earlier
    // proxied line has "through the proxy" in that place.
    EXPECT_TRUE(logText().contains(QStringLiteral("GET %1: status 200, 100 bytes").arg(url)))
        << logText().toStdString();
}

TEST_F(ProxyRequest, AServerTheProxyCannotReachIsReportedAsThatProxysAnswer)
{
    TinyProxy proxy;
    useProxySetting(proxy.address());
    const int closed = test::ClosedPort();
    HttpClient client;
    const QString error = test::ErrorText([&] {
        client.get(QStringLiteral("https://127.0.0.1:%1/x").arg(closed), [](const char *, qint64 n) { return n; });
    });
    // The compared text stops after "(status ", which leaves the proxy's own status number open.
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Through the proxy %1: The proxy could not connect to 127.0.0.1:%2 (status ")
                             .arg(proxy.name())
                             .arg(closed)))
        << error.toStdString();
    EXPECT_EQ(proxy.requests(), QStringList{QStringLiteral("CONNECT 127.0.0.1:%1 HTTP/1.1").arg(closed)});
}

TEST_F(ProxyRequest, AProxyAskingForAPasswordIsAnsweredOnceForTheWholeRun)
{
    TinyProxy proxy({.user = QStringLiteral("alice"), .password = QStringLiteral("s3cret-word")});
    test::TestServer server({.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress)});
    useProxySetting(proxy.address());
    prompt.answerLogin(Login{QStringLiteral("alice"), QStringLiteral("s3cret-word")});

    EXPECT_EQ(Fetch(server.url(QStringLiteral("/bytes/100"))), 100);
    // This fetch uses a new client and no second answer is queued, so it can succeed only with the
    // login remembered from the first.
    EXPECT_EQ(Fetch(server.url(QStringLiteral("/bytes/200"))), 200);
    EXPECT_EQ(prompt.shown(),
              QStringList{QStringLiteral("login: The proxy %1 asks for a user name and password.").arg(proxy.name())});
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("status 407"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Answer: a user name and password"))) << log.toStdString();
    // The two checks above prove that the log was read and covers the login, so the missing
    // password means something.
    EXPECT_FALSE(log.contains(QStringLiteral("s3cret-word"))) << log.toStdString();
}

TEST_F(ProxyRequest, AWrongAnswerIsAskedForOnceMoreThenTheRequestFailsNamingTheProxy)
{
    struct Case
    {
        const char *what;
        // One entry per expected box, in order; an empty optional stands for a cancelled box.
        std::vector<std::optional<Login>> answers;
        bool succeeds;
        const char *failure; // %1: the proxy's name
    };
    const Login right{QStringLiteral("alice"), QStringLiteral("s3cret")};
    const Login wrong{QStringLiteral("alice"), QStringLiteral("guess")};
    const Case cases[] = {
        {"wrong, then right", {wrong, right}, true, ""},
        {"wrong twice", {wrong, wrong}, false, "The proxy %1 did not accept the user name and password."},
        {"cancelled", {std::nullopt}, false, "Through the proxy %1: Proxy authentication required"},
        {"wrong, then cancelled", {wrong, std::nullopt}, false, "Through the proxy %1: Proxy authentication required"},
    };
    TinyProxy proxy({.user = right.user, .password = right.password});
    test::TestServer server({.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress)});
    useProxySetting(proxy.address());
    const QString first = QStringLiteral("login: The proxy %1 asks for a user name and password.").arg(proxy.name());
    const QString again =
        QStringLiteral("login: The proxy %1 did not accept the user name and password. Enter them again to go on.")
            .arg(proxy.name());
    for (const Case &c : cases) {
        // All cases share one proxy, so the login accepted in "wrong, then right" would otherwise
        // answer for the cases after it and no box would appear.
        ForgetProxyLogins();
        test::ScriptedPrompt answers;
        // Takes the place of the fixture's prompt for this case, so the list of shown boxes starts
        // empty each time.
        const ScopedPrompt guard(answers);
        for (const std::optional<Login> &answer : c.answers)
            answers.answerLogin(answer);
        const QString error = test::ErrorText([&] { Fetch(server.url(QStringLiteral("/bytes/10"))); });
        EXPECT_EQ(error, c.succeeds ? test::NoError : QString::fromUtf8(c.failure).arg(proxy.name())) << c.what;
        QStringList expected{first};
        // "cancelled" has one answer and expects one box; "wrong twice" has two and expects the
        // first question plus the repeat, with no third box after the second refusal.
        if (c.answers.size() > 1)
            expected.append(again);
        EXPECT_EQ(answers.shown(), expected) << c.what;
    }
}

TEST_F(ProxyRequest, ARequestThatMayNotAskFailsAndSaysSoWithoutABox)
{
    TinyProxy proxy({.user = QStringLiteral("alice"), .password = QStringLiteral("s3cret")});
    test::TestServer server({.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress)});
    useProxySetting(proxy.address());
    bool held = false;
    QString error;
    std::thread worker([&] {
        // Lives on the worker's stack around the fetch, and must be asked whether a question was
        // held back before it goes out of scope.
        const ProxyQuestionsHeldBack questions;
        error = test::ErrorText([&] { Fetch(server.url(QStringLiteral("/bytes/10"))); });
        held = questions.held();
    });
    // Joining comes before the checks because the worker writes both variables they read.
    worker.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(error, QStringLiteral("Through the proxy %1: Proxy authentication required").arg(proxy.name()));
    EXPECT_TRUE(prompt.shown().isEmpty());
}

TEST_F(ProxyRequest, TheProbeGoesThroughTheProxyAndCountsALoginRequestAsOnline)
{
    TinyProxy open;
    TinyProxy guarded({.user = QStringLiteral("alice"), .password = QStringLiteral("s3cret")});
    test::TestServer server({.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress)});

    useProxySetting(QStringLiteral("none"));
    // The server refuses direct connections, so this offline answer shows that the online one
    // below comes from going through the proxy.
    EXPECT_FALSE(IsOnline());
    useProxySetting(open.address());
    EXPECT_TRUE(IsOnline());
    EXPECT_EQ(
        open.requests(),
        QStringList{QStringLiteral("CONNECT %1:%2 HTTP/1.1").arg(test::TestServer::HostName()).arg(server.port())});
    useProxySetting(guarded.address());
    // No login is known here, yet the probe counts the proxy's demand for one as online and leaves
    // the prompt unused.
    EXPECT_TRUE(IsOnline());
    EXPECT_TRUE(prompt.shown().isEmpty());
    useProxySetting(QStringLiteral("http://127.0.0.1:%1").arg(test::ClosedPort()));
    EXPECT_FALSE(IsOnline());
}

} // namespace
} // namespace vyo
