#pragma once

// A first start behind a proxy: the fixture of the proxy end-to-end tests.
// Every server is reachable only through a real proxy (tinyproxy on
// loopback) where a test asks for that (ThroughProxyStart).

#include "EndToEndFixture.h"

#include "app/IniFile.h"
#include "app/Settings.h"
#include "download/NetworkSettings.h"
#include "download/proxy/ProxyLogin.h"
#include "platform/Terminate.h"
#include "support/TinyProxy.h"

#include <QDeadlineTimer>
#include <QPushButton>
#include <QThread>

namespace vyo::test {

inline const QString RexQuestion = QStringLiteral("yesno-confirm: REX not found. Would you like to download REX?");
inline const QString UnpackNotice =
    QStringLiteral("message: Unpacking the Veyra installation may take a few minutes.\r\n"
                   "The launcher will open once installation is complete.\r\nPress OK to continue.");

// Whether the stand-in game wrote its record within 20 s.
inline bool GameStarted(const QString &record)
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (ReadFile(record).contains("program: REX.exe"))
            return true;
        QThread::msleep(20);
    }
    return false;
}

class ProxyStart : public EndToEndTest
{
protected:
    void SetUp() override
    {
        if (!TinyProxy::Supported())
            GTEST_SKIP() << "the proxy runs on the Linux host: on Linux or under Wine";
        ForgetProxyLogins();
        EndToEndTest::SetUp();
        ClearProxyVariables(environment);
    }
    void TearDown() override
    {
        UseNetworkSettings(saved);
        ForgetProxyLogins();
        EndToEndTest::TearDown();
    }

    // config.ini's [Network] Proxy, read as the launcher reads it at start.
    void setProxy(const QString &value)
    {
        IniFile ini = IniFile::Load(configPath());
        ini.writeString(QStringLiteral("Network"), QStringLiteral("Proxy"), value);
        ini.save(configPath());
        UseNetworkSettings(ReadNetworkSettings(configPath(), CurrentNetworkSettings()));
    }

    // REX, DXVK, the base installation and EDU are in place, and PLAY starts
    // the game.
    void expectInstalledAndPlayable()
    {
        ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
        EXPECT_EQ(downloadWindow.captions,
                  (QStringList{QStringLiteral("Downloading REX..."), QStringLiteral("Downloading DXVK..."),
                               QStringLiteral("Downloading Veyra..."), QStringLiteral("Downloading EDU...")}));
        EXPECT_TRUE(window->isOnline());
        EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("REX.exe"))).isFile());
        EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("d3d9.dll"))).isFile());
        EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("veyra/readme.txt"))).isFile());
        const IniFile settings = IniFile::Load(configPath());
        for (const char *key : {"REX", "DXVK", "EDU"})
            EXPECT_FALSE(settings.readString(QStringLiteral("Installed"), QString::fromUtf8(key)).isEmpty()) << key;
        window->show();
        window->findChild<QPushButton *>(QStringLiteral("btnLaunch"))->click();
        EXPECT_TRUE(GameStarted(record));
    }

    QString logText() const { return QString::fromUtf8(ReadFile(home.logFile())); }

    const NetworkSettings saved = CurrentNetworkSettings();
};

// The server answers only what comes through the proxy.
class ThroughProxyStart : public ProxyStart
{
protected:
    ThroughProxyStart() { serverOptions.onlyFrom = QString::fromLatin1(TinyProxy::OutgoingAddress); }

    // Every request the launcher made went through `proxy`, none direct.
    void expectEverythingThrough(const TinyProxy &proxy)
    {
        EXPECT_EQ(server->refusedCount(), 0);
        EXPECT_FALSE(proxy.requests().isEmpty());
        for (const QString &request : proxy.requests())
            EXPECT_EQ(request,
                      QStringLiteral("CONNECT %1:%2 HTTP/1.1").arg(TestServer::HostName()).arg(server->port()));
        const QString log = logText();
        for (const QString &request : server->requests())
            EXPECT_TRUE(
                log.contains(QStringLiteral(" GET %1 through the proxy %2 ").arg(server->url(request), proxy.name())))
                << request.toStdString();
    }
};

} // namespace vyo::test
