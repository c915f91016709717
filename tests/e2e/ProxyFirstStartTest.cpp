// The first start behind a proxy: every server reachable only through a real
// proxy (tinyproxy on loopback), named by the environment or by the Proxy
// setting, with or without a password; and Proxy=none going direct.
#include "ProxyStartFixture.h"

namespace vyo::test {
namespace {

TEST_F(ThroughProxyStart, TheEnvironmentsProxyInstallsEverything)
{
    TinyProxy proxy;
    // SetUp cleared the proxy variables, so this is the only proxy the environment names.
    environment.set("https_proxy", proxy.address());
    prompt.answerYesNo(true);
    start();
    expectInstalledAndPlayable();
    // The whole list is compared, so an unexpected login or error box fails the test too.
    EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
    expectEverythingThrough(proxy);
}

TEST_F(ThroughProxyStart, TheProxySettingInstallsEverything)
{
    TinyProxy proxy;
    // Writes config.ini and applies the setting to this process at once, so it has to come before
    // start().
    setProxy(proxy.address());
    prompt.answerYesNo(true);
    start();
    expectInstalledAndPlayable();
    EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
    expectEverythingThrough(proxy);
    EXPECT_TRUE(logText().contains(QStringLiteral("INFO  Proxy setting: ") + proxy.address()));
}

TEST_F(ThroughProxyStart, APasswordAnsweredInTheBoxInstallsEverythingAndIsKeptNowhere)
{
    const QString password = QStringLiteral("pr0xy-s3cret");
    TinyProxy proxy({.user = QStringLiteral("player"), .password = password});
    setProxy(proxy.address());
    prompt.answerLogin(Login{QStringLiteral("player"), password});
    prompt.answerYesNo(true);
    start();
    expectInstalledAndPlayable();
    // One login box for four downloads: the first answer has to serve the later ones.
    EXPECT_EQ(prompt.shown(),
              (QStringList{QStringLiteral("login: The proxy %1 asks for a user name and password.").arg(proxy.name()),
                           RexQuestion, UnpackNotice}));
    expectEverythingThrough(proxy);
    // Destroy the window first, so that anything written as it closes is searched as well.
    window.reset();
    EXPECT_FALSE(ReadFile(configPath()).contains(password.toUtf8()));
    EXPECT_FALSE(logText().contains(password));
    // An empty log would pass the check above without proving anything.
    EXPECT_FALSE(ReadFile(home.logFile()).isEmpty());
}

// Built on ProxyStart because the server of ThroughProxyStart answers only what comes through the
// proxy.
TEST_F(ProxyStart, NoneGoesDirectAlthoughTheEnvironmentNamesAProxy)
{
    const int deadPort = ClosedPort();
    // Were this proxy used, the downloads would fail instead of quietly passing.
    environment.set("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(deadPort));
    setProxy(QStringLiteral("none"));
    prompt.answerYesNo(true);
    start();
    expectInstalledAndPlayable();
    EXPECT_FALSE(logText().contains(QStringLiteral("through the proxy")));
    EXPECT_TRUE(logText().contains(QStringLiteral("INFO  Proxy setting: none")));
}

} // namespace
} // namespace vyo::test
