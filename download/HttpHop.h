#pragma once

// What one connection (one hop) of a request sees, and libcurl's callbacks
// that read the response into it: the header lines, the body handed to the
// receiver in blocks, and the watch for aborts, stalls and the deadline.
// Internal to download/.

#include "download/HttpRequest.h"

#include <curl/curl.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <exception>

namespace vyo::curl {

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

// Sets the header, body and transfer-info callbacks of `easy` to fill `hop`.
void ReadResponseInto(CURL *easy, Hop &hop);

// The statuses whose Location is followed.
bool IsFollowedRedirect(long status);

// Whether the connection (with TLS for https) was up when the hop ended.
bool ConnectionWasUp(const Hop &hop);

} // namespace vyo::curl
