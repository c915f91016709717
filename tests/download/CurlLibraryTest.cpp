// libcurl loaded by the first request (Linux): nothing loads it before, a
// request through the loaded library works, and a library that cannot be
// loaded gives the player's message. Its own program, so that no other test
// has loaded libcurl before the first case runs.
#include "download/CurlLibrary.h"
#include "download/HttpRequest.h"
#include "support/ErrorText.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using vyo::test::ErrorText;
using vyo::test::TestServer;

namespace {

bool Loaded(const char *file)
{
    void *handle = ::dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

TEST(CurlLibrary, TheFirstRequestLoadsItAndGetsItsAnswer)
{
    // Not at the program's start: neither libcurl nor the libraries only it
    // brings (Kerberos, here).
    ASSERT_FALSE(Loaded(vyo::curl::LibraryFile));
    ASSERT_FALSE(Loaded("libkrb5.so.3"));

    TestServer server;
    vyo::HttpClient client;
    QByteArray body;
    client.get(server.url(QStringLiteral("/bytes/5000")), [&body](const char *data, qint64 size) {
        body.append(data, qsizetype(size));
        return size;
    });
    EXPECT_EQ(client.status(), 200);
    EXPECT_EQ(body.size(), 5000);
    EXPECT_TRUE(Loaded(vyo::curl::LibraryFile));
}

TEST(CurlLibrary, ALibraryThatCannotServeGivesThePlayersMessage)
{
    const struct
    {
        const char *file;
        const char *message;
    } cases[] = {
        // Not there at all.
        {"libvyo-no-such-library.so.4",
         "Could not load the network library libvyo-no-such-library.so.4 (libvyo-no-such-library.so.4: cannot open "
         "shared object file: No such file or directory). Reinstall the launcher, or the package that provides "
         "libvyo-no-such-library.so.4 (libcurl4 on Debian and Ubuntu)."},
        // A library, but not libcurl.
        {"libz.so.1", "Could not load the network library libz.so.1 (it has no function curl_global_init). Reinstall "
                      "the launcher, or the package that provides libz.so.1 (libcurl4 on Debian and Ubuntu)."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ErrorText([&] { vyo::curl::CheckLibrary(QString::fromLatin1(c.file)); }),
                  QString::fromLatin1(c.message))
            << c.file;
    }
    // The real one has everything the launcher calls.
    EXPECT_EQ(ErrorText([] { vyo::curl::CheckLibrary(QString::fromLatin1(vyo::curl::LibraryFile)); }),
              vyo::test::NoError);
}

} // namespace
