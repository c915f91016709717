// Which TLS options the connections get, by the TLS library libcurl uses.
#include "download/TlsOptions.h"
#include "download/CurlSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vyo::curl {
namespace {

TEST(TlsOptions, RevocationIsBestEffortWithSchannelOnly)
{
    const struct
    {
        const char *tlsVersion;
        long expected;
    } cases[] = {
        {"Schannel", RevokeBestEffort},
        {"Schannel/1.0", RevokeBestEffort},
        // Several TLS libraries built in: the bare one is in use.
        {"(OpenSSL/3.0.11) Schannel", RevokeBestEffort},
        {"Schannel (OpenSSL/3.0.11)", RevokeBestEffort},
        {"OpenSSL/3.0.11 (Schannel)", 0},
        {"(Schannel) OpenSSL/3.0.11", 0},
        {"OpenSSL/3.0.11", 0},
        {"GnuTLS/3.7.9", 0},
        {"SchannelX", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TlsOptionsFor(c.tlsVersion), c.expected) << '"' << c.tlsVersion << '"';
}

// What every request and the probe get from ApplyConnectionSettings in this
// build: Windows' build speaks TLS through Schannel, Linux's through OpenSSL.
TEST(TlsOptions, TheLibraryInUseGetsItsSystemsOptions)
{
    EnsureGlobalInit();
    const std::string tls = curl_version_info(CURLVERSION_NOW)->ssl_version;
#ifdef _WIN32
    EXPECT_EQ(tls.rfind("Schannel", 0), 0u) << tls;
    EXPECT_EQ(TlsOptions(), RevokeBestEffort) << tls;
#else
    EXPECT_EQ(tls.rfind("OpenSSL/", 0), 0u) << tls;
    EXPECT_EQ(TlsOptions(), 0) << tls;
#endif
    // The options are ones libcurl takes on a handle.
    const Easy easy;
    EXPECT_NO_THROW(ApplyConnectionSettings(easy.get()));
}

} // namespace
} // namespace vyo::curl
