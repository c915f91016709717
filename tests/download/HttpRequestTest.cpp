// The request profile against a real HTTPS server on the loopback interface.
#include "download/HttpRequest.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/ScopedNetworkSettings.h"
#include "support/TestServer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#ifdef Q_OS_WIN
#include "platform/WindowsError.h"

#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#endif

using vyo::HttpClient;
using vyo::test::PatternBytes;
using vyo::test::TestServer;

namespace {

// Every block a GET delivered, in order.
struct Received
{
    // Kept apart rather than joined at once, because some tests check the number and the sizes of
    // the blocks.
    std::vector<QByteArray> blocks;
    QByteArray body() const
    {
        QByteArray all;
        for (const QByteArray &b : blocks)
            all += b;
        return all;
    }
};

// When get throws, the blocks gathered so far are lost with the local variable. Tests that count
// the blocks of a failed transfer therefore call client.get with a receiver of their own.
Received Get(HttpClient &client, const QString &url)
{
    Received received;
    client.get(url, [&received](const char *data, qint64 size) {
        // Makes a copy, so that the result does not depend on the client's buffer once the
        // receiver has returned.
        received.blocks.emplace_back(data, qsizetype(size));
        // Reports the whole block as taken; a smaller number for the first block can end the
        // transfer with a write error.
        return size;
    });
    return received;
}

// For tests that need nothing from the client afterwards; its status and header lines are gone
// when this returns.
Received Get(const QString &url)
{
    HttpClient client;
    return Get(client, url);
}

// ---------------------------------------------------------------------------
// Failures: each with the exact text the player sees.

struct FailureCase
{
    // The last part of the test's name: unique in the table, and made of letters, digits and
    // underscores only.
    const char *name;
    // Path on the test server, or a whole URL; "%PORT" is the server's port.
    const char *target;
    // Expected message; "%PORT" as above. A trailing "*" matches any rest.
    const char *message;
    // Whether HttpClient::failureIsTransient says it may pass on a retry.
    bool transient = false;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestFailure : public testing::TestWithParam<FailureCase>
{
};

// Puts the server's port into the target and the expected text, then checks the message and
// whether a retry is advised. The client is a local variable here because it is asked for the
// latter after the request has failed.
TEST_P(RequestFailure, RaisesTheExactText)
{
    TestServer server;
    const QString port = QString::number(server.port());
    QString target = QString::fromUtf8(GetParam().target).replace(QStringLiteral("%PORT"), port);
    // Only a path is joined to the server's address. The rows with another scheme or none must
    // reach the client unchanged, since its own check of the scheme is what they test.
    if (target.startsWith(u'/'))
        target = server.url(target);
    QString expected = QString::fromUtf8(GetParam().message).replace(QStringLiteral("%PORT"), port);

    HttpClient client;
    const QString message = vyo::test::ErrorText([&] { Get(client, target); });
    EXPECT_EQ(client.failureIsTransient(), GetParam().transient);
    // The star is cut off and the rest compared as a prefix. The message must still be longer than
    // that, so a prefix with no description after it fails.
    if (expected.endsWith(u'*')) {
        expected.chop(1);
        EXPECT_TRUE(message.startsWith(expected)) << message.toStdString();
        EXPECT_GT(message.size(), expected.size()) << "no description after the prefix";
    } else {
        EXPECT_EQ(message, expected);
    }
}

// Marked transient are the statuses 429, 500 and 503 and the connections that broke off before the
// answer was whole. Malformed answers, refused redirects and the other statuses, the 403 of a rate
// limit among them, are not. Sixteen redirects are followed, so a chain of 17 fails at its last
// one, and the message names 17.
const FailureCase failureCases[] = {
    {"OtherScheme", "ftp://127.0.0.1:%PORT/bytes/10", "Invalid protocol : \"ftp\""},
    {"NoScheme", "127.0.0.1:%PORT/bytes/10", "Invalid protocol : \"\""},
    {"RedirectToOtherScheme", "/redirect/1?to=file:///etc/passwd", "Invalid protocol : \"file\""},
    {"UnknownHost", "https://no-such-host.invalid/x", "Host name resolution for \"no-such-host.invalid\" failed."},
    {"StatusLineWithoutHttp", "/raw?line=FOO%20200%20OK", "Invalid protocol version in response: \"FOO 200 OK\""},
    {"StatusCodeNotANumber", "/raw?line=HTTP/1.1%20abc%20OK", "Invalid response status code: *"},
    {"NotFound", "/status/404", "Unexpected response status code: 404"},
    {"Unauthorized", "/status/401?h=WWW-Authenticate:Basic%20realm=x", "Unexpected response status code: 401"},
    {"ServerError", "/status/500", "Unexpected response status code: 500", true},
    {"Unavailable", "/status/503?h=Retry-After:5", "Unexpected response status code: 503", true},
    {"TooManyRequests", "/status/429", "Unexpected response status code: 429", true},
    {"PartialContentNotAskedFor", "/status/206", "Unexpected response status code: 206"},
    {"NoContent", "/status/204", "Unexpected response status code: 204"},
    {"RedirectWithoutLocation", "/status/302", "Unexpected response status code: 302"},
    {"MultipleChoicesIsNotFollowed", "/status/300?h=Location:/bytes/10", "Unexpected response status code: 300"},
    {"NotFoundAfterRedirects", "/redirect/3?to=/status/404", "Unexpected response status code: 404"},
    {"RateLimited", "/ratelimit", "Unexpected response status code: 403"},
    {"SeventeenthRedirect", "/redirect/17", "Maximum allowed redirects reached : 17"},
    {"SeventeenthAbsoluteRedirect", "/redirect/17?abs=1&code=307", "Maximum allowed redirects reached : 17"},
    {"ConnectionLostMidBody", "/bytes/1000?length=5000&abort=1", "Connection closed before the download was complete",
     true},
    {"HugeContentLength", "/bytes/1000?length=99999999999&abort=1",
     "Connection closed before the download was complete", true},
    // Without a length only the framing or an orderly TLS close ends a body.
    {"BodyWithoutLengthCutWithoutTlsClose", "/bytes/3000?close=1&blocks=1000,1000&pause=50&abort=1",
     "Connection closed before the download was complete", true},
    {"EmptyBodyWithoutLengthCutWithoutTlsClose", "/bytes/0?close=1&abort=1",
     "Connection closed before the download was complete", true},
    {"ChunkedBodyWithoutItsLastChunk", "/bytes/3000?chunked=1&blocks=1000&noend=1&abort=1",
     "Connection closed before the download was complete", true},
    {"ClosedWithoutAnswer", "/close", "Error reading data from socket", true},
    {"RedirectFromHttpsToHttp", "/redirect/1?to=http://127.0.0.1:%PORT/bytes/10",
     "Refusing to follow a redirect from HTTPS to HTTP"},
    {"RedirectChainEndingInHttp", "/redirect/3?abs=1&to=http://127.0.0.1:%PORT/bytes/10",
     "Refusing to follow a redirect from HTTPS to HTTP"},
    {"ChunkWithoutLineEnd", "/badchunk", "Chunk line end missing"},
};

// Uses each row's name in place of an index, so that the output tells which kind of failure went
// wrong.
INSTANTIATE_TEST_SUITE_P(Profile, RequestFailure, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST(RequestConnect, RefusedPortNamesHostPortAndTheSystemText)
{
    // Nothing listens on this port, so the system refuses the connection at once; the silent port
    // further down covers the case in which no reply comes.
    const int port = vyo::test::ClosedPort();
#ifdef Q_OS_WIN
    // Windows' text for WSAECONNREFUSED, whatever the system's language.
    const QString refused = vyo::WindowsErrorText(WSAECONNREFUSED);
#else
    const QString refused = QStringLiteral("Connection refused");
#endif
    HttpClient client;
    EXPECT_EQ(vyo::test::ErrorText([&] { Get(client, QStringLiteral("https://127.0.0.1:%1/x").arg(port)); }),
              QStringLiteral("Connect to 127.0.0.1:%1 failed: %2").arg(port).arg(refused));
    EXPECT_TRUE(client.failureIsTransient());
}

// The message alone would not show whether the client had contacted the target before it refused.
// A second server therefore listens there and must have seen neither a handshake nor a request.
TEST(RequestProfile, RedirectToHttpIsRefusedBeforeAnyRequestGoesThere)
{
    TestServer server;
    TestServer plain; // stands in for the http target: nothing may reach it
    const QString target = QStringLiteral("http://127.0.0.1:%1/bytes/10").arg(plain.port());
    EXPECT_EQ(vyo::test::ErrorText([&] { Get(server.url(QStringLiteral("/redirect/1?to=") + target)); }),
              QStringLiteral("Refusing to follow a redirect from HTTPS to HTTP"));
    EXPECT_EQ(plain.handshakeCount(), 0);
    EXPECT_TRUE(plain.requests().isEmpty());
}

// No byte for the stall limit fails the request, in every phase after the
// connection is up; a slow body that keeps coming does not.
TEST(RequestStall, NoDataForTheStallLimitFails)
{
    // 400 ms: the message names it rounded up to whole seconds.
    vyo::test::ScopedNetworkSettings network;
    network.change([](vyo::NetworkSettings &settings) { settings.StallLimitMs = 400; });
    TestServer server;
    // The last row takes longer in all than the limit, at least 450 ms for four blocks 150 ms
    // apart, but no single gap reaches 400 ms. It passes only if each block starts the limit anew.
    const struct
    {
        const char *name;
        const char *path;
        const char *error; // "" for success
    } cases[] = {
        {"no answer", "/hang", "Connection timed out: no data received for 1 seconds"},
        {"stall after the headers", "/bytes/3000?blocks=0&pause=60000",
         "Connection timed out: no data received for 1 seconds"},
        {"stall in the body", "/bytes/3000?blocks=1000&pause=60000",
         "Connection timed out: no data received for 1 seconds"},
        {"slow but steady", "/bytes/4000?block=1000&pause=150", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        QElapsedTimer timer;
        timer.start();
        const QString error = vyo::test::ErrorText([&] { Get(client, server.url(QString::fromUtf8(c.path))); });
        EXPECT_EQ(error, *c.error ? QString::fromUtf8(c.error) : vyo::test::NoError);
        if (*c.error) {
            EXPECT_TRUE(client.failureIsTransient());
            // The limit must have run out, with 20 ms allowed for the timers' precision. The upper
            // bound lies far below the server's pause of 60 s, so the end does not come from
            // there.
            EXPECT_GE(timer.elapsed(), 380);
            EXPECT_LT(timer.elapsed(), 8000);
        }
    }
}

// A body that trickles in never trips the stall limit; the deadline ends
// it, redirects included, and only when one is set.
TEST(RequestDeadline, ATricklingAnswerEndsAtTheDeadline)
{
    vyo::test::ScopedNetworkSettings network;
    network.change([](vyo::NetworkSettings &settings) { settings.StallLimitMs = 400; });
    TestServer server;
    // Bytes 150 ms apart stay within the stall limit of 400 ms, and 200 of them would take about
    // 30 s, so only the deadline can end the first three rows. The redirect's target has
    // semicolons between its parameters, since an ampersand would end the "to" parameter.
    const struct
    {
        const char *name;
        const char *path;
        const char *error; // "" for success
    } cases[] = {
        {"a byte every 150 ms", "/bytes/200?block=1&pause=150",
         "Connection timed out: no complete answer within 2 seconds"},
        {"chunked, a byte every 150 ms", "/bytes/200?block=1&pause=150&chunked=1",
         "Connection timed out: no complete answer within 2 seconds"},
        {"trickling after two redirects", "/redirect/2?to=/bytes/200;block=1;pause=150",
         "Connection timed out: no complete answer within 2 seconds"},
        {"whole within the deadline", "/bytes/4000?block=1000&pause=100", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        // 1500 ms, which the message rounds up to 2 seconds. The last row needs only about 400 ms
        // for its four blocks and must not be affected.
        client.setDeadline(1500);
        QElapsedTimer timer;
        timer.start();
        const QString error = vyo::test::ErrorText([&] { Get(client, server.url(QString::fromUtf8(c.path))); });
        EXPECT_EQ(error, *c.error ? QString::fromUtf8(c.error) : vyo::test::NoError);
        if (*c.error) {
            // Unlike a stall, an expired deadline is not reported as transient, although both
            // messages begin with the same words.
            EXPECT_FALSE(client.failureIsTransient());
            EXPECT_GE(timer.elapsed(), 1450);
        }
    }
    // The general deadline in the settings is separate from the one set on a client above, so it
    // still has its default of 60 s. A change to the settings is seen by the next call.
    EXPECT_EQ(vyo::RequestDeadlineMs(), 60000);
    network.change([](vyo::NetworkSettings &settings) { settings.RequestDeadlineMs = 700; });
    EXPECT_EQ(vyo::RequestDeadlineMs(), 700);
}

// The stall limit the settings give, and the whole seconds its message
// names (rounded up).
TEST(RequestStall, TheLimitIsThirtySecondsUnlessTheSettingsSetIt)
{
    vyo::test::ScopedNetworkSettings network;
    EXPECT_EQ(vyo::StallLimitMs(), 30000);
    EXPECT_EQ(vyo::StallLimitSeconds(), 30);
    // 400 must be named as 1 second and not as 0, and 1500 as 2, while whole seconds such as 2000
    // stay as they are.
    const struct
    {
        qint64 limitMs;
        int named;
    } cases[] = {{7000, 7}, {400, 1}, {1500, 2}, {2000, 2}, {30000, 30}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limitMs);
        network.change([&](vyo::NetworkSettings &settings) { settings.StallLimitMs = c.limitMs; });
        EXPECT_EQ(vyo::StallLimitMs(), c.limitMs);
        EXPECT_EQ(vyo::StallLimitSeconds(), c.named);
    }
}

// A 206 is accepted here because a range was asked for; the failure table has the same status
// refused without one. The range starts at byte 1000 of 3000, so the body is the last 2000 bytes
// of the pattern. If-Range ties the request to the validator: when it no longer matches, a server
// sends the whole content with a 200 instead.
TEST(RequestRange, AskedRangeAcceptsThe206AndSendsTheValidator)
{
    TestServer server;
    HttpClient client;
    client.setRange(1000, "\"v1\"");
    const Received received = Get(client, server.url(QStringLiteral("/ranged/3000")));
    EXPECT_EQ(client.status(), 206);
    EXPECT_EQ(received.body(), PatternBytes(3000).mid(1000));
    EXPECT_EQ(vyo::HeaderValue(client.headerLines(), "content-range"), QByteArray("bytes 1000-2999/3000"));
    EXPECT_TRUE(server.requestHeaders().contains(QStringLiteral("Range: bytes=1000-")));
    EXPECT_TRUE(server.requestHeaders().contains(QStringLiteral("If-Range: \"v1\"")));
}

TEST(RequestConditional, A304IsAcceptedOnlyWhenAskedForWithIfNoneMatch)
{
    // The server decides whether the ETag matches, and it does so for the weak form too. The
    // client's part is to accept the 304 if it sent If-None-Match, and to refuse it in the last
    // row, where it did not.
    const struct
    {
        const char *name;
        QByteArray ifNoneMatch; // empty: a plain request
        const char *path;
        long status;
        QByteArray body;
        QString error;
    } cases[] = {
        {"same ETag", "\"abc\"", "/listing", 304, {}, {}},
        {"weak form of the same ETag", "W/\"abc\"", "/listing", 304, {}, {}},
        {"another ETag", "\"old\"", "/listing", 200, "[1]", {}},
        {"plain request", {}, "/listing", 200, "[1]", {}},
        {"304 to a plain request", {}, "/status/304", 304, {}, QStringLiteral("Unexpected response status code: 304")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        server.route(QStringLiteral("/listing"), 200, "[1]", {{QStringLiteral("ETag"), QStringLiteral("\"abc\"")}});
        HttpClient client;
        // Also called with an empty value, which must leave the header out altogether; the check
        // of the sent lines below shows it.
        client.setIfNoneMatch(c.ifNoneMatch);
        // Declared outside the call, so that it is still there, and empty, when Get throws.
        Received received;
        EXPECT_EQ(vyo::test::ErrorText([&] { received = Get(client, server.url(QString::fromUtf8(c.path))); }),
                  c.error.isEmpty() ? vyo::test::NoError : c.error);
        EXPECT_EQ(client.status(), c.status);
        EXPECT_EQ(received.body(), c.body);
        // Exactly one answer was given: neither an accepted nor a refused 304 makes the client ask
        // again.
        EXPECT_EQ(server.statuses(), QList<int>{int(c.status)});
        const QStringList sent = server.requestHeaders().filter(QStringLiteral("If-None-Match"));
        EXPECT_EQ(sent, c.ifNoneMatch.isEmpty()
                            ? QStringList()
                            : QStringList{QStringLiteral("If-None-Match: ") + QString::fromLatin1(c.ifNoneMatch)});
        // A 304 has no body, but its header lines must stay readable, so that the caller can see
        // which ETag was confirmed.
        if (c.status == 304 && c.error.isEmpty()) {
            EXPECT_EQ(vyo::HeaderValue(client.headerLines(), "etag"), QByteArray("\"abc\""));
        }
    }
}

TEST(RequestConnect, SilentPortTimesOutAfterTheConnectTimeOut)
{
    vyo::test::SilentPort silent;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(vyo::test::ErrorText([&] { Get(QStringLiteral("https://127.0.0.1:%1/x").arg(silent.port())); }),
              QStringLiteral("Connection to 127.0.0.1:%1 timed out.").arg(silent.port()));
    // The lower bound shows that the client waited and was not refused at once, the upper that it
    // did not leave the end to the system's own, much longer time-out.
    EXPECT_GE(timer.elapsed(), 2500);
    EXPECT_LT(timer.elapsed(), 8000);
}

#ifndef Q_OS_WIN
// A loopback port that hands each connection to `serve` (on a thread of its
// own) and then closes it: a plain TCP peer for what the TLS test server
// cannot do.
class RawPort
{
public:
    // The port number in the address is 0, so the system picks a free one, which getsockname then
    // reads back. The thread starts last, when the socket is listening and the members that run()
    // uses are set. A client can connect as soon as the constructor returns.
    explicit RawPort(std::function<void(int connection)> serve)
        : serve_(std::move(serve))
    {
        listening_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname reads this as the size of the buffer before it writes the size used, so it
        // must be set beforehand.
        socklen_t length = sizeof address;
        if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listening_, 16) != 0 ||
            ::getsockname(listening_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "cannot open a port: " << std::strerror(errno);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    // The thread must have ended before the socket is closed, or it could poll a descriptor that
    // is no longer valid. The join waits for up to one poll of 50 ms, or for as long as serve_ is
    // still busy with a connection.
    ~RawPort()
    {
        stop_ = true;
        thread_.join();
        ::close(listening_);
    }
    // The thread works on this very object and the destructor closes its socket, so there must be
    // no second owner.
    RawPort(const RawPort &) = delete;
    RawPort &operator=(const RawPort &) = delete;

    int port() const { return port_; }

    // Resets the connection (RST) once the client's first bytes arrive.
    static void Reset(int connection)
    {
        // Waiting for the first byte puts the reset inside the TLS handshake: the TCP connection
        // is already up, and the client has begun to send.
        char hello[1];
        (void)::recv(connection, hello, sizeof hello, 0);
        // Lingering switched on with a time of 0 makes the close() that run() does next drop the
        // connection with a reset, instead of ending it in the usual order.
        const linger reset{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    // Reads the request's header block, then sends `answer` as it is.
    static void Answer(int connection, const QByteArray &answer)
    {
        QByteArray request;
        char buffer[1024];
        // One recv may return only a part of the headers, so it reads on until the empty line that
        // ends them. Closing a socket with unread input can also cause a reset, which could cost
        // the client the answer.
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            // 0 means that the client has closed its side and a negative number is an error; in
            // both cases nobody is left to answer.
            if (n <= 0)
                return;
            request.append(buffer, qsizetype(n));
        }
        (void)::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
    }

private:
    // Handles one connection after another on the port's thread; further clients wait in the
    // listen queue until serve_ has returned.
    void run()
    {
        while (!stop_) {
            pollfd waiting{listening_, POLLIN, 0};
            // Waits for at most 50 ms and then looks at stop_ again. A plain accept would block
            // until another client came, and the destructor's join with it.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept(listening_, nullptr, nullptr);
            if (connection < 0)
                continue;
            serve_(connection);
            ::close(connection);
        }
    }

    // Must leave the connection's descriptor open, because run() closes it after the call; closing
    // it twice could hit a descriptor opened in between.
    std::function<void(int)> serve_;
    int listening_ = -1;
    int port_ = 0;
    // Set by the thread that destroys the object and read by the one in run(), hence atomic.
    std::atomic<bool> stop_{false};
    // Started in the constructor's body and joined in the destructor; destroying a thread that is
    // still joinable would end the whole program.
    std::thread thread_;
};
#endif

// Failures of the connection itself, before any answer, that are likely to
// pass are told as such, so a download tries again.
TEST(RequestConnect, AConnectTimeOutAndAResetTlsHandshakeAreTransient)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: the resetting port uses the host's sockets";
#else
    vyo::test::SilentPort silent;
    RawPort resetting(&RawPort::Reset);
    const struct
    {
        const char *name;
        QString url;
        QString message; // its start
    } cases[] = {
        {"connect time-out", QStringLiteral("https://127.0.0.1:%1/x").arg(silent.port()),
         QStringLiteral("Connection to 127.0.0.1:%1 timed out.").arg(silent.port())},
        {"reset during the TLS handshake", QStringLiteral("https://127.0.0.1:%1/x").arg(resetting.port()),
         QStringLiteral("Connect to 127.0.0.1:%1 failed: ").arg(resetting.port())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient client;
        const QString error = vyo::test::ErrorText([&] { Get(client, c.url); });
        // The description after the colon depends on the TLS library and is not part of the
        // expected text, so only the start is compared.
        EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
        EXPECT_TRUE(client.failureIsTransient());
    }
#endif
}

// Over plain http a body is complete by the same rule as over https: all
// its Content-Length bytes, or its chunked framing. Without either, the end
// of the connection cannot show that it is whole (plain http has no TLS
// close), so it is refused like a body cut short.
TEST(RequestBody, OverPlainHttpAClosedConnectionDoesNotMakeABodyWhole)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Linux only: the plain http peer uses the host's sockets";
#else
    // The chunked row gives the length of each piece before it: 5 for "hello", 6 for " world" with
    // its blank, and 0 for the end. These are the same 11 bytes that the row above announces with
    // Content-Length.
    const struct
    {
        const char *name;
        QByteArray answer;
        QByteArray body; // empty: refused
    } cases[] = {
        {"ended by the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello world", {}},
        {"empty, ended by the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", {}},
        {"with its length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", "hello world"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         "hello world"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The port's thread uses c by reference. That holds because the destructor joins the
        // thread at the end of each round, before the loop moves on.
        RawPort server([&c](int connection) { RawPort::Answer(connection, c.answer); });
        HttpClient client;
        QByteArray body;
        const QString error = vyo::test::ErrorText(
            [&] { body = Get(client, QStringLiteral("http://127.0.0.1:%1/x").arg(server.port())).body(); });
        if (c.body.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("Connection closed before the download was complete"));
            EXPECT_TRUE(client.failureIsTransient());
        } else {
            EXPECT_EQ(error, vyo::test::NoError);
            EXPECT_EQ(body, c.body);
        }
    }
#endif
}

struct CertificateCase
{
    const char *name;
    TestServer::Certificate certificate;
    // Whether VYO_CA_BUNDLE names the test CA. False only in the row whose certificate is itself
    // good, so that the missing trust is the one reason to fail.
    bool trustTestCa;
};

void PrintTo(const CertificateCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestCertificate : public testing::TestWithParam<CertificateCase>
{
};

// Verification stays on: a certificate nobody vouches for, or one for
// another host, fails the connection with libcurl's description.
TEST_P(RequestCertificate, FailsTheConnection)
{
    if (!GetParam().trustTestCa && vyo::test::RunningUnderWine())
        GTEST_SKIP() << "Wine's Schannel accepts any certificate when no CA file is given; Windows checks it";
    // The server is told to leave the environment alone, since the test sets VYO_CA_BUNDLE itself,
    // differently for each row.
    TestServer server(TestServer::Options{.certificate = GetParam().certificate, .setEnvironment = false});
    vyo::test::ScopedEnvironment environment;
    environment.set("VYO_CA_BUNDLE", GetParam().trustTestCa ? TestServer::caPath() : QString());
    const QString message = vyo::test::ErrorText([&] { Get(server.url(QStringLiteral("/bytes/10"))); });
    const QString prefix = QStringLiteral("Connect to %1:%2 failed: ").arg(TestServer::HostName()).arg(server.port());
    EXPECT_TRUE(message.startsWith(prefix)) << message.toStdString();
    // More than five characters must follow the prefix, so that an empty or stunted description
    // does not pass.
    EXPECT_GT(message.size(), prefix.size() + 5) << message.toStdString();
    EXPECT_TRUE(server.requests().isEmpty()) << "no request may reach an unverified server";
}

// Each row has one thing wrong: who signed the certificate, the host it was made for, or the CA
// file that the client is not given.
const CertificateCase certificateCases[] = {
    {"UnknownCa", TestServer::Certificate::UnknownCa, true},
    {"WrongHost", TestServer::Certificate::WrongHost, true},
    {"TestCaNotTrusted", TestServer::Certificate::Trusted, false},
};

INSTANTIATE_TEST_SUITE_P(Tls, RequestCertificate, testing::ValuesIn(certificateCases),
                         [](const testing::TestParamInfo<CertificateCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Bodies that arrive whole, in blocks of at most 4096 bytes.

struct BodyCase
{
    const char *name;
    const char *path;
    qint64 size; // of PatternBytes
};

void PrintTo(const BodyCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestBody : public testing::TestWithParam<BodyCase>
{
};

// The joined body shows that neither redirects nor framing leave a trace in the data. The blocks
// are then checked one by one: none may be empty, and none larger than HttpBlockSize, however
// large the pieces the server sends.
TEST_P(RequestBody, ArrivesWholeInSmallBlocks)
{
    if (vyo::test::BodyUnreadableUnderWine(GetParam().path))
        GTEST_SKIP() << vyo::test::WineCloseReason;
    TestServer server;
    const Received received = Get(server.url(QString::fromUtf8(GetParam().path)));
    EXPECT_EQ(received.body(), PatternBytes(GetParam().size));
    for (const QByteArray &block : received.blocks) {
        EXPECT_GT(block.size(), 0);
        EXPECT_LE(block.size(), vyo::HttpBlockSize);
    }
}

// A chunk of 65536 bytes has to be split, into at least 16 blocks of 4096. In the last row the
// server sends 100 bytes but announces 60, and the body ends at the announced length without an
// error. The redirect codes 301, 303, 307 and 308 are all followed, unlike the 300 in the failure
// table.
const BodyCase bodyCases[] = {
    {"ContentLength", "/bytes/300000", 300000},
    {"Chunked", "/bytes/300000?chunked=1&block=10000", 300000},
    {"ChunkedLargePieces", "/bytes/100000?chunked=1&block=65536", 100000},
    {"CloseDelimited", "/bytes/300000?close=1", 300000},
    {"CloseDelimitedSlowPieces", "/bytes/9000?close=1&block=3000&pause=50", 9000},
    {"ContentLengthInCapitals", "/bytes/5000?lengthname=CONTENT-LENGTH", 5000},
    {"SixteenRelativeRedirects", "/redirect/16?to=/bytes/70000", 70000},
    {"SixteenAbsoluteRedirects", "/redirect/16?abs=1&to=/bytes/70000", 70000},
    {"Redirect301", "/redirect/2?code=301&to=/bytes/100", 100},
    {"Redirect303", "/redirect/2?code=303&to=/bytes/100", 100},
    {"Redirect307", "/redirect/2?code=307&to=/bytes/100", 100},
    {"Redirect308", "/redirect/2?code=308&to=/bytes/100", 100},
    {"ContentLengthShorterThanBody", "/bytes/100?length=60", 60},
};

INSTANTIATE_TEST_SUITE_P(Profile, RequestBody, testing::ValuesIn(bodyCases),
                         [](const testing::TestParamInfo<BodyCase> &info) { return info.param.name; });

// Sixteen redirects and the final answer make 17 requests. As many handshakes show that no
// connection is used again for the next one, even though all go to the same server.
TEST(RequestProfile, SixteenRedirectsUseSeventeenConnections)
{
    TestServer server;
    EXPECT_EQ(Get(server.url(QStringLiteral("/redirect/16?to=/bytes/10"))).body(), PatternBytes(10));
    EXPECT_EQ(server.requests().size(), 17);
    EXPECT_EQ(server.handshakeCount(), 17);
}

// The result must hold nothing of the redirect's own answer, and the requests recorded by the
// server show to which path the relative target was resolved.
TEST(RequestProfile, RelativeRedirectDeliversOnlyTheFinalBody)
{
    TestServer server;
    server.route(QStringLiteral("/final"), "the final body");
    // "../final" from /redirect/1 is /final.
    const Received received = Get(server.url(QStringLiteral("/redirect/1?to=../final")));
    EXPECT_EQ(received.body(), QByteArray("the final body"));
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("/redirect/1?to=../final"), QStringLiteral("/final")}));
}

// The receiver is not called with a size of 0, so a caller learns of an empty body only from get
// returning without an error.
TEST(RequestProfile, EmptyBodyDeliversNoBlock)
{
    TestServer server;
    for (const char *path : {"/bytes/0", "/bytes/0?chunked=1", "/bytes/0?close=1"}) {
        if (vyo::test::BodyUnreadableUnderWine(path)) {
            std::cout << "not under Wine: " << path << ": " << vyo::test::WineCloseReason << '\n';
            continue;
        }
        const Received received = Get(server.url(QString::fromUtf8(path)));
        EXPECT_TRUE(received.blocks.empty()) << path;
    }
}

// The server sends 600 bytes and 300 ms later the other 400. The client must hand on what has
// arrived instead of filling a block of 4096 first, or a slow download would show its progress
// late.
TEST(RequestProfile, FirstBlockIsWhatCameWithTheHeaders)
{
    TestServer server;
    const Received received = Get(server.url(QStringLiteral("/bytes/1000?blocks=600,400&pause=300")));
    // Ends the test if it fails, because the next two lines index the vector.
    ASSERT_EQ(received.blocks.size(), 2u);
    EXPECT_EQ(received.blocks[0].size(), 600);
    EXPECT_EQ(received.blocks[1].size(), 400);
    EXPECT_EQ(received.body(), PatternBytes(1000));
}

TEST(RequestProfile, SendsOnlyUserAgentBesideTheClientsOwnHeaders)
{
    TestServer server;
    // The body of this answer is the list of header lines as they reached the server, so the check
    // covers what was really sent.
    const QByteArray echoed = Get(server.url(QStringLiteral("/echo"))).body();
    const QStringList lines = QString::fromLatin1(echoed).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("User-Agent:"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("User-Agent: Mozilla/5.0")});
    // A list of permitted names, so that a header added later fails here whatever its value.
    for (const QString &line : lines) {
        const QString name = line.section(u':', 0, 0).toLower();
        EXPECT_TRUE(name == u"host" || name == u"user-agent" || name == u"accept") << line.toStdString();
    }
}

// The lines of a redirect must be dropped when the next answer begins, which is why no Location
// may be left. They are stored without the status line and without line ends. Lookup ignores case,
// and a missing header gives no value at all, which differs from an empty one.
TEST(RequestProfile, HeaderLinesAreThoseOfTheFinalResponse)
{
    TestServer server;
    server.route(QStringLiteral("/final"), 200, "x", {{QStringLiteral("X-Final"), QStringLiteral("yes")}});
    HttpClient client;
    Get(client, server.url(QStringLiteral("/redirect/2?to=/final")));
    const QList<QByteArray> &lines = client.headerLines();
    EXPECT_TRUE(lines.contains(QByteArray("X-Final: yes")));
    EXPECT_TRUE(lines.contains(QByteArray("Content-Length: 1")));
    for (const QByteArray &line : lines) {
        EXPECT_FALSE(line.toLower().startsWith("location")) << line.constData();
        EXPECT_FALSE(line.startsWith("HTTP/")) << line.constData();
        EXPECT_FALSE(line.endsWith('\r') || line.endsWith('\n')) << line.constData();
    }
    EXPECT_EQ(vyo::HeaderValue(lines, "content-LENGTH"), QByteArray("1"));
    EXPECT_EQ(vyo::HeaderValue(lines, "x-final"), QByteArray("yes"));
    EXPECT_FALSE(vyo::HeaderValue(lines, "location").has_value());
}

// A receiver may look up the announced length as soon as it gets data, so all header lines must be
// in place before the first block is handed over.
TEST(RequestProfile, HeaderLinesAreThereInTheFirstBlockAndAfterARefusedStatus)
{
    TestServer server;
    HttpClient client;
    std::optional<QByteArray> lengthAtFirstBlock;
    client.get(server.url(QStringLiteral("/bytes/5000?lengthname=CONTENT-LENGTH")), [&](const char *, qint64 size) {
        // 5000 bytes do not fit into one block of 4096, so the receiver runs more than once; only
        // its first call may set the value.
        if (!lengthAtFirstBlock)
            lengthAtFirstBlock = vyo::HeaderValue(client.headerLines(), "content-length");
        return size;
    });
    EXPECT_EQ(lengthAtFirstBlock, QByteArray("5000"));

    // The same client is used again, and its lines must now be those of the refused answer. They
    // are kept although get throws, so that a caller can still read the rate limit's headers.
    EXPECT_EQ(vyo::test::ErrorText([&] { Get(client, server.url(QStringLiteral("/ratelimit"))); }),
              QStringLiteral("Unexpected response status code: 403"));
    EXPECT_EQ(vyo::HeaderValue(client.headerLines(), "x-ratelimit-remaining"), QByteArray("0"));
}

// The status is judged before any of the body is passed on, so the text of an error page cannot
// end up in what the receiver stores.
TEST(RequestProfile, RefusedStatusDeliversNoBodyByte)
{
    TestServer server;
    HttpClient client;
    int blocks = 0;
    const QString message = vyo::test::ErrorText([&] {
        client.get(server.url(QStringLiteral("/status/404")), [&](const char *, qint64 size) {
            ++blocks;
            return size;
        });
    });
    EXPECT_EQ(message, QStringLiteral("Unexpected response status code: 404"));
    EXPECT_EQ(blocks, 0);
}

// ---------------------------------------------------------------------------
// The receiver ends a transfer.

TEST(RequestReceiver, ErrorFromTheReceiverEndsTheTransferUnchanged)
{
    TestServer server;
    HttpClient client;
    int blocks = 0;
    QElapsedTimer timer;
    timer.start();
    const QString message = vyo::test::ErrorText([&] {
        // 200 blocks, one every 50 ms: about 10 s if the transfer went on.
        client.get(server.url(QStringLiteral("/bytes/200000?block=1000&pause=50")),
                   [&](const char *, qint64) -> qint64 {
                       // The error must leave get as it was thrown, not replaced by a message
                       // about a failed write. The count of 2 afterwards shows that no block was
                       // delivered after it.
                       if (++blocks == 2)
                           throw vyo::Error(QStringLiteral("stop here"));
                       return 1000;
                   });
    });
    EXPECT_EQ(message, QStringLiteral("stop here"));
    EXPECT_EQ(blocks, 2);
    EXPECT_LT(timer.elapsed(), 3000);
}

// The receiver returns how many bytes it took. Taking 99 of 100 in the first block of a body with
// a length ends the transfer with an error. Since the number is not looked at in the other cases,
// a receiver has to throw to report a failure there.
TEST(RequestReceiver, ShortWriteOfTheFirstBlockFails)
{
    TestServer server;
    HttpClient client;
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  client.get(server.url(QStringLiteral("/bytes/100")),
                             [](const char *, qint64 size) { return size - 1; });
              }),
              QStringLiteral("Stream write error"));
    // Chunked bodies and later blocks are not checked.
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  client.get(server.url(QStringLiteral("/bytes/100?chunked=1")),
                             [](const char *, qint64) { return 0; });
              }),
              vyo::test::NoError);
    int calls = 0;
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  // Takes the first block of 600 whole and reports 0 for the second; two calls and
                  // no error show that the transfer ran to its end.
                  client.get(server.url(QStringLiteral("/bytes/1000?blocks=600,400&pause=100")),
                             [&](const char *, qint64 size) { return ++calls == 1 ? size : 0; });
              }),
              vyo::test::NoError);
    EXPECT_EQ(calls, 2);
}

// The abort check ends a transfer that is waiting, within a bounded time.
struct AbortCase
{
    const char *name;
    const char *path; // on the test server, or "silent" for a port that never answers
};

void PrintTo(const AbortCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestAbort : public testing::TestWithParam<AbortCase>
{
};

TEST_P(RequestAbort, EndsWithinTheBound)
{
    TestServer server;
    vyo::test::SilentPort silent;
    const QString path = QString::fromUtf8(GetParam().path);
    // The word "silent" stands for an address that is known only once the silent port is open, so
    // the table cannot hold it.
    const QString url =
        path == u"silent" ? QStringLiteral("https://127.0.0.1:%1/x").arg(silent.port()) : server.url(path);
    HttpClient client;
    QElapsedTimer timer;
    qint64 abortedAfter = -1;
    timer.start();
    // While nothing arrives the receiver is not called, so the client has to ask this check by
    // itself. It turns true after 400 ms, and get must then fail with the text given here within
    // one more second.
    client.setAbortCheck([&] { return timer.elapsed() >= 400; }, QStringLiteral("Download terminated by user"));
    const QString message =
        vyo::test::ErrorText([&] { client.get(url, [&](const char *, qint64 size) { return size; }); });
    // Read once, so that both bounds judge the same moment.
    abortedAfter = timer.elapsed();
    EXPECT_EQ(message, QStringLiteral("Download terminated by user"));
    EXPECT_GE(abortedAfter, 400);
    EXPECT_LT(abortedAfter, 1400) << "the abort check must run while the connection is silent";
}

// One row for each phase in which a client can wait: for the answer, for more of the body, and for
// the connection itself. The pause of 5 s is longer than the bound of 1400 ms, so new data cannot
// be what ends the wait.
const AbortCase abortCases[] = {
    {"WaitingForTheAnswer", "/hang"},
    {"WaitingForData", "/bytes/3000?blocks=1000,1000&pause=5000"},
    {"Connecting", "silent"},
};

INSTANTIATE_TEST_SUITE_P(Profile, RequestAbort, testing::ValuesIn(abortCases),
                         [](const testing::TestParamInfo<AbortCase> &info) { return info.param.name; });

} // namespace
