// Which proxy an address goes through: the setting, the environment by
// libcurl's rules, the system's answer; and how the systems' answers
// (libproxy's list, WinHTTP's proxy and bypass lists) are read.
#include "download/proxy/ProxyRoute.h"
#include "download/proxy/SystemProxy.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vyo {
namespace {

using Environment = std::map<std::string, QString>;

EnvironmentReader Reader(const Environment &environment)
{
    return [environment](const char *name) -> std::optional<QString> {
        const auto found = environment.find(name);
        if (found == environment.end())
            return std::nullopt;
        return found->second;
    };
}

// A system that names `proxy` for every address and notes what it was asked.
struct FakeSystem
{
    explicit FakeSystem(std::optional<QString> answer)
        : proxy(std::move(answer))
    {
    }
    std::optional<QString> proxy;
    mutable QStringList asked;
    SystemProxyReader reader() const
    {
        return [this](const QString &url) {
            asked.append(url);
            return proxy;
        };
    }
};

struct RouteCase
{
    const char *what;
    const char *setting;
    const char *url;
    Environment environment;
    std::optional<QString> system;
    const char *address; // "" for direct
    const char *source;
};

TEST(ChooseProxy, SettingThenEnvironmentThenSystem)
{
    const QString sys = QStringLiteral("http://sys.example:8080");
    const RouteCase cases[] = {
        {"none goes direct although the environment and the system name proxies",
         "none",
         "https://a.example/",
         {{"https_proxy", QStringLiteral("http://env:1")}},
         sys,
         "",
         ""},
        {"NONE in any case", "NONE", "https://a.example/", {{"https_proxy", QStringLiteral("env:1")}}, sys, "", ""},
        {"an address wins over the environment",
         "http://set.example:3128",
         "https://a.example/",
         {{"https_proxy", QStringLiteral("http://env:1")}},
         sys,
         "http://set.example:3128",
         "the Proxy setting"},
        {"an address without a scheme is an http proxy",
         "set.example:3128",
         "https://a.example/",
         {},
         std::nullopt,
         "http://set.example:3128",
         "the Proxy setting"},
        {"socks5h is kept",
         "socks5h://127.0.0.1:1080",
         "https://a.example/",
         {},
         std::nullopt,
         "socks5h://127.0.0.1:1080",
         "the Proxy setting"},
        {"empty asks the environment first",
         "",
         "https://a.example/",
         {{"https_proxy", QStringLiteral("http://env:1")}},
         sys,
         "http://env:1",
         "the environment"},
        {"system asks the environment first",
         "system",
         "https://a.example/",
         {{"HTTPS_PROXY", QStringLiteral("env:2")}},
         sys,
         "http://env:2",
         "the environment"},
        {"https ignores http_proxy, and the environment decides alone",
         "",
         "https://a.example/",
         {{"http_proxy", QStringLiteral("http://env:1")}},
         sys,
         "",
         ""},
        {"only no_proxy set: the system decides",
         "",
         "https://a.example/",
         {{"no_proxy", QStringLiteral("corp")}},
         sys,
         "http://sys.example:8080",
         "the system's settings"},
        {"http takes http_proxy",
         "",
         "http://a.example/",
         {{"http_proxy", QStringLiteral("http://env:1")}},
         std::nullopt,
         "http://env:1",
         "the environment"},
        {"http ignores HTTP_PROXY in upper case",
         "",
         "http://a.example/",
         {{"HTTP_PROXY", QStringLiteral("http://env:1")}},
         std::nullopt,
         "",
         ""},
        {"all_proxy serves every scheme",
         "",
         "https://a.example/",
         {{"ALL_PROXY", QStringLiteral("socks5h://s:1")}},
         std::nullopt,
         "socks5h://s:1",
         "the environment"},
        {"the scheme's own variable wins over all_proxy",
         "",
         "https://a.example/",
         {{"all_proxy", QStringLiteral("http://all:1")}, {"https_proxy", QStringLiteral("http://own:1")}},
         std::nullopt,
         "http://own:1",
         "the environment"},
        {"an empty variable counts as unset",
         "",
         "https://a.example/",
         {{"https_proxy", QStringLiteral(" ")}},
         sys,
         "http://sys.example:8080",
         "the system's settings"},
        {"no_proxy naming the domain goes direct, not to the system",
         "",
         "https://files.corp.example/x",
         {{"https_proxy", QStringLiteral("http://env:1")}, {"no_proxy", QStringLiteral("localhost, .corp.example")}},
         std::nullopt,
         "",
         ""},
        {"nothing anywhere goes direct", "", "https://a.example/", {}, std::nullopt, "", ""},
    };
    for (const RouteCase &c : cases) {
        const FakeSystem system(c.system);
        const ProxyRoute route =
            ChooseProxy(QString::fromUtf8(c.setting), QString::fromUtf8(c.url), Reader(c.environment), system.reader());
        EXPECT_EQ(route.address, QString::fromUtf8(c.address)) << c.what;
        EXPECT_EQ(route.source, QString::fromUtf8(c.source)) << c.what;
        EXPECT_EQ(route.direct(), QString::fromUtf8(c.address).isEmpty()) << c.what;
    }
}

TEST(ChooseProxy, TheSystemIsAskedWithTheWholeAddressOnlyWhenNothingElseDecided)
{
    const FakeSystem system(QStringLiteral("http://sys:1"));
    const QString url = QStringLiteral("https://api.example/repos/o/r/releases?per_page=30");
    EXPECT_EQ(ChooseProxy({}, url, Reader({}), system.reader()).address, QStringLiteral("http://sys:1"));
    EXPECT_EQ(system.asked, QStringList{url});
    ChooseProxy(QStringLiteral("none"), url, Reader({}), system.reader());
    ChooseProxy(QStringLiteral("http://p:1"), url, Reader({}), system.reader());
    ChooseProxy({}, url, Reader({{"https_proxy", QStringLiteral("http://env:1")}}), system.reader());
    EXPECT_EQ(system.asked.size(), 1);
}

TEST(ChooseProxy, ASettingThatIsNoProxyAddressIsRefusedNamingIt)
{
    for (const char *setting : {"ftp://p.example:21", "http://", "http://p.example:3128/path", "p.example:notaport"}) {
        const QString text = test::ErrorText(
            [&] { ChooseProxy(QString::fromUtf8(setting), QStringLiteral("https://a.example/"), Reader({}), {}); });
        EXPECT_TRUE(text.startsWith(QStringLiteral("The proxy \"%1\" in the [Network] settings is not a proxy address")
                                        .arg(QString::fromUtf8(setting))))
            << setting << ": " << text.toStdString();
    }
}

TEST(ProxyRoute, NameIsHostAndPortWithoutLogin)
{
    const std::pair<const char *, const char *> cases[] = {
        {"http://user:secret@proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example", "proxy.example:80"},
        {"https://proxy.example", "proxy.example:443"},
        {"socks5h://127.0.0.1", "127.0.0.1:1080"},
        {"http://[::1]:8080", "[::1]:8080"},
    };
    for (const auto &[address, name] : cases)
        EXPECT_EQ((ProxyRoute{QString::fromUtf8(address), {}}.name()), QString::fromUtf8(name)) << address;
    EXPECT_EQ(ProxyRoute{}.name(), QString());
}

TEST(NoProxyCovers, HostsDomainsAndTheStar)
{
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "a.b.example.com", true},
        {".example.com", "a.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"localhost,127.0.0.1", "127.0.0.1", true},
        {"localhost 127.0.0.1", "127.0.0.2", false},
        {"EXAMPLE.com", "Files.Example.COM", true},
        {"[::1]", "::1", true},
        {"", "example.com", false},
    };
    for (const auto &[list, host, covered] : cases)
        EXPECT_EQ(NoProxyCovers(QString::fromUtf8(list), QString::fromUtf8(host)), covered) << list << " / " << host;
}

TEST(SystemProxyAnswers, LibproxysListGivesTheFirstUsableEntry)
{
    const std::pair<QStringList, std::optional<QString>> cases[] = {
        {{QStringLiteral("direct://")}, std::nullopt},
        {{}, std::nullopt},
        {{QStringLiteral("http://proxy:3128"), QStringLiteral("direct://")}, QStringLiteral("http://proxy:3128")},
        {{QStringLiteral("direct://"), QStringLiteral("http://proxy:3128")}, std::nullopt},
        {{QStringLiteral("socks://s:1080")}, QStringLiteral("socks5h://s:1080")},
        {{QStringLiteral("socks5://s:1080")}, QStringLiteral("socks5h://s:1080")},
        {{QStringLiteral("socks4://s:1080")}, QStringLiteral("socks4a://s:1080")},
        {{QStringLiteral("ftp://f:21"), QStringLiteral("HTTP://p:8080")}, QStringLiteral("http://p:8080")},
    };
    for (const auto &[answer, proxy] : cases)
        EXPECT_EQ(ProxyFromLibproxyAnswer(answer), proxy) << answer.join(u' ').toStdString();
}

TEST(SystemProxyAnswers, WinHttpsListIsReadPerScheme)
{
    const std::tuple<const char *, const char *, std::optional<QString>> cases[] = {
        {"proxy:8080", "https", QStringLiteral("http://proxy:8080")},
        {"http=h:1;https=s:2", "https", QStringLiteral("http://s:2")},
        {"http=h:1;https=s:2", "http", QStringLiteral("http://h:1")},
        {"http=h:1", "https", std::nullopt},
        {"ftp=f:21 socks=s:1080", "https", QStringLiteral("socks4a://s:1080")},
        {"HTTPS=s:2 plain:3", "https", QStringLiteral("http://s:2")},
        {"https=s:2;plain:3", "http", QStringLiteral("http://plain:3")},
        {"https://secure:443", "https", QStringLiteral("https://secure:443")},
        {"", "https", std::nullopt},
    };
    for (const auto &[list, scheme, proxy] : cases)
        EXPECT_EQ(ProxyFromWinHttpList(QString::fromUtf8(list), QString::fromUtf8(scheme)), proxy)
            << list << " / " << scheme;
}

TEST(SystemProxyAnswers, WinHttpsBypassListNamesHostsWildcardsAndLocal)
{
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "github.com", false},
        {"*.corp.example;<local>", "files.corp.example", true},
        {"*.corp.example", "corp.example", false},
        {"10.*", "10.1.2.3", true},
        {"10.*", "110.1.2.3", false},
        {"github.com", "GitHub.com", true},
        {"http://*.corp.example", "a.corp.example", true},
        {"*.corp.example:8080", "a.corp.example", true},
        {"api.github.com", "github.com", false},
        {"", "github.com", false},
    };
    for (const auto &[list, host, bypassed] : cases)
        EXPECT_EQ(WinHttpBypasses(QString::fromUtf8(list), QString::fromUtf8(host)), bypassed) << list << " / " << host;
}

TEST(SystemProxyAnswers, WindowsSettingsTryDetectionAndTheScriptBeforeTheManualProxy)
{
    using Answer = std::optional<AutomaticProxyAnswer>;
    const QString url = QStringLiteral("https://api.github.example/repos");
    const InternetSettings manualOnly{false, {}, QStringLiteral("manual:3128"), QStringLiteral("<local>")};
    const InternetSettings script{
        false, QStringLiteral("http://wpad.corp/proxy.pac"), QStringLiteral("manual:3128"), {}};
    const InternetSettings detect{true, {}, {}, {}};
    const struct
    {
        const char *what;
        InternetSettings settings;
        Answer automatic;
        std::optional<QString> proxy;
        int asked;
    } cases[] = {
        {"manual proxy, automatic off: not asked", manualOnly, AutomaticProxyAnswer{QStringLiteral("auto:1"), {}},
         QStringLiteral("http://manual:3128"), 0},
        {"the script names a proxy", script, AutomaticProxyAnswer{QStringLiteral("pac:8080"), {}},
         QStringLiteral("http://pac:8080"), 1},
        {"the script says direct: the manual proxy is not used", script, AutomaticProxyAnswer{}, std::nullopt, 1},
        {"the script fails: the manual proxy", script, std::nullopt, QStringLiteral("http://manual:3128"), 1},
        {"detection fails and nothing manual: direct", detect, std::nullopt, std::nullopt, 1},
        {"detection's bypass list names the host", detect,
         AutomaticProxyAnswer{QStringLiteral("wpad:80"), QStringLiteral("*.github.example")}, std::nullopt, 1},
        {"nothing set: direct", InternetSettings{}, AutomaticProxyAnswer{QStringLiteral("x:1"), {}}, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        int asked = 0;
        const auto automatic = [&](const QString &address) -> Answer {
            EXPECT_EQ(address, url) << c.what;
            ++asked;
            return c.automatic;
        };
        EXPECT_EQ(ProxyFromInternetSettings(c.settings, url, automatic), c.proxy) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
    // The manual proxy's bypass list: "<local>" sends a plain host name direct.
    EXPECT_EQ(ProxyFromInternetSettings(manualOnly, QStringLiteral("https://intranet/x"), {}), std::nullopt);
}

} // namespace
} // namespace vyo
