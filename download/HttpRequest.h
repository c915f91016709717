#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vyo {

// The largest body block the request profile hands to its receiver.
inline constexpr qint64 HttpBlockSize = 4096;

// One GET with the launcher's request profile, over libcurl:
// - a fresh connection for the request and every redirect hop, none kept;
// - redirects followed for 301, 302, 303, 307 and 308, relative locations
//   resolved, at most 16 (the 17th fails);
// - the single added header "User-Agent: Mozilla/5.0";
// - http and https only, also for redirect targets;
// - a 3000 ms connect time-out, and a stall limit: no byte for
//   StallLimitSeconds() (30 s) fails with "Connection timed out: no data
//   received for 30 seconds";
// - redirects never from https to http ("Refusing to follow a redirect from
//   HTTPS to HTTP");
// - only a final 200 accepted (also 206 when asked for with setRange, and
//   304 when asked for with setIfNoneMatch), checked before any body byte
//   is delivered;
// - a body is complete only with all its Content-Length bytes, or without
//   one, when it ended by its chunked framing or by an orderly TLS close
//   (so over plain http, never by the connection's end alone);
//   anything else fails with "Connection closed before the download was
//   complete";
// - TLS with the host name sent and the certificate verified against the
//   system's roots (plus the CA file of endpoints::ExtraCaBundle()) and the
//   host name; verification is never switched off.
// - every hop through the proxy ProxyFor() names for its address (the Proxy
//   setting, the environment, the system's settings), or directly; a proxy
//   that refuses with 407 and offers Basic gets the login the player gave
//   in this run, else the player is asked (AskProxyLogin), and once more
//   after a refused answer: a second refusal fails with "The proxy
//   host:port did not accept the user name and password.". A failure
//   through a proxy starts with "Through the proxy host:port: ".
// Every failure raises vyo::Error with the player-facing text, for example
// "Unexpected response status code: 404" or "Connect to host:443 failed: ...".
//
// Every hop (the request and each redirect) is written to the log: address
// (credentials redacted), the proxy and where it came from, status, body
// bytes, duration and any failure.
//
// Each get() uses a new libcurl handle; the object only keeps the header
// lines of the last response it saw. Not shared between threads: every
// callback runs on the thread that called get().
class HttpClient
{
public:
    // Receives the body of the final 200 response in order, in blocks of at
    // most HttpBlockSize bytes, the first being the part of the body that
    // came with the headers. Returns how many bytes the receiver stored. It
    // may throw vyo::Error: the transfer then ends (the connection is
    // closed) and get() raises that error unchanged.
    using BlockHandler = std::function<qint64(const char *data, qint64 size)>;
    // Polled from libcurl's transfer-info callback on the requesting thread:
    // while resolving, connecting, waiting for the answer and between blocks,
    // at least every 100 ms. Returning true aborts the transfer at once.
    using AbortCheck = std::function<bool()>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Makes get() poll `check`; an abort raises vyo::Error(`message`).
    void setAbortCheck(AbortCheck check, QString message);

    // Bounds each later get() as a whole, redirects included, to `ms`
    // milliseconds (0: no bound): past it the transfer ends with
    // "Connection timed out: no complete answer within N seconds", however
    // steadily bytes arrive. Not a transient failure.
    void setDeadline(qint64 ms);

    // Holds each later get() to at most `bytesPerSecond` received on
    // average (0: no limit).
    void setMaxReceiveSpeed(qint64 bytesPerSecond);

    // Asks for the body from byte `from` on, sending "Range: bytes=<from>-"
    // and "If-Range: <validator>"; a 206 answer is then accepted beside a
    // 200 (which carries the whole body). Reading the Content-Range is the
    // caller's job. `from` 0 asks for the whole body again.
    void setRange(qint64 from, const QByteArray &validator);

    // Makes the request conditional: sends "If-None-Match: <etag>" (when
    // `etag` is not empty), and a 304 answer is then accepted as a success
    // without a body: get() returns without calling the receiver and status()
    // is 304. An empty `etag` makes the request plain again.
    void setIfNoneMatch(const QByteArray &etag);

    // The status of the final response of the last get(); 0 when none
    // arrived. Already set when its first body block reaches the receiver.
    long status() const;

    // Whether the last get() failed in a way that is likely to pass: the
    // connection refused, reset or closed early, no data within the stall
    // limit, or a status 408, 429, 500, 502, 503 or 504. False after a
    // success, an abort or a failure raised by the receiver.
    bool failureIsTransient() const;

    // GETs `url` and hands the body to `onBlock`. A non-chunked first block
    // that the receiver does not store in full fails with "Stream write
    // error"; for later blocks the stored count is not looked at.
    void get(const QString &url, const BlockHandler &onBlock);

    // The header lines of the final response ("Name: value" as received,
    // without the line end), cleared at every redirect hop. Complete when the
    // first block reaches the BlockHandler, and still there after get()
    // raised for a non-200 status (e.g. to read a rate-limit answer).
    const QList<QByteArray> &headerLines() const;

private:
    // One hop of get() through the proxy its address takes (ProxyRoute.h),
    // asking for the proxy's user name and password when it wants them.
    QString performThroughProxy(const QString &url, const BlockHandler &onBlock);
    // One hop of get(), written to the log (platform/Log.h).
    QString performLogged(const QString &url, const BlockHandler &onBlock);

    struct Impl;
    std::unique_ptr<Impl> d;
};

// The value of the first line in `headerLines` whose name (the text before
// the first colon) equals `name` ignoring case, with leading blanks skipped;
// nothing when there is no such line.
std::optional<QByteArray> HeaderValue(const QList<QByteArray> &headerLines, QByteArrayView name);

// The overall deadline of a listing or a connectivity probe
// (NetworkSettings::RequestDeadlineMs, 60 s unless app/ or a test sets it).
qint64 RequestDeadlineMs();

// How long a request may go without receiving a byte, in whole seconds
// rounded up, as the failure's message names it.
int StallLimitSeconds();

// The same limit in milliseconds (NetworkSettings::StallLimitMs, 30 s unless
// app/ or a test sets it).
qint64 StallLimitMs();

} // namespace vyo
