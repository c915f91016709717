#include "CurlSupport.h"

#include "download/CurlLibrary.h"
#include "download/Endpoints.h"
#include "download/TlsOptions.h"
#include "platform/Error.h"

#include <QFile>

#include <new>

namespace vyo::curl {

namespace {

class GlobalInit
{
public:
    GlobalInit()
        : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
    {
        if (!ok_)
            return;
        const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
        hasTls_ = info && (info->features & CURL_VERSION_SSL) && info->ssl_version;
    }
    ~GlobalInit()
    {
        if (ok_)
            curl_global_cleanup();
    }
    GlobalInit(const GlobalInit &) = delete;
    GlobalInit &operator=(const GlobalInit &) = delete;

    bool usable() const { return ok_ && hasTls_; }

private:
    bool ok_;
    bool hasTls_ = false;
};

// The file name as libcurl reads it: UTF-8 on Windows (a Unicode build of
// libcurl), the file system's encoding elsewhere.
QByteArray CaFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

} // namespace

void EnsureGlobalInit()
{
    EnsureLibraryLoaded();
    static const GlobalInit global;
    if (!global.usable())
        throw Error(QStringLiteral("Could not initialize OpenSSL library"));
}

Easy::Easy()
    : handle_(curl_easy_init())
{
    if (!handle_)
        throw std::bad_alloc();
}

Multi::Multi()
    : handle_(curl_multi_init())
{
    if (!handle_)
        throw std::bad_alloc();
}

MultiAttachment::MultiAttachment(const Multi &multi, const Easy &easy)
    : multi_(multi.get())
    , easy_(easy.get())
{
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
        throw std::bad_alloc();
}

void HeaderList::append(const char *line)
{
    curl_slist *longer = curl_slist_append(list_, line);
    if (!longer)
        throw std::bad_alloc();
    list_ = longer;
}

void ApplyConnectionSettings(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // With OpenSSL (Linux), CURLOPT_CAINFO replaces the default CA file
    // only; the system's CA folder stays in use, so its roots remain
    // trusted. With Schannel (Windows) that file becomes the only trusted
    // CA: Windows' certificate store is not consulted while it is set.
    const QByteArray extraCa = CaFileName(endpoints::ExtraCaBundle());
    if (!extraCa.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, extraCa.constData());
    const long tlsOptions = TlsOptions();
    if (tlsOptions != 0) {
        const CURLcode result = curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, tlsOptions);
        if (result != CURLE_OK)
            throw Error(QStringLiteral("The secure connection could not be set up: %1")
                            .arg(QString::fromUtf8(curl_easy_strerror(result))));
    }
}

} // namespace vyo::curl
