#pragma once

// Owners of libcurl's resources for the request profile and the probe.
// Internal to download/.

#include <curl/curl.h>

namespace vyo::curl {

// Loads libcurl where it is loaded on first use (CurlLibrary.h) and
// initialises it (and through it OpenSSL) once per process; raises the
// loader's message when it cannot be loaded, and "Could not initialize
// OpenSSL library" when initialising fails or the library has no TLS
// support.
void EnsureGlobalInit();

// One easy handle, cleaned up with its owner.
class Easy
{
public:
    Easy();
    ~Easy() { curl_easy_cleanup(handle_); }
    Easy(const Easy &) = delete;
    Easy &operator=(const Easy &) = delete;

    CURL *get() const { return handle_; }

private:
    CURL *handle_;
};

// One multi handle, cleaned up with its owner.
class Multi
{
public:
    Multi();
    ~Multi() { curl_multi_cleanup(handle_); }
    Multi(const Multi &) = delete;
    Multi &operator=(const Multi &) = delete;

    CURLM *get() const { return handle_; }

private:
    CURLM *handle_;
};

// An easy handle added to a multi handle for the owner's lifetime.
class MultiAttachment
{
public:
    MultiAttachment(const Multi &multi, const Easy &easy);
    ~MultiAttachment() { curl_multi_remove_handle(multi_, easy_); }
    MultiAttachment(const MultiAttachment &) = delete;
    MultiAttachment &operator=(const MultiAttachment &) = delete;

private:
    CURLM *multi_;
    CURL *easy_;
};

// A header list, freed with its owner.
class HeaderList
{
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    HeaderList(const HeaderList &) = delete;
    HeaderList &operator=(const HeaderList &) = delete;

    void append(const char *line);
    curl_slist *get() const { return list_; }

private:
    curl_slist *list_ = nullptr;
};

// The connection settings every request and the probe share: http and https
// only, the 3000 ms connect time-out, no signals, TLS verification of the
// peer and the host name against the system's roots plus the extra CA file
// of endpoints::ExtraCaBundle(), and the TLS options of TlsOptions(). Raises
// vyo::Error when libcurl refuses a TLS setting.
void ApplyConnectionSettings(CURL *easy);

inline constexpr long ConnectTimeoutMs = 3000;

} // namespace vyo::curl
