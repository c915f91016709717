#include "HttpRequest.h"

#include "download/CurlSupport.h"
#include "download/RedactUrl.h"
#include "download/ResponseHeaders.h"
#include "download/TlsCloseWatch.h"
#include "platform/Error.h"
#include "platform/Log.h"

#ifdef Q_OS_WIN
#include "platform/WindowsError.h"

#include <winsock2.h>
#endif

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

namespace vyo {

namespace {

// The system's text for a socket error: errno on Linux, a Winsock code on
// Windows (read with FormatMessageW, which Qt's text does not use).
QString SystemErrorText(long code)
{
#ifdef Q_OS_WIN
    return WindowsErrorText(static_cast<unsigned long>(code));
#else
    return qt_error_string(int(code));
#endif
}

constexpr int MaxRedirects = 16;
// How long one wait for socket activity may last; bounds how late an abort
// check runs while the connection is silent.
constexpr int PollIntervalMs = 100;

QString SchemeOf(const QString &url)
{
    const qsizetype end = url.indexOf(QLatin1String("://"));
    return end < 0 ? QString() : url.left(end);
}

bool IsHttpScheme(const QString &scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString HostOf(const QString &url)
{
    return QUrl(url).host();
}

// "host:port", the port implied by the scheme when the URL names none.
QString HostAndPortOf(const QString &url)
{
    const QUrl parsed(url);
    const bool https = parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QString host = parsed.host();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return host + u':' + QString::number(parsed.port(https ? 443 : 80));
}

bool IsFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString TextOf(const char *text)
{
    return QString::fromLocal8Bit(text).trimmed();
}

bool IsHttps(const QString &url)
{
    return SchemeOf(url).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString ClosedEarlyText()
{
    return QStringLiteral("Connection closed before the download was complete");
}

QString StalledText()
{
    return QStringLiteral("Connection timed out: no data received for %1 seconds").arg(StallLimitSeconds());
}

// Transfer failures that are likely to pass when tried again.
bool IsTransientCode(CURLcode code)
{
    return code == CURLE_COULDNT_CONNECT || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
           code == CURLE_PARTIAL_FILE || code == CURLE_GOT_NOTHING;
}

// What one connection (one hop) of a request saw.
struct Hop
{
    CURL *easy = nullptr;
    const HttpClient::BlockHandler *onBlock = nullptr;
    const HttpClient::AbortCheck *abortCheck = nullptr;
    QList<QByteArray> *headerLines = nullptr;
    long *status = nullptr;     // the final status, set with the first body block
    bool acceptPartial = false; // a 206 is accepted beside a 200
    bool https = false;
    qint64 stallLimitMs = 0;
    const QDeadlineTimer *deadline = nullptr; // the whole request's, across hops

    std::exception_ptr failure; // raised by a callback; wins over curl's code
    bool aborted = false;       // the abort check asked to stop
    bool stalled = false;       // no byte within the stall limit
    bool overDeadline = false;  // the whole request took too long
    bool refusedStatus = false; // the failure is the final status
    bool redirect = false;      // a redirect answer: its body was not read
    bool firstBlock = true;
    bool chunked = false;
    bool hasLength = false;    // the response announced a Content-Length
    bool closeNotify = false;  // the peer ended the TLS session in order
    bool connected = false;    // the connection (and TLS) is up
    bool headersEnded = false; // the current response's header block is complete
    QElapsedTimer sinceData;   // since the connection came up or the last byte
    QByteArray location;       // the current response's Location value
    qint64 bytes = 0;          // body bytes handed to the receiver
};

size_t OnHeader(char *buffer, size_t size, size_t count, void *user)
{
    auto &hop = *static_cast<Hop *>(user);
    const size_t length = size * count;
    hop.sinceData.restart();
    QByteArray line(buffer, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response (an interim 1xx or the final one): only the last
        // response's lines are kept.
        hop.headerLines->clear();
        hop.chunked = false;
        hop.hasLength = false;
        hop.location.clear();
        hop.headersEnded = false;
        return length;
    }
    if (line.isEmpty()) {
        hop.headersEnded = true;
        return length;
    }
    hop.headerLines->append(line);
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return length;
    const QByteArray name = line.left(colon).trimmed();
    if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0 &&
        line.mid(colon + 1).toLower().contains("chunked"))
        hop.chunked = true;
    else if (name.compare("location", Qt::CaseInsensitive) == 0)
        hop.location = line.mid(colon + 1).trimmed();
    else if (name.compare("content-length", Qt::CaseInsensitive) == 0)
        hop.hasLength = true;
    return length;
}

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    auto &hop = *static_cast<Hop *>(user);
    const size_t length = size * count;
    hop.sinceData.restart();
    try {
        if (hop.firstBlock) {
            // Inside the first body write libcurl already holds the status
            // of the final response.
            long status = 0;
            curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
            *hop.status = status;
            if (status == 0) {
                // libcurl passes a response whose status line does not start
                // with "HTTP/" through as a headerless body (HTTP/0.9 is
                // allowed for exactly this); its first line is that status line.
                QByteArray statusLine(data, qsizetype(length));
                const qsizetype end = statusLine.indexOf('\n');
                if (end >= 0)
                    statusLine.truncate(end);
                if (statusLine.endsWith('\r'))
                    statusLine.chop(1);
                throw Error(QStringLiteral("Invalid protocol version in response: \"%1\"")
                                .arg(QString::fromLatin1(statusLine)));
            }
            if (IsFollowedRedirect(status) && !hop.location.isEmpty()) {
                // The body of a redirect is not read: the hop ends here and
                // its connection is closed.
                hop.redirect = true;
                return 0;
            }
            if (status != 200 && !(status == 206 && hop.acceptPartial)) {
                hop.refusedStatus = true;
                throw Error(QStringLiteral("Unexpected response status code: %1").arg(status));
            }
        }
        for (size_t offset = 0; offset < length;) {
            const qint64 piece = std::min<qint64>(HttpBlockSize, qint64(length - offset));
            const qint64 stored = (*hop.onBlock)(data + offset, piece);
            if (hop.firstBlock && !hop.chunked && stored < piece)
                throw Error(QStringLiteral("Stream write error"));
            hop.bytes += piece;
            hop.firstBlock = false;
            offset += size_t(piece);
        }
        return length;
    } catch (...) {
        hop.failure = std::current_exception();
        return 0;
    }
}

int OnTransferInfo(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto &hop = *static_cast<Hop *>(user);
    // A body that trickles in never stalls: the deadline bounds it.
    if (hop.deadline && hop.deadline->hasExpired()) {
        hop.overDeadline = true;
        return 1;
    }
    if (!hop.connected) {
        // The connect phase has its own limit; the stall clock starts once
        // the connection (with TLS for https) is up.
        curl_off_t connected = 0;
        curl_easy_getinfo(hop.easy, hop.https ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T, &connected);
        if (connected > 0) {
            hop.connected = true;
            hop.sinceData.restart();
        }
    } else if (hop.sinceData.elapsed() > hop.stallLimitMs) {
        hop.stalled = true;
        return 1;
    }
    if (!hop.abortCheck || !*hop.abortCheck)
        return 0;
    try {
        if ((*hop.abortCheck)()) {
            hop.aborted = true;
            return 1;
        }
    } catch (...) {
        hop.failure = std::current_exception();
        return 1;
    }
    return 0;
}

// Whether the connection (with TLS for https) was up when the hop ended.
bool ConnectionWasUp(const Hop &hop)
{
    curl_off_t connected = 0;
    curl_off_t tlsReady = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(hop.easy, CURLINFO_APPCONNECT_TIME_T, &tlsReady);
    return connected != 0 && (!hop.https || tlsReady != 0);
}

// Whether a hop that libcurl ended with `code` failed in a way that is
// likely to pass: a connection refused, reset or closed early, a connect
// that timed out, a TLS handshake the peer broke off. A malformed chunk is
// the server's fault, and comes again; a refused certificate stays refused.
bool IsTransientFailure(CURLcode code, const Hop &hop, const char *description)
{
    if (IsTransientCode(code))
        return !QByteArray(description).contains("chunked-encoding");
    // libcurl's only time-out here is the connect phase's.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return !ConnectionWasUp(hop);
    if (code == CURLE_SSL_CONNECT_ERROR) {
        long osError = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_OS_ERRNO, &osError);
#ifdef Q_OS_WIN
        if (osError == WSAECONNRESET || osError == WSAECONNABORTED)
            return true;
#else
        if (osError == ECONNRESET || osError == ECONNABORTED)
            return true;
#endif
        const QByteArray text = QByteArray(description).toLower();
        return text.contains("reset") || text.contains("unexpected eof") || text.contains("ssl_error_syscall");
    }
    return false;
}

// The player-facing error for a hop that libcurl ended with `code`.
[[noreturn]] void RaiseTransferError(CURLcode code, const Hop &hop, const QString &url, const char *buffer)
{
    // libcurl's description of the failure: its error buffer, else the
    // general text of the code.
    const char *description = buffer[0] != '\0' ? buffer : curl_easy_strerror(code);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
        throw Error(QStringLiteral("Host name resolution for \"%1\" failed.").arg(HostOf(url)));
    case CURLE_COULDNT_CONNECT: {
        // The system's text for the socket error ("Connection refused"),
        // else libcurl's description.
        long osError = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_OS_ERRNO, &osError);
        const QString reason = osError != 0 ? SystemErrorText(osError) : TextOf(description);
        throw Error(QStringLiteral("Connect to %1 failed: %2").arg(HostAndPortOf(url), reason));
    }
    case CURLE_OPERATION_TIMEDOUT: {
        // Only the connect time-out is set, but tell the phases apart as
        // libcurl reports them: no completed TCP (or, for https, TLS)
        // connection means the connect phase timed out.
        if (!ConnectionWasUp(hop))
            throw Error(QStringLiteral("Connection to %1 timed out.").arg(HostAndPortOf(url)));
        throw Error(QStringLiteral("Error reading data from socket"));
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        // A TLS or certificate failure fails the connection.
        throw Error(QStringLiteral("Connect to %1 failed: %2").arg(HostAndPortOf(url), TextOf(description)));
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_FAILED_INIT:
        throw Error(QStringLiteral("Could not initialize OpenSSL library"));
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The scheme was checked before the hop, so libcurl refused a status
        // line that starts with "HTTP/" but has no valid version and
        // three-digit code (e.g. "HTTP/1.1 abc OK"). libcurl does not hand
        // out that line; its own description stands in for the code text.
        throw Error(QStringLiteral("Invalid response status code: %1").arg(TextOf(description)));
    case CURLE_RECV_ERROR:
        // libcurl reports every malformed chunk the same way; the closest
        // of our texts is the missing line end after a chunk.
        if (QByteArray(description).contains("chunked-encoding"))
            throw Error(QStringLiteral("Chunk line end missing"));
        // A TLS session dropped without its close (a TLS backend that
        // checks it, e.g. Schannel, reports that here).
        if (QByteArray(description).contains("close_notify") || QByteArray(description).contains("unexpected eof"))
            throw Error(ClosedEarlyText());
        // A connection lost once the answer's headers were in cuts the body
        // short, whichever way the TLS backend words it (Schannel reports a
        // reset here, OpenSSL as a partial file).
        if (hop.headersEnded)
            throw Error(ClosedEarlyText());
        throw Error(QStringLiteral("Error reading data from socket"));
    case CURLE_PARTIAL_FILE:
        // Fewer bytes than the Content-Length announced, or a chunked body
        // without its last chunk.
        throw Error(ClosedEarlyText());
    default:
        // Nothing received, a connection closed before the announced
        // Content-Length arrived, a send failure, an unreadable header
        // block: the transfer could not be read.
        throw Error(QStringLiteral("Error reading data from socket"));
    }
}

} // namespace

struct HttpClient::Impl
{
    AbortCheck abortCheck;
    QString abortMessage;
    qint64 deadlineMs = 0; // 0: none
    QDeadlineTimer deadline;
    qint64 maxReceiveSpeed = 0; // bytes a second; 0: none
    qint64 rangeFrom = 0;
    QByteArray rangeValidator;
    QByteArray ifNoneMatch;
    QList<QByteArray> headerLines;
    long finalStatus = 0;
    bool transient = false;
    // What the last hop saw, for the log: its status (0 before any) and the
    // body bytes handed on.
    long hopStatus = 0;
    qint64 hopBytes = 0;

    // Runs one hop; returns the redirect target when the answer was a
    // followed redirect, else an empty string after a 200.
    QString perform(const QString &url, const BlockHandler &onBlock);
};

QString HttpClient::Impl::perform(const QString &url, const BlockHandler &onBlock)
{
    const curl::Easy easy;
    curl::HeaderList requestHeaders;
    requestHeaders.append("User-Agent: Mozilla/5.0");
    const bool ranged = rangeFrom > 0;
    if (ranged) {
        requestHeaders.append(QByteArray("Range: bytes=" + QByteArray::number(rangeFrom) + '-').constData());
        if (!rangeValidator.isEmpty())
            requestHeaders.append(QByteArray("If-Range: " + rangeValidator).constData());
    }
    const bool conditional = !ifNoneMatch.isEmpty();
    if (conditional)
        requestHeaders.append(QByteArray("If-None-Match: " + ifNoneMatch).constData());
    char description[CURL_ERROR_SIZE] = {};
    const QByteArray target = url.toUtf8();

    Hop hop;
    hop.easy = easy.get();
    hop.onBlock = &onBlock;
    hop.abortCheck = &abortCheck;
    hop.headerLines = &headerLines;
    hop.acceptPartial = ranged;
    hop.status = &finalStatus;
    hop.https = IsHttps(url);
    hop.stallLimitMs = StallLimitMs();
    if (deadlineMs > 0)
        hop.deadline = &deadline;
    hop.sinceData.start();
    headerLines.clear();
    hopStatus = 0;
    hopBytes = 0;

    CURL *h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, target.constData());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders.get());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L); // followed below, hop by hop
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP09_ALLOWED, 1L); // see OnBody
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, long(HttpBlockSize));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, description);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    curl::ApplyConnectionSettings(h);
    if (maxReceiveSpeed > 0)
        curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(maxReceiveSpeed));
    // No redirect is followed by libcurl (see get()); should one ever be,
    // an https address may only lead to https.
    if (hop.https)
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl::WatchTlsClose(h, &hop.closeNotify);

    // The multi interface lets the wait for the socket be short, so the
    // transfer-info callback (and with it the abort check) runs at least
    // every PollIntervalMs even while the connection is silent.
    CURLcode result = CURLE_OK;
    {
        const curl::Multi multi;
        const curl::MultiAttachment attachment(multi, easy);
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                throw Error(QStringLiteral("Error reading data from socket"));
            if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, PollIntervalMs, nullptr) != CURLM_OK)
                throw Error(QStringLiteral("Error reading data from socket"));
        }
        int left = 0;
        while (const CURLMsg *message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
    }

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    hopStatus = status;
    finalStatus = status;
    hopBytes = hop.bytes;

    if (hop.failure) {
        transient = hop.refusedStatus && IsTransientStatus(status);
        std::rethrow_exception(hop.failure);
    }
    if (hop.aborted)
        throw Error(abortMessage);
    if (hop.overDeadline)
        throw Error(QStringLiteral("Connection timed out: no complete answer within %1 seconds")
                        .arg((deadlineMs + 999) / 1000));
    if (hop.stalled) {
        transient = true;
        throw Error(StalledText());
    }

    if (hop.redirect || (result == CURLE_OK && IsFollowedRedirect(status) && !hop.location.isEmpty())) {
        // A relative location is resolved against the current address.
        const QUrl next = QUrl(url).resolved(QUrl(QString::fromUtf8(hop.location)));
        return next.toString(QUrl::FullyEncoded);
    }
    if (result != CURLE_OK) {
        transient = IsTransientFailure(result, hop, description);
        RaiseTransferError(result, hop, url, description);
    }
    // "Not modified" has no body at all, whatever its headers say.
    if (status == 304 && conditional)
        return {};
    // An empty body never reaches OnBody, so the status is checked here too.
    if (status != 200 && !(status == 206 && ranged)) {
        transient = IsTransientStatus(status);
        throw Error(QStringLiteral("Unexpected response status code: %1").arg(status));
    }
    // A body without a length and without chunks ends with the connection:
    // over TLS only an orderly close says that it is whole, and plain http
    // has no such close, so there nothing says it.
    if (!hop.hasLength && !hop.chunked && (!hop.https || (!hop.closeNotify && curl::CanWatchTlsClose()))) {
        transient = true;
        throw Error(ClosedEarlyText());
    }
    return {};
}

HttpClient::HttpClient()
    : d(std::make_unique<Impl>())
{
}

HttpClient::~HttpClient() = default;

void HttpClient::setAbortCheck(AbortCheck check, QString message)
{
    d->abortCheck = std::move(check);
    d->abortMessage = std::move(message);
}

void HttpClient::setDeadline(qint64 ms)
{
    d->deadlineMs = std::max<qint64>(ms, 0);
}

void HttpClient::setMaxReceiveSpeed(qint64 bytesPerSecond)
{
    d->maxReceiveSpeed = std::max<qint64>(bytesPerSecond, 0);
}

void HttpClient::setRange(qint64 from, const QByteArray &validator)
{
    d->rangeFrom = std::max<qint64>(from, 0);
    d->rangeValidator = validator;
}

void HttpClient::setIfNoneMatch(const QByteArray &etag)
{
    d->ifNoneMatch = etag;
}

long HttpClient::status() const
{
    return d->finalStatus;
}

bool HttpClient::failureIsTransient() const
{
    return d->transient;
}

void HttpClient::get(const QString &url, const BlockHandler &onBlock)
{
    d->finalStatus = 0;
    d->transient = false;
    if (d->deadlineMs > 0)
        d->deadline.setRemainingTime(d->deadlineMs);
    curl::EnsureGlobalInit();
    QString current = url;
    for (int redirects = 0;; ++redirects) {
        const QString scheme = SchemeOf(current);
        if (!IsHttpScheme(scheme))
            throw Error(QStringLiteral("Invalid protocol : \"%1\"").arg(scheme));
        const QString next = performLogged(current, onBlock);
        if (next.isEmpty())
            return;
        if (redirects == MaxRedirects)
            throw Error(QStringLiteral("Maximum allowed redirects reached : %1").arg(MaxRedirects + 1));
        if (IsHttps(current) && SchemeOf(next).compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            log::Warning(QStringLiteral("GET %1: refused the redirect to %2").arg(RedactUrl(current), RedactUrl(next)));
            throw Error(QStringLiteral("Refusing to follow a redirect from HTTPS to HTTP"));
        }
        current = next;
    }
}

QString HttpClient::performLogged(const QString &url, const BlockHandler &onBlock)
{
    QElapsedTimer timer;
    timer.start();
    // One log line per hop: the address, the status, the body bytes and how
    // long the hop took; a failed hop adds the player-facing error text.
    const auto outcome = [&] {
        return QStringLiteral("GET %1: status %2, %3 bytes, %4 ms")
            .arg(RedactUrl(url))
            .arg(d->hopStatus)
            .arg(d->hopBytes)
            .arg(timer.elapsed());
    };
    QString next;
    try {
        next = d->perform(url, onBlock);
    } catch (const Error &error) {
        log::Warning(outcome() + QStringLiteral(", failed: ") + error.message());
        throw;
    } catch (...) {
        log::Warning(outcome() + QStringLiteral(", failed"));
        throw;
    }
    log::Info(next.isEmpty() ? outcome() : outcome() + QStringLiteral(", redirected to ") + RedactUrl(next));
    return next;
}

const QList<QByteArray> &HttpClient::headerLines() const
{
    return d->headerLines;
}

std::optional<QByteArray> HeaderValue(const QList<QByteArray> &headerLines, QByteArrayView name)
{
    for (const QByteArray &line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || QByteArrayView(line).first(colon).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype start = colon + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        return line.mid(start);
    }
    return std::nullopt;
}

qint64 StallLimitMs()
{
    constexpr qint64 Default = 30000;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VYO_STALL_TIMEOUT_MS", &ok);
    if (ok && ms > 0)
        return ms;
    const int seconds = qEnvironmentVariableIntValue("VYO_STALL_TIMEOUT", &ok);
    return ok && seconds > 0 ? qint64(seconds) * 1000 : Default;
}

qint64 RequestDeadlineMs()
{
    constexpr qint64 Default = 60000;
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VYO_REQUEST_DEADLINE_MS", &ok);
    return ok && ms > 0 ? ms : Default;
}

int StallLimitSeconds()
{
    return int((StallLimitMs() + 999) / 1000);
}

} // namespace vyo
