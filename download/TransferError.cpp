// From libcurl's failure code of a hop to the player's text and the
// transient verdict.

#include "TransferError.h"

#include "platform/Error.h"

#ifdef Q_OS_WIN
#include "platform/WindowsError.h"

#include <winsock2.h>
#endif

#include <QUrl>

#include <cerrno>

namespace vyo::curl {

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

QString TextOf(const char *text)
{
    return QString::fromLocal8Bit(text).trimmed();
}

// Transfer failures that are likely to pass when tried again.
bool IsTransientCode(CURLcode code)
{
    return code == CURLE_COULDNT_CONNECT || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR ||
           code == CURLE_PARTIAL_FILE || code == CURLE_GOT_NOTHING;
}

} // namespace

QString ClosedEarlyText()
{
    return QStringLiteral("Connection closed before the download was complete");
}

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

} // namespace vyo::curl
