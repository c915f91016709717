#include "EndToEndFixture.h"

#include "download/Mirrors.h"
#include "download/NetworkWait.h"
#include "platform/Terminate.h"
#include "platform/program/Paths.h"
#include "support/HostTool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vyo::test {

namespace {

QJsonObject ReadJson(const QString &path)
{
    return QJsonDocument::fromJson(ReadFile(path)).object();
}

void CopyTreeInto(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

// The sample mirror of this build (VYO_TEST_MIRROR wins).
QString mirrorFolder()
{
    const QString folder = qEnvironmentVariable("VYO_TEST_MIRROR");
    return folder.isEmpty() ? QStringLiteral(VYO_TEST_MIRROR_DIR) : folder;
}

} // namespace

void ServeSampleMirror(TestServer &target)
{
    CopyTreeInto(mirrorFolder() + QStringLiteral("/files"), target.filesDir());
    const QJsonObject routes = ReadJson(mirrorFolder() + QStringLiteral("/routes.json"));
    for (auto it = routes.begin(); it != routes.end(); ++it) {
        const QJsonObject route = it.value().toObject();
        const int status = route.value(QStringLiteral("status")).toInt(200);
        if (route.contains(QStringLiteral("body_file")))
            target.routeFile(it.key(), route.value(QStringLiteral("body_file")).toString(), status);
        else
            target.route(it.key(), status, route.value(QStringLiteral("body")).toString().toUtf8());
    }
}

void EndToEndTest::SetUp()
{
    ResetTerminateRequest();
    // What an earlier start in this process noted about the sources and
    // the player's skip does not carry over.
    ResetSourceFailures();
    ResetNetworkWaitSkip();
    promptGuard = std::make_unique<ScopedPrompt>(prompt);
    ASSERT_TRUE(programDir.isValid());
    OverrideProgramDirForTesting(programDir.path());

    // The sample mirror, made once per build, and a Steam library in the
    // temporary home.
    manifest = ReadJson(mirrorFolder() + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifest.contains(QStringLiteral("listings")))
        << "no sample mirror in " << mirrorFolder().toStdString();
    const QString script =
        QFileInfo(qEnvironmentVariable("VYO_TEST_SERVER")).absolutePath() + QStringLiteral("/mirror.py");
    QStringList arguments{script, QStringLiteral("--steam-home"), home.path()};
#ifdef Q_OS_WIN
    // Under Wine the mirror script runs as a Linux program: Steam's files
    // name the folders as the launcher knows them, and the stand-in games
    // are the tests' Windows fake program.
    // ("--steam-home-as=" in one argument: the path stays in Windows form.)
    arguments << QStringLiteral("--steam-home-as=") + home.path() << QStringLiteral("--standin-exe")
              << QStringLiteral(VYO_FAKE_PROGRAM);
#endif
    const ToolRun steam = RunHostTool(QStringLiteral("python3"), arguments, home.path());
    ASSERT_TRUE(steam.finished);
    ASSERT_EQ(steam.exitCode, 0) << steam.output.toStdString();
    // Its manifest part: the Steam home and the game folder.
    const QJsonObject steamPart = QJsonDocument::fromJson(steam.output).object();
    ASSERT_TRUE(steamPart.contains(QStringLiteral("game_dir"))) << steam.output.toStdString();
    for (auto it = steamPart.begin(); it != steamPart.end(); ++it)
        manifest.insert(it.key(), it.value());
    gameDir = manifest.value(QStringLiteral("game_dir")).toString();
    ASSERT_TRUE(QFileInfo(gameDir).isDir()) << gameDir.toStdString();
#ifdef Q_OS_WIN
    // Windows finds Steam through SteamPath in the registry.
    OverrideSteamRegistryKeysForTesting(machineKey.path(QStringLiteral("Uninstall")),
                                        userKey.path(QStringLiteral("Steam")));
    userKey.setText(RegistryView::Bits64, QStringLiteral("Steam"), QStringLiteral("SteamPath"),
                    home.file(QStringLiteral(".local/share/Steam")));
#endif

    // The server: the mirror's files and its routes.
    server = std::make_unique<TestServer>(serverOptions);
    ServeSampleMirror(*server);

    // Stand-in games record how they were started; the REX.exe that the
    // launcher unpacks carries no execute permission, so it starts through
    // `wine`, which here is a stand-in that runs the script.
    record = home.file(QStringLiteral("game-run.log"));
    environment.set("VYO_DEMO_RECORD", record);
#ifndef Q_OS_WIN
    const QString bin = home.file(QStringLiteral("bin"));
    WriteFile(bin + QStringLiteral("/wine"), "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    QFile::setPermissions(bin + QStringLiteral("/wine"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    environment.set("PATH", bin + u':' + qEnvironmentVariable("PATH"));
#endif
}

void EndToEndTest::TearDown()
{
    window.reset();
    server.reset();
#ifdef Q_OS_WIN
    OverrideSteamRegistryKeysForTesting({}, {});
#endif
    OverrideProgramDirForTesting({});
    promptGuard.reset();
    ResetTerminateRequest();
}

TfrmMain &EndToEndTest::start()
{
    window = std::make_unique<TfrmMain>();
    window->FormCreate();
    return *window;
}

void EndToEndTest::replaceListing(const QString &repository, int status, const QByteArray &body,
                                  const TestServer::Headers &headers)
{
    const QString route = manifest.value(QStringLiteral("listings"))
                              .toObject()
                              .value(repository)
                              .toObject()
                              .value(QStringLiteral("route"))
                              .toString();
    ASSERT_FALSE(route.isEmpty()) << repository.toStdString();
    server->route(route, status, body, headers);
}

QString EndToEndTest::listingRoute(const char *repository) const
{
    return manifest.value(QStringLiteral("listings"))
        .toObject()
        .value(QString::fromUtf8(repository))
        .toObject()
        .value(QStringLiteral("route"))
        .toString();
}

QStringList EndToEndTest::names(const char *repository) const
{
    QStringList result;
    const QJsonArray releases = manifest.value(QStringLiteral("listings"))
                                    .toObject()
                                    .value(QString::fromUtf8(repository))
                                    .toObject()
                                    .value(QStringLiteral("releases"))
                                    .toArray();
    for (const QJsonValue &release : releases)
        result.append(release.toObject().value(QStringLiteral("name")).toString());
    return result;
}

QString EndToEndTest::configPath() const
{
    return home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/config.ini");
}

QString EndToEndTest::gamePath(const QString &relative) const
{
    return QDir(gameDir).filePath(relative);
}

QString EndToEndTest::mirrorFile(const QString &relative) const
{
    return mirrorFolder() + QStringLiteral("/files/") + relative;
}

} // namespace vyo::test
