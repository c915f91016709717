#include "TlsCloseWatch.h"

#include <QByteArrayView>

#if __has_include(<openssl/ssl.h>) && !defined(_WIN32)
#define VYO_WATCH_OPENSSL 1
#include <openssl/ssl.h>
#endif

namespace vyo::curl {

#ifdef VYO_WATCH_OPENSSL

namespace {

// Our own slot in the SSL_CTX's extra data: libcurl creates one SSL_CTX per
// connection, so the slot names the flag of that transfer.
int FlagIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void OnTlsInfo(const SSL *ssl, int where, int value)
{
    // Only an alert read from the peer: libcurl's own close_notify, sent
    // when it closes the connection, is a written one.
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xff) != SSL_AD_CLOSE_NOTIFY)
        return;
    if (auto *flag = static_cast<bool *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), FlagIndex())))
        *flag = true;
}

CURLcode OnSslContext(CURL *, void *context, void *user)
{
    auto *ctx = static_cast<SSL_CTX *>(context);
    if (FlagIndex() < 0 || SSL_CTX_set_ex_data(ctx, FlagIndex(), user) != 1)
        return CURLE_SSL_CONNECT_ERROR;
    SSL_CTX_set_info_callback(ctx, &OnTlsInfo);
    return CURLE_OK;
}

} // namespace

bool CanWatchTlsClose()
{
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    // The hook hands over an SSL_CTX only when libcurl's backend is OpenSSL.
    return info && info->ssl_version && QByteArrayView(info->ssl_version).startsWith("OpenSSL");
}

void WatchTlsClose(CURL *easy, bool *closeNotifyReceived)
{
    if (!CanWatchTlsClose())
        return;
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, closeNotifyReceived);
}

#else

bool CanWatchTlsClose()
{
    return false;
}

void WatchTlsClose(CURL *, bool *) {}

#endif

} // namespace vyo::curl
