// The player's [Network] settings as config.ini gives them.
#include "app/NetworkConfig.h"
#include "support/TempHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo {
namespace {

TEST(NetworkConfig, ReadsTheCapAndTheHttpsMirrorsAndKeepsTheRestOnBadValues)
{
    const test::TempHome home;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NetworkSettings base;
    base.MaxDownloadKiBps = 7;
    base.Mirrors = {QStringLiteral("https://built.in/mirror")};
    base.Proxy = QStringLiteral("none");
    const struct
    {
        const char *what;
        QByteArray ini;
        qint64 cap;
        QStringList mirrors;
    } cases[] = {
        {"no section", "[Main]\nEngine=Rome\n", 7, base.Mirrors},
        {"a cap", "[Network]\nMax Download Speed = 2048\n", 2048, base.Mirrors},
        {"0 is no cap", "[Network]\nMax Download Speed=0\n", 0, base.Mirrors},
        {"empty keeps", "[Network]\nMax Download Speed=\n", 7, base.Mirrors},
        {"not a number", "[Network]\nMax Download Speed=fast\n", 7, base.Mirrors},
        {"negative", "[Network]\nMax Download Speed=-5\n", 7, base.Mirrors},
        {"mirrors, https only, in order",
         "[Network]\nMirrors = https://a.example/vyo/  http://plain.example  https://b.example:8443/m\n",
         7,
         {QStringLiteral("https://a.example/vyo"), QStringLiteral("https://b.example:8443/m")}},
        {"no usable mirror", "[Network]\nMirrors=ftp://x.example\n", 7, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("config.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(c.ini), c.ini.size());
        file.close();
        const NetworkSettings read = ReadNetworkSettings(path, base);
        EXPECT_EQ(read.MaxDownloadKiBps, c.cap);
        EXPECT_EQ(read.Mirrors, c.mirrors);
        EXPECT_EQ(read.Proxy, base.Proxy); // not this reader's
    }
    // A missing file changes nothing.
    EXPECT_EQ(ReadNetworkSettings(folder.filePath(QStringLiteral("absent.ini")), base).MaxDownloadKiBps, 7);
}

} // namespace
} // namespace vyo
