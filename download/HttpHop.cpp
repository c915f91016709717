// libcurl's callbacks that read one hop's response: the header lines, the
// first-block status checks, the body in blocks, and the abort, stall and
// deadline watch.

#include "HttpHop.h"

#include "platform/Error.h"

#include <algorithm>

namespace vyo::curl {

namespace {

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

} // namespace

void ReadResponseInto(CURL *easy, Hop &hop)
{
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnTransferInfo);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
}

bool IsFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool ConnectionWasUp(const Hop &hop)
{
    curl_off_t connected = 0;
    curl_off_t tlsReady = 0;
    curl_easy_getinfo(hop.easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(hop.easy, CURLINFO_APPCONNECT_TIME_T, &tlsReady);
    return connected != 0 && (!hop.https || tlsReady != 0);
}

} // namespace vyo::curl
