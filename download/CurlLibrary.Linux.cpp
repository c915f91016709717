// libcurl loaded on first use (CurlLibrary.h): the program's own definitions
// of the curl_* functions the download layer calls, and of the OpenSSL
// functions TlsCloseWatch.cpp calls, each forwarding to the library loaded
// by the first of them.

// The forwarders are defined under libcurl's own names, which its type
// checking macros would otherwise rewrite.
#define CURL_DISABLE_TYPECHECK 1

#include "CurlLibrary.h"

#include "platform/Error.h"

#include <QFile>

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstdarg>

namespace vyo::curl {

namespace {

// The entry points the launcher calls, by the declarations of curl.h and of
// OpenSSL's headers.
struct Functions
{
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_global_cleanup) globalCleanup = nullptr;
    decltype(&::curl_version_info) versionInfo = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    // OpenSSL's, found among the libraries libcurl brought; only when
    // libcurl speaks TLS through OpenSSL (TlsCloseWatch.cpp asks for them
    // only then).
    decltype(&::CRYPTO_get_ex_new_index) cryptoGetExNewIndex = nullptr;
    decltype(&::SSL_CTX_get_ex_data) sslCtxGetExData = nullptr;
    decltype(&::SSL_CTX_set_ex_data) sslCtxSetExData = nullptr;
    decltype(&::SSL_CTX_set_info_callback) sslCtxSetInfoCallback = nullptr;
    decltype(&::SSL_get_SSL_CTX) sslGetSslCtx = nullptr;
};

QString LoadFailure(const QString &file, const QString &reason)
{
    return QStringLiteral("Could not load the network library %1 (%2). Reinstall the launcher, or the "
                          "package that provides %1 (libcurl4 on Debian and Ubuntu).")
        .arg(file, reason);
}

// One library opened with dlopen, closed with its owner.
class SharedLibrary
{
public:
    // `keep`: the library stays in memory after dlclose (RTLD_NODELETE), for
    // a library whose functions other threads may still run at exit. Its
    // functions are bound at their first call, as a linked library's are
    // (binding all of them at once costs libcurl's two dozen libraries a
    // sixth more).
    SharedLibrary(const QString &file, bool keep)
        : file_(file)
        , handle_(::dlopen(QFile::encodeName(file).constData(), RTLD_LAZY | RTLD_LOCAL | (keep ? RTLD_NODELETE : 0)))
    {
        if (!handle_) {
            const char *reason = ::dlerror();
            throw Error(LoadFailure(file_, reason ? QString::fromLocal8Bit(reason) : QStringLiteral("not found")));
        }
    }
    ~SharedLibrary() { ::dlclose(handle_); }
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Sets `function` to the library's `name`, searched in the library and
    // those it brought; nothing when it has none.
    template <typename Function> bool find(const char *name, Function &function) const
    {
        function = reinterpret_cast<Function>(::dlsym(handle_, name));
        return function != nullptr;
    }

    // As find(), raising the player's message when the library has no `name`.
    template <typename Function> void resolve(const char *name, Function &function) const
    {
        if (!find(name, function))
            throw Error(LoadFailure(file_, QStringLiteral("it has no function %1").arg(QLatin1String(name))));
    }

private:
    QString file_;
    void *handle_;
};

// libcurl loaded, with the entry points resolved.
class LoadedCurl
{
public:
    LoadedCurl(const QString &file, bool keep)
        : library_(file, keep)
    {
        library_.resolve("curl_global_init", f_.globalInit);
        library_.resolve("curl_global_cleanup", f_.globalCleanup);
        library_.resolve("curl_version_info", f_.versionInfo);
        library_.resolve("curl_easy_init", f_.easyInit);
        library_.resolve("curl_easy_cleanup", f_.easyCleanup);
        library_.resolve("curl_easy_setopt", f_.easySetopt);
        library_.resolve("curl_easy_getinfo", f_.easyGetinfo);
        library_.resolve("curl_easy_strerror", f_.easyStrerror);
        library_.resolve("curl_multi_init", f_.multiInit);
        library_.resolve("curl_multi_cleanup", f_.multiCleanup);
        library_.resolve("curl_multi_add_handle", f_.multiAddHandle);
        library_.resolve("curl_multi_remove_handle", f_.multiRemoveHandle);
        library_.resolve("curl_multi_perform", f_.multiPerform);
        library_.resolve("curl_multi_poll", f_.multiPoll);
        library_.resolve("curl_multi_info_read", f_.multiInfoRead);
        library_.resolve("curl_slist_append", f_.slistAppend);
        library_.resolve("curl_slist_free_all", f_.slistFreeAll);
        const curl_version_info_data *info = f_.versionInfo(CURLVERSION_NOW);
        if (info && info->ssl_version && QByteArrayView(info->ssl_version).startsWith("OpenSSL")) {
            library_.resolve("CRYPTO_get_ex_new_index", f_.cryptoGetExNewIndex);
            library_.resolve("SSL_CTX_get_ex_data", f_.sslCtxGetExData);
            library_.resolve("SSL_CTX_set_ex_data", f_.sslCtxSetExData);
            library_.resolve("SSL_CTX_set_info_callback", f_.sslCtxSetInfoCallback);
            library_.resolve("SSL_get_SSL_CTX", f_.sslGetSslCtx);
        }
    }

    const Functions &functions() const { return f_; }

private:
    SharedLibrary library_;
    Functions f_;
};

// The process's libcurl, loaded by the first call (a failed load is tried
// again by the next) and kept to the end.
const Functions &Curl()
{
    static const LoadedCurl curl(QString::fromLatin1(LibraryFile), true);
    return curl.functions();
}

} // namespace

void EnsureLibraryLoaded()
{
    Curl();
}

void CheckLibrary(const QString &file)
{
    const LoadedCurl check(file, false);
}

} // namespace vyo::curl

using vyo::curl::Curl;

// The forwarders. Hidden: they are the program's own, never offered to a
// library loaded later in place of libcurl's.
extern "C" {

#pragma GCC visibility push(hidden)

CURLcode curl_global_init(long flags)
{
    return Curl().globalInit(flags);
}

void curl_global_cleanup(void)
{
    Curl().globalCleanup();
}

curl_version_info_data *curl_version_info(CURLversion version)
{
    return Curl().versionInfo(version);
}

CURL *curl_easy_init(void)
{
    return Curl().easyInit();
}

void curl_easy_cleanup(CURL *easy)
{
    Curl().easyCleanup(easy);
}

// The one argument after the option has the type the option's number says.
CURLcode curl_easy_setopt(CURL *easy, CURLoption option, ...)
{
    const auto setopt = Curl().easySetopt;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = setopt(easy, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = setopt(easy, option, va_arg(arguments, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        result = setopt(easy, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = setopt(easy, option, va_arg(arguments, curl_off_t));
    else
        result = setopt(easy, option, va_arg(arguments, void *));
    va_end(arguments);
    return result;
}

// Every kind of information is answered through one pointer.
CURLcode curl_easy_getinfo(CURL *easy, CURLINFO info, ...)
{
    const auto getinfo = Curl().easyGetinfo;
    va_list arguments;
    va_start(arguments, info);
    void *answer = va_arg(arguments, void *);
    va_end(arguments);
    return getinfo(easy, info, answer);
}

const char *curl_easy_strerror(CURLcode code)
{
    return Curl().easyStrerror(code);
}

CURLM *curl_multi_init(void)
{
    return Curl().multiInit();
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    return Curl().multiCleanup(multi);
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *easy)
{
    return Curl().multiAddHandle(multi, easy);
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *easy)
{
    return Curl().multiRemoveHandle(multi, easy);
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    return Curl().multiPerform(multi, running);
}

CURLMcode curl_multi_poll(CURLM *multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready)
{
    return Curl().multiPoll(multi, extra, count, timeoutMs, ready);
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *left)
{
    return Curl().multiInfoRead(multi, left);
}

struct curl_slist *curl_slist_append(struct curl_slist *list, const char *line)
{
    return Curl().slistAppend(list, line);
}

void curl_slist_free_all(struct curl_slist *list)
{
    Curl().slistFreeAll(list);
}

// OpenSSL's: called from libcurl's TLS hook, where libcurl (and so OpenSSL)
// is loaded. Without OpenSSL's entry points (another TLS backend) they
// answer as OpenSSL does on failure.
int CRYPTO_get_ex_new_index(int classIndex, long argl, void *argp, CRYPTO_EX_new *newFunction,
                            CRYPTO_EX_dup *dupFunction, CRYPTO_EX_free *freeFunction)
{
    const auto function = Curl().cryptoGetExNewIndex;
    return function ? function(classIndex, argl, argp, newFunction, dupFunction, freeFunction) : -1;
}

void *SSL_CTX_get_ex_data(const SSL_CTX *context, int index)
{
    const auto function = Curl().sslCtxGetExData;
    return function ? function(context, index) : nullptr;
}

int SSL_CTX_set_ex_data(SSL_CTX *context, int index, void *data)
{
    const auto function = Curl().sslCtxSetExData;
    return function ? function(context, index, data) : 0;
}

void SSL_CTX_set_info_callback(SSL_CTX *context, void (*callback)(const SSL *, int, int))
{
    if (const auto function = Curl().sslCtxSetInfoCallback)
        function(context, callback);
}

SSL_CTX *SSL_get_SSL_CTX(const SSL *ssl)
{
    const auto function = Curl().sslGetSslCtx;
    return function ? function(ssl) : nullptr;
}

#pragma GCC visibility pop

} // extern "C"
