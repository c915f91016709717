#pragma once

// A real HTTP proxy for tests: Debian's tinyproxy, started on a free
// loopback port with a configuration of its own (no system service).
//
//   vyo::test::TinyProxy proxy;                         // no authentication
//   vyo::test::TinyProxy proxy({.user = "alice", .password = "s3cret"});  // Basic
//   proxy.address()    // "http://127.0.0.1:<port>"
//   proxy.name()       // "127.0.0.1:<port>"
//
// It connects onwards from OutgoingAddress (127.0.0.2), so a TestServer made
// with Options{.onlyFrom = TinyProxy::OutgoingAddress} answers only what came
// through the proxy. It runs on the Linux host: started by the test on
// Linux, by a host script under Wine (tests/server/host_daemon.py); a
// Windows build on Windows has none (Supported() is false there).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vyo::test {

class ScopedEnvironment;

// Unsets every proxy variable of the machine running the tests (for the
// lifetime of `environment`), so that only what a test sets is used.
void ClearProxyVariables(ScopedEnvironment &environment);

class TinyProxy
{
public:
    static constexpr const char *OutgoingAddress = "127.0.0.2";

    struct Options
    {
        // Basic authentication with this user name and password when the
        // user name is not empty.
        QString user = {};
        QString password = {};
    };

    TinyProxy();
    explicit TinyProxy(Options options);
    ~TinyProxy();
    TinyProxy(const TinyProxy &) = delete;
    TinyProxy &operator=(const TinyProxy &) = delete;

    // Whether this build's tests can start the proxy (not on Windows itself).
    static bool Supported();

    int port() const { return port_; }
    QString name() const;
    QString address() const;
    // The requests it was asked to pass on, as its log names them:
    // "CONNECT 127.0.0.1:443 HTTP/1.1", "GET http://... HTTP/1.1".
    QStringList requests() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

} // namespace vyo::test
