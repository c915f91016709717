// Windows: the first start behind the proxy that the user's Internet
// settings name, as WinHTTP reads them: a manual proxy, and an automatic
// configuration script (PAC) served over plain HTTP on loopback. Each test
// changes the user's settings for the whole Wine prefix, so these tests run
// alone (RUN_SERIAL in CMakeLists.txt).
#include "ProxyStartFixture.h"

#include "support/HostTool.h"

#include <QFile>

#include <windows.h>

#include <string>

namespace vyo::test {
namespace {

// The user's Internet settings as the system keeps them: the value
// "DefaultConnectionSettings" of the Connections key, a record of a version
// (0x46), a change counter and flags, then the manual proxy list, its bypass
// list and the script's address, each a length and its bytes. The value the
// test found is put back when the object ends.
class InternetSettingsValue
{
public:
    static constexpr DWORD Direct = 1, ManualProxy = 2, Script = 4;

    InternetSettingsValue(DWORD flags, const QByteArray &proxy, const QByteArray &bypass, const QByteArray &script)
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot open the Internet settings' key");
        DWORD size = 0;
        if (RegQueryValueExW(key_, ValueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            saved_.resize(size);
            if (RegQueryValueExW(key_, ValueName, nullptr, nullptr, reinterpret_cast<BYTE *>(saved_.data()), &size) ==
                ERROR_SUCCESS)
                hadValue_ = true;
        }
        QByteArray record = Word(0x46) + Word(1) + Word(flags);
        for (const QByteArray &text : {proxy, bypass, script})
            record += Word(DWORD(text.size())) + text;
        record += QByteArray(32, '\0');
        if (RegSetValueExW(key_, ValueName, 0, REG_BINARY, reinterpret_cast<const BYTE *>(record.constData()),
                           DWORD(record.size())) != ERROR_SUCCESS)
            throw std::runtime_error("cannot write the Internet settings");
    }
    ~InternetSettingsValue()
    {
        if (hadValue_)
            RegSetValueExW(key_, ValueName, 0, REG_BINARY, reinterpret_cast<const BYTE *>(saved_.constData()),
                           DWORD(saved_.size()));
        else
            RegDeleteValueW(key_, ValueName);
        RegCloseKey(key_);
    }
    InternetSettingsValue(const InternetSettingsValue &) = delete;
    InternetSettingsValue &operator=(const InternetSettingsValue &) = delete;

private:
    static constexpr const wchar_t *KeyPath =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t *ValueName = L"DefaultConnectionSettings";

    static QByteArray Word(DWORD value) { return QByteArray(reinterpret_cast<const char *>(&value), sizeof value); }

    HKEY key_ = nullptr;
    QByteArray saved_;
    bool hadValue_ = false;
};

// A folder served over plain HTTP on loopback by the build machine's
// Python, as an office serves its proxy script.
class PlainFileServer
{
public:
    PlainFileServer()
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder for the file server");
        port_ = ClosedPort();
        const QString readyFile = dir_.filePath(QStringLiteral("ready"));
        StartHostScript(SupportScript("host_daemon.py"),
                        {QStringLiteral("--ready-file"), HostPath(readyFile), QStringLiteral("--stop-file"),
                         HostPath(dir_.filePath(QStringLiteral("stop"))), QStringLiteral("--ready-port"),
                         QString::number(port_), QStringLiteral("--"), QStringLiteral("python3"), QStringLiteral("-m"),
                         QStringLiteral("http.server"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--directory"), HostPath(dir_.path()), QString::number(port_)});
        WaitForFile(readyFile, readyFile + QStringLiteral(".failed"), QStringLiteral("starting the file server"),
                    30000);
    }
    ~PlainFileServer() { WriteFile(dir_.filePath(QStringLiteral("stop")), "stop\n"); }
    PlainFileServer(const PlainFileServer &) = delete;
    PlainFileServer &operator=(const PlainFileServer &) = delete;

    QString url(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(name); }
    void put(const QString &name, const QByteArray &bytes) const { WriteFile(dir_.filePath(name), bytes); }

private:
    QTemporaryDir dir_;
    int port_ = 0;
};

class SystemProxyStart : public ThroughProxyStart
{
protected:
    void SetUp() override
    {
        ThroughProxyStart::SetUp();
        if (IsSkipped())
            return;
        // The system's settings decide only when the launcher's is "system".
        setProxy(QStringLiteral("system"));
    }

    void expectFirstStartThrough(const TinyProxy &proxy)
    {
        prompt.answerYesNo(true);
        start();
        expectInstalledAndPlayable();
        EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
        expectEverythingThrough(proxy);
        EXPECT_TRUE(logText().contains(QStringLiteral(" through the proxy %1 ").arg(proxy.name())))
            << logText().toStdString();
    }
};

TEST_F(SystemProxyStart, TheManualProxyOfTheInternetSettingsInstallsEverything)
{
    TinyProxy proxy;
    const InternetSettingsValue settings(InternetSettingsValue::Direct | InternetSettingsValue::ManualProxy,
                                         proxy.name().toLatin1(), {}, {});
    expectFirstStartThrough(proxy);
}

TEST_F(SystemProxyStart, TheProxyAScriptNamesInstallsEverything)
{
    TinyProxy proxy;
    PlainFileServer files;
    files.put(QStringLiteral("proxy.pac"),
              QStringLiteral("function FindProxyForURL(url, host) { return \"PROXY %1; DIRECT\"; }\n")
                  .arg(proxy.name())
                  .toLatin1());
    // A manual proxy that goes nowhere: the script's answer wins.
    const InternetSettingsValue settings(InternetSettingsValue::Direct | InternetSettingsValue::ManualProxy |
                                             InternetSettingsValue::Script,
                                         QStringLiteral("127.0.0.1:%1").arg(ClosedPort()).toLatin1(), {},
                                         files.url(QStringLiteral("proxy.pac")).toLatin1());
    expectFirstStartThrough(proxy);
}

} // namespace
} // namespace vyo::test
