#pragma once

// A real HTTPS server on the loopback interface for tests (tests/server/server.py).
//
//   vyo::test::TestServer server;                 // server on 127.0.0.1:<free port>, with the
//                                                  // certificates of the test_certificates fixture
//   server.url("/bytes/1000")                      // "https://127.0.0.1:<port>/bytes/1000"
//                                                  // ("https://localhost:<port>/..." on Windows)
//
// While the object lives, the launcher trusts the server's throwaway CA and
// talks to it: VYO_CA_BUNDLE is the CA file, and VYO_API_BASE,
// VYO_FILE_SERVER and VYO_PROBE_URL are baseUrl() (previous values come back
// in the destructor, which also stops the server). Certificate verification
// stays on: the certificate is for 127.0.0.1 and localhost.
//
// What it serves (tests/server/server.py lists every route and option):
//   /bytes/<n>                 n bytes of PatternBytes(n) with Content-Length
//   /status/<code>, /redirect/<n>?to=..&code=..&abs=1, /raw?line=..,
//   /badchunk, /hang (never answers), /close (closes without an answer),
//   /ratelimit, /echo (the request headers as the body)
//   body options: ?chunked=1, ?close=1, ?length=<text>, ?lengthname=<Name>,
//                 ?blocks=600,400&pause=300, ?block=4096&pause=50, ?abort=1
//
// Per-test routes and files:
//   server.addFile("REX.7z", bytes);               // served at /files/REX.7z
//   server.filesDir()                              // or put files there yourself
//   server.route("/repos/o/rex/releases",          // any path, exact match
//                R"([{"name": "v1", "assets": [{"browser_download_url": "{{BASE}}/files/REX.7z"}]}])");
//   server.route("/x", 403, body, {{"x-ratelimit-remaining", "0"}});
//   server.routeFile("/veyra/Veyra1.2_VYO.7z", "/path/on/disk.7z");
//   server.holdAnswers("/repos/o/rex/releases");  // a routed path's requests are read (and
//   server.releaseAnswers("/repos/o/rex/releases"); // logged) at once, their answers wait for
//                                                  // the release (at most 60 s)
// "{{BASE}}" in any routed body becomes baseUrl(), so a listing can point
// its download addresses back at the same server. Routes take effect at once.
//
// Inspection: requests() lists the request targets in order, requestHeaders()
// every request header line, headersByRequest() those lines for each request
// in order, statuses() the status of every answer in order,
// handshakeCount() the completed TLS handshakes.
//
// A routed 200 with an "ETag" header answers a request whose If-None-Match
// names it with 304 and no body.
//
// Options{.certificate = Certificate::WrongHost} serves a certificate of the
// same CA for another host name; Certificate::UnknownCa one for 127.0.0.1
// from a CA nobody trusts. Options{.setEnvironment = false} leaves the
// environment alone. Options{.onlyFrom = "127.0.0.2"} serves only
// connections from that address (refusedCount() counts the others).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace vyo::test {

// The /bytes pattern: byte i is i % 251.
QByteArray PatternBytes(qint64 size);

// Sets environment variables for the lifetime of the object and restores
// the previous values (or absence) afterwards. Any text may be set, also on
// Windows where qputenv passes ANSI text.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

    void set(const char *name, const QString &value);

private:
    std::map<QByteArray, std::optional<QByteArray>> saved_;
};

class TestServer
{
public:
    enum class Certificate { Trusted, WrongHost, UnknownCa };
    struct Options
    {
        Certificate certificate = Certificate::Trusted;
        bool setEnvironment = true;
        // Connections from any other address are closed unanswered: a
        // client reaches the server only through a proxy that connects from
        // this address (TinyProxy::OutgoingAddress).
        QString onlyFrom = {};
    };

    TestServer();
    explicit TestServer(Options options);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // The port; asking for it (or for an address below) starts the server.
    int port() const;
    // The host name of the server's address: "127.0.0.1", or "localhost" on
    // Windows (Schannel checks DNS names only).
    static QString HostName();
    // "https://<HostName()>:<port>"
    QString baseUrl() const;
    // baseUrl() + path; `path` starts with "/".
    QString url(const QString &path) const;
    // The CA file that signed the trusted certificates.
    static QString caPath();

    // Folder served under /files/.
    QString filesDir() const;
    void addFile(const QString &name, const QByteArray &content) const;

    using Headers = QList<std::pair<QString, QString>>;
    void route(const QString &path, const QByteArray &body);
    void route(const QString &path, int status, const QByteArray &body, const Headers &headers = {});
    void routeFile(const QString &path, const QString &file, int status = 200, const Headers &headers = {});
    // Holds the answers of the routed `path` (also those routed later)
    // until releaseAnswers(path).
    void holdAnswers(const QString &path);
    void releaseAnswers(const QString &path) const;

    QStringList requests() const;
    QStringList requestHeaders() const;
    QList<QStringList> headersByRequest() const;
    QList<int> statuses() const;
    int handshakeCount() const;
    // Connections closed unanswered for coming from another address than
    // Options::onlyFrom.
    int refusedCount() const;

private:
    // Starts the server process unless it runs (Linux; on Windows it starts
    // in the constructor, which waits for its port).
    void start() const;
    void writeRoutes() const;
    QStringList logLines(const QString &kind) const;

    QTemporaryDir dir_;
    QStringList arguments_;      // the server's, but for the listening socket (Linux)
    mutable int listening_ = -1; // the socket the server takes over, until it is started (Linux)
    mutable long long pid_ = -1; // the server process (Linux; on Windows it ends at the stop file)
    int port_ = 0;
    std::map<QString, QByteArray> routeEntries_;
    std::map<QString, QString> holdFiles_; // per held path: the file that releases it
    ScopedEnvironment environment_;
};

// A loopback port that accepts TCP connections (the kernel completes them)
// but never answers: a TLS handshake or a request waits forever.
class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;

    int port() const { return port_; }

private:
    std::intptr_t socket_ = -1;
    int port_ = 0;
};

// A loopback port nobody listens on (connections are refused).
int ClosedPort();

} // namespace vyo::test
