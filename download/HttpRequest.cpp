// The request profile's GET: the libcurl handle and its options for each
// hop, the hop's proxy and the login its proxy asks for, the redirects
// followed hop by hop, the verdict on the finished hop, the log line of
// each hop, and the limits the requests use. The response is
// read by HttpHop.cpp; libcurl's failure codes become texts in
// TransferError.cpp.

#include "HttpRequest.h"

#include "download/CurlSupport.h"
#include "download/HttpHop.h"
#include "download/NetworkSettings.h"
#include "download/proxy/ProxyLogin.h"
#include "download/proxy/ProxyOptions.h"
#include "download/proxy/ProxyRoute.h"
#include "download/RedactUrl.h"
#include "download/ResponseHeaders.h"
#include "download/TlsCloseWatch.h"
#include "download/TransferError.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace vyo {

namespace {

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

bool IsHttps(const QString &url)
{
    return SchemeOf(url).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString StalledText()
{
    return QStringLiteral("Connection timed out: no data received for %1 seconds").arg(StallLimitSeconds());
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
    // The current hop's proxy and the login it offers the proxy.
    ProxyRoute route;
    std::optional<Login> proxyLogin;
    // The last hop was refused by its proxy with an offer of Basic
    // authentication.
    bool proxyAsksLogin = false;

    // Runs one hop; returns the redirect target when the answer was a
    // followed redirect, else an empty string after a 200.
    QString perform(const QString &url, const BlockHandler &onBlock);
    // The outcome of a finished hop that neither the receiver nor the abort
    // check ended, as perform() returns it.
    QString verdict(const QString &url, const curl::Hop &hop, CURLcode result, const char *description, long status,
                    bool ranged, bool conditional);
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

    curl::Hop hop;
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
    proxyAsksLogin = false;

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
    curl::ReadResponseInto(h, hop);
    curl::ApplyConnectionSettings(h);
    curl::ApplyProxy(h, route, proxyLogin);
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

    // What the receiver raised, and an abort, stand as they are.
    if (hop.failure && !hop.refusedStatus)
        std::rethrow_exception(hop.failure);
    if (hop.aborted)
        throw Error(abortMessage);
    if (curl::ProxyRefused(h, route, status)) {
        hopStatus = curl::TunnelRefusal(h) != 0 ? curl::TunnelRefusal(h) : status;
        finalStatus = 0;
        proxyAsksLogin = curl::ProxyOffersBasic(h);
        throw Error(curl::ThroughProxy(route, QStringLiteral("Proxy authentication required")));
    }
    if (const long refusal = curl::TunnelRefusal(h); refusal != 0) {
        hopStatus = refusal;
        finalStatus = 0;
        transient = IsTransientStatus(refusal);
        const QUrl target(url);
        throw Error(curl::ThroughProxy(route, QStringLiteral("The proxy could not connect to %1:%2 (status %3)")
                                                  .arg(target.host())
                                                  .arg(target.port(hop.https ? 443 : 80))
                                                  .arg(refusal)));
    }
    try {
        return verdict(url, hop, result, description, status, ranged, conditional);
    } catch (const Error &error) {
        if (route.direct())
            throw;
        throw Error(curl::ThroughProxy(route, error.message()));
    }
}

QString HttpClient::Impl::verdict(const QString &url, const curl::Hop &hop, CURLcode result, const char *description,
                                  long status, bool ranged, bool conditional)
{
    if (hop.failure) {
        transient = IsTransientStatus(status);
        std::rethrow_exception(hop.failure);
    }
    if (hop.overDeadline)
        throw Error(QStringLiteral("Connection timed out: no complete answer within %1 seconds")
                        .arg((deadlineMs + 999) / 1000));
    if (hop.stalled) {
        transient = true;
        throw Error(StalledText());
    }

    if (hop.redirect || (result == CURLE_OK && curl::IsFollowedRedirect(status) && !hop.location.isEmpty())) {
        // A relative location is resolved against the current address.
        const QUrl next = QUrl(url).resolved(QUrl(QString::fromUtf8(hop.location)));
        return next.toString(QUrl::FullyEncoded);
    }
    if (result != CURLE_OK) {
        transient = curl::IsTransientFailure(result, hop, description);
        curl::RaiseTransferError(result, hop, url, description);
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
        throw Error(curl::ClosedEarlyText());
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
        const QString next = performThroughProxy(current, onBlock);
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

QString HttpClient::performThroughProxy(const QString &url, const BlockHandler &onBlock)
{
    d->route = ProxyFor(url);
    d->proxyLogin = d->route.direct() ? std::nullopt : KnownProxyLogin(d->route.name());
    // A proxy that wants a user name and password gets the player's; a
    // wrong answer is asked for once more.
    for (int answers = 0;; ++answers) {
        try {
            return performLogged(url, onBlock);
        } catch (const Error &) {
            if (!d->proxyAsksLogin)
                throw;
            if (answers == 2)
                throw Error(
                    QStringLiteral("The proxy %1 did not accept the user name and password.").arg(d->route.name()));
            std::optional<Login> login = AskProxyLogin(d->route.name(), d->proxyLogin);
            // Cancelled, or no question may be asked on this thread.
            if (!login)
                throw;
            d->proxyLogin = std::move(login);
        }
    }
}

QString HttpClient::performLogged(const QString &url, const BlockHandler &onBlock)
{
    QElapsedTimer timer;
    timer.start();
    // One log line per hop: the address, the status, the body bytes and how
    // long the hop took; a failed hop adds the player-facing error text.
    const auto outcome = [&] {
        const QString through =
            d->route.direct() ? QString()
                              : QStringLiteral(" through the proxy %1 (from %2)").arg(d->route.name(), d->route.source);
        return QStringLiteral("GET %1%2: status %3, %4 bytes, %5 ms")
            .arg(RedactUrl(url), through)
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
    return std::max<qint64>(CurrentNetworkSettings().StallLimitMs, 1);
}

qint64 RequestDeadlineMs()
{
    return std::max<qint64>(CurrentNetworkSettings().RequestDeadlineMs, 1);
}

int StallLimitSeconds()
{
    return int((StallLimitMs() + 999) / 1000);
}

} // namespace vyo
