// The player's [Network] settings as config.ini gives them.
#include "app/NetworkConfig.h"
#include "app/Settings.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace vyo {
namespace {

// Runs ReadNetworkSettings() on one small file per row and compares cap, mirrors and proxy
// together, so a row about one key also shows that the other two are not disturbed.
TEST(NetworkConfig, ReadsTheCapAndTheHttpsMirrorsAndKeepsTheRestOnBadValues)
{
    const test::TempHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NetworkSettings base;
    // An unusual cap, so that a 7 in a result can only be the value kept from here.
    base.MaxDownloadKiBps = 7;
    base.Mirrors = {QStringLiteral("https://built.in/mirror")};
    // The proxy is not carried over: rows without a Proxy line expect an empty text and not this
    // "none", so the file alone decides it.
    base.Proxy = QStringLiteral("none");
    const struct
    {
        const char *what;
        QByteArray ini;
        qint64 cap;
        QStringList mirrors;
        const char *proxy; // empty: the system's
    } cases[] = {
        {"no section", "[Main]\nEngine=Rome\n", 7, base.Mirrors, ""},
        {"a cap", "[Network]\nMax Download Speed = 2048\n", 2048, base.Mirrors, ""},
        {"0 is no cap", "[Network]\nMax Download Speed=0\n", 0, base.Mirrors, ""},
        {"empty keeps", "[Network]\nMax Download Speed=\n", 7, base.Mirrors, ""},
        {"not a number", "[Network]\nMax Download Speed=fast\n", 7, base.Mirrors, ""},
        {"negative", "[Network]\nMax Download Speed=-5\n", 7, base.Mirrors, ""},
        {"mirrors, https only, in order",
         "[Network]\nMirrors = https://a.example/vyo/  http://plain.example  https://b.example:8443/m\n",
         7,
         {QStringLiteral("https://a.example/vyo"), QStringLiteral("https://b.example:8443/m")},
         ""},
        {"no usable mirror", "[Network]\nMirrors=ftp://x.example\n", 7, {}, ""},
        {"a proxy", "[Network]\nProxy = http://proxy.example:3128 \n", 7, base.Mirrors, "http://proxy.example:3128"},
        {"no proxy", "[Network]\nProxy=none\n", 7, base.Mirrors, "none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("config.ini"));
        QFile file(path);
        // The rows reuse one file name, so the old contents are cut off first; the rest of a
        // longer row would otherwise remain behind a shorter one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.ini), c.ini.size());
        // Closing flushes the text to disk before the function opens the file by its path.
        file.close();
        const NetworkSettings read = ReadNetworkSettings(path, base);
        EXPECT_EQ(read.MaxDownloadKiBps, c.cap);
        EXPECT_EQ(read.Mirrors, c.mirrors);
        EXPECT_EQ(read.Proxy, QString::fromUtf8(c.proxy));
    }
    // A missing file changes nothing.
    EXPECT_EQ(ReadNetworkSettings(folder.filePath(QStringLiteral("absent.ini")), base).MaxDownloadKiBps, 7);
}

// The limits tests and demos set in the environment; a value that does not
// read leaves the one before.
TEST(NetworkConfig, TheEnvironmentsLimitsOverTheDefaults)
{
    test::ScopedEnvironment environment;
    const struct
    {
        // The value in milliseconds goes before the one in seconds: "7" with "1500" gives 1500. An
        // unusable one falls back a single step, so "7" with "0" gives 7000 and not the default
        // 30000.
        const char *stallSeconds; // VYO_STALL_TIMEOUT
        const char *stallMs;      // VYO_STALL_TIMEOUT_MS
        const char *deadlineMs;   // VYO_REQUEST_DEADLINE_MS
        // Of the values tried, 0.01 is taken, while 2, 0 and a word leave the scale at 1.0.
        const char *retryScale;   // VYO_RETRY_TIME_SCALE
        qint64 stallLimitMs;
        qint64 requestDeadlineMs;
        double retryTimeScale;
    } cases[] = {
        {"", "", "", "", 30000, 60000, 1.0},     {"7", "", "", "", 7000, 60000, 1.0},
        {"0", "", "", "", 30000, 60000, 1.0},    {"x", "", "", "", 30000, 60000, 1.0},
        {"-3", "", "", "", 30000, 60000, 1.0},   {"", "400", "", "", 400, 60000, 1.0},
        {"7", "1500", "", "", 1500, 60000, 1.0}, {"7", "0", "", "", 7000, 60000, 1.0},
        {"", "-5", "", "", 30000, 60000, 1.0},   {"", "", "700", "", 30000, 700, 1.0},
        {"", "", "0", "", 30000, 60000, 1.0},    {"", "", "", "0.01", 30000, 60000, 0.01},
        {"", "", "", "2", 30000, 60000, 1.0},    {"", "", "", "0", 30000, 60000, 1.0},
        {"", "", "", "slow", 30000, 60000, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stallSeconds) + " s, " + c.stallMs + " ms, deadline " + c.deadlineMs + ", scale " +
                     c.retryScale);
        // The four variables are set anew in every row, empty ones included, so nothing remains
        // from the row before.
        environment.set("VYO_STALL_TIMEOUT", QString::fromLatin1(c.stallSeconds));
        environment.set("VYO_STALL_TIMEOUT_MS", QString::fromLatin1(c.stallMs));
        environment.set("VYO_REQUEST_DEADLINE_MS", QString::fromLatin1(c.deadlineMs));
        environment.set("VYO_RETRY_TIME_SCALE", QString::fromLatin1(c.retryScale));
        // Starts from default settings, so the 30000, 60000 and 1.0 in the table are the defaults
        // of NetworkSettings and must change along with them.
        const NetworkSettings read = NetworkLimitsFromEnvironment(NetworkSettings{});
        EXPECT_EQ(read.StallLimitMs, c.stallLimitMs);
        EXPECT_EQ(read.RequestDeadlineMs, c.requestDeadlineMs);
        EXPECT_DOUBLE_EQ(read.RetryTimeScale, c.retryTimeScale);
    }
}

} // namespace
} // namespace vyo
