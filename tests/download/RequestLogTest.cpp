// What a request writes to the launcher's log, against the local HTTPS server.
#include "download/HttpRequest.h"
#include "download/RedactUrl.h"
#include "platform/Log.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

// The log's lines with time stamps and durations masked ("<ms> ms").
QStringList MaskedLines(const QString &path)
{
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    static const QRegularExpression duration(QStringLiteral(R"(\b\d+ ms\b)"));
    QStringList lines = QString::fromUtf8(test::ReadFile(path)).split(u'\n');
    lines.removeAll(QString());
    for (QString &line : lines)
        line.remove(stamp).replace(duration, QStringLiteral("<ms> ms"));
    return lines;
}

qint64 Fetch(const QString &url)
{
    HttpClient client;
    qint64 total = 0;
    client.get(url, [&total](const char *, qint64 size) {
        total += size;
        return size;
    });
    return total;
}

TEST(RequestLog, EveryHopIsLoggedWithStatusBytesAndDurationAndNoSecret)
{
    test::TestServer server;
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("launcher.log"));
    const log::LogSession session(logFile);

    EXPECT_EQ(Fetch(server.url(QStringLiteral("/redirect/1?to=/bytes/100"))), 100);
    EXPECT_EQ(Fetch(server.url(QStringLiteral("/bytes/5000?X-Amz-Signature=secret123&block=1000"))), 5000);
    EXPECT_EQ(test::ErrorText([&] { Fetch(server.url(QStringLiteral("/status/404"))); }),
              QStringLiteral("Unexpected response status code: 404"));

    const QString base = server.url(QString());
    EXPECT_EQ(MaskedLines(logFile),
              (QStringList{QStringLiteral("INFO  GET %1/redirect/1?to=/bytes/100: status 302, 0 bytes, <ms> ms, "
                                          "redirected to %1/bytes/100")
                               .arg(base),
                           QStringLiteral("INFO  GET %1/bytes/100: status 200, 100 bytes, <ms> ms").arg(base),
                           QStringLiteral("INFO  GET %1/bytes/5000?X-Amz-Signature=REDACTED&block=1000: status 200, "
                                          "5000 bytes, <ms> ms")
                               .arg(base),
                           QStringLiteral("WARN  GET %1/status/404: status 404, 0 bytes, <ms> ms, failed: Unexpected "
                                          "response status code: 404")
                               .arg(base)}));
    EXPECT_FALSE(test::ReadFile(logFile).contains("secret123"));
}

TEST(RequestLog, AConnectionFailureIsLoggedWithItsText)
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("launcher.log"));
    const log::LogSession session(logFile);
    const QString message = test::ErrorText([] { Fetch(QStringLiteral("https://127.0.0.1:9/x")); });
    EXPECT_EQ(
        MaskedLines(logFile),
        QStringList{QStringLiteral("WARN  GET https://127.0.0.1:9/x: status 0, 0 bytes, <ms> ms, failed: ") + message});
}

TEST(RedactUrl, DropsCredentialsAndKeepsTheRest)
{
    const struct
    {
        const char *url;
        const char *logged;
    } cases[] = {
        {"https://api.github.com/repos/o/r/releases?per_page=100",
         "https://api.github.com/repos/o/r/releases?per_page=100"},
        {"https://user:pass@example.org/a", "https://example.org/a"},
        {"https://h/f.7z?X-Amz-Algorithm=AWS4&X-Amz-Credential=AKIA%2F1&X-Amz-Signature=ab12&X-Amz-Security-Token=t",
         "https://h/f.7z?X-Amz-Algorithm=AWS4&X-Amz-Credential=REDACTED&X-Amz-Signature=REDACTED&X-Amz-Security-Token="
         "REDACTED"},
        {"https://h/p?access_token=t&jwt=x.y.z&api_key=k&page=2",
         "https://h/p?access_token=REDACTED&jwt=REDACTED&api_key=REDACTED&page=2"},
        {"https://h/p?flag&token", "https://h/p?flag&token"},
        {"https://h/a%20b/c", "https://h/a%20b/c"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RedactUrl(QString::fromUtf8(c.url)), QString::fromUtf8(c.logged)) << c.url;
}

} // namespace
} // namespace vyo
