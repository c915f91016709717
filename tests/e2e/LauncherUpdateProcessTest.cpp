// The launcher updating itself as a player sees it: two test builds of the
// real program (tests/support/TestLauncherMain.cpp) as the published
// versions 1.0.0 and 1.0.1, run as separate processes against the local
// HTTPS server. The program folder holds 1.0.0 as veyra-launcher.exe; the
// launcher's own listing publishes 1.0.1 as a zip made by 7z, signed by
// minisign with the test key the test builds trust (made at build time, see
// CMakeLists.txt). Every start runs until its first box that nobody answers:
// the question about the missing game folder (the home has no Steam), a
// real box that keeps the process running.
//
// What is asserted is what a player sees: which program starts from the
// folder and what it says of its version, the boxes and the log. How the
// swap moves its files in between is not.
#include "app/SingleInstance.h"
#include "releases/VerifiedDownload.h"
#include "support/HostTool.h"
#include "support/Processes.h"
#include "support/SigningKey.h"
#include "support/TempHome.h"
#include "support/TestServer.h"
#include "support/WaitUntil.h"
#include "update/LauncherSwap.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vyo::test {
namespace {

const QString Launcher100 = QStringLiteral(VYO_TEST_LAUNCHER_1_0_0);
const QString Launcher101 = QStringLiteral(VYO_TEST_LAUNCHER_1_0_1);
const QString ExitsAtOnce = QStringLiteral(VYO_TEST_LAUNCHER_EXITS);
const QString ReleaseZip = QStringLiteral(VYO_TEST_LAUNCHER_RELEASE_ZIP);
const QString TestKeyDir = QStringLiteral(VYO_TEST_LAUNCHER_KEY_DIR);

const QString ListingPath = QStringLiteral("/repos/Veyra-Online-Team/vyo-launcher/releases");
const QString ZipName = QStringLiteral("veyra-launcher-1.0.1-win64.zip");
const QString ZipFilePath = QStringLiteral("/files/veyra-launcher-1.0.1-win64.zip");

const QString UpdateQuestion =
    QStringLiteral("INFO  Question: Veyra Online Launcher 1.0.1 is available (this is 1.0.0). Update now?");
// Where every start stops: a real box, nobody answers it.
const QString GameFolderQuestion = QStringLiteral("INFO  Question: Steam installation of Rome: Total War not found.");
const QString StartLine100 = QStringLiteral(" INFO  Veyra Online Launcher 1.0.0.0 on ");
const QString StartLine101 = QStringLiteral(" INFO  Veyra Online Launcher 1.0.1.0 on ");
const QString HandedOver = QStringLiteral("INFO  Stage launcher update: updated to 1.0.1; the new launcher goes on");
const QString NewHoldsTheLock =
    QStringLiteral("INFO  The launcher before the update has ended; this one holds the lock");
const QString UpdateInPlace = QStringLiteral("INFO  The update is in place: ");

QString Sha256Digest(const QByteArray &data)
{
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A zip made by 7z holding `files` (name in the zip → file to put there).
QByteArray MakeZip(const std::map<QString, QString> &files)
{
    QTemporaryDir work;
    for (const auto &[name, source] : files) {
        QDir().mkpath(QFileInfo(work.filePath(QStringLiteral("content/") + name)).path());
        EXPECT_TRUE(QFile::copy(source, work.filePath(QStringLiteral("content/") + name))) << source.toStdString();
    }
    const QString archive = work.filePath(QStringLiteral("release.zip"));
    const ToolRun run =
        RunHostTool(QStringLiteral("7z"),
                    {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bd"), archive, QStringLiteral(".")},
                    work.filePath(QStringLiteral("content")), 60000);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    return ReadFile(archive);
}

// A launcher process. Its environment is this test's (the home, the test
// server's addresses and CA), with `answers` for its first boxes; on Linux
// it draws on Qt's offscreen platform, the Windows program on the desktop
// (under Wine, the test run's X server). Its output goes to files, as a
// launcher started from the desktop has no pipe to write to. Killed at the
// end.
class LauncherProcess
{
public:
    LauncherProcess(const QString &program, const QString &answers, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("VYO_TEST_ANSWERS"));
        if (!answers.isEmpty())
            env.insert(QStringLiteral("VYO_TEST_ANSWERS"), answers);
#ifdef Q_OS_WIN
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
#else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
        process_.setProcessEnvironment(env);
        // Into a file, not a pipe: a launcher this one starts inherits it,
        // and would meet a pipe closed with this object (SIGPIPE).
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(output_.filePath(QStringLiteral("stderr")));
        process_.start(program, arguments);
        EXPECT_TRUE(process_.waitForStarted(30000)) << process_.errorString().toStdString();
    }
    ~LauncherProcess()
    {
        kill();
    }
    LauncherProcess(const LauncherProcess &) = delete;
    LauncherProcess &operator=(const LauncherProcess &) = delete;

    // Ends it at once (SIGKILL, TerminateProcess), as a crash or the task
    // manager would.
    void kill()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(30000);
        }
    }
    bool running() const
    {
        return process_.state() == QProcess::Running;
    }
    bool waitForEnd(int timeoutMs)
    {
        return process_.waitForFinished(timeoutMs);
    }
    int exitCode() const
    {
        return process_.exitCode();
    }
    QProcess::ExitStatus exitStatus() const
    {
        return process_.exitStatus();
    }
    QString errorOutput() const
    {
        return TextOutput(ReadFile(output_.filePath(QStringLiteral("stderr"))));
    }

private:
    QTemporaryDir output_;
    QProcess process_;
};

struct Finished
{
    int exitCode = -1;
    QString out;
};

Finished RunToEnd(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(u' ').toStdString();
    return {process.exitCode(), TextOutput(process.readAllStandardOutput())};
}

// The update's published release, as the test server serves it.
struct Published
{
    QByteArray zip;                            // served at `zipPath`
    std::optional<QByteArray> signature;       // nothing: no ".minisig" asset
    std::optional<QString> digest;             // the zip's "digest"
    QString zipPath = ZipFilePath;             // where the listing says the zip is
    QString version = QStringLiteral("1.0.1"); // the tag's, "v" + version
};

class LauncherUpdateProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        ASSERT_TRUE(QFileInfo(ReleaseZip).size() > 0) << ReleaseZip.toStdString();
        ASSERT_TRUE(QFile::copy(Launcher100, files.program));
        build100 = ReadFile(Launcher100);
        build101 = ReadFile(Launcher101);
        releaseZip = ReadFile(ReleaseZip);
        releaseSignature = ReadFile(ReleaseZip + QStringLiteral(".minisig"));
        ASSERT_FALSE(build100.isEmpty());
        ASSERT_TRUE(build100 != build101) << "the two test builds are the same program";
    }

    void TearDown() override
    {
        // A launcher started by the swap is nobody's child here.
        for (const qint64 pid : launchersStartedBySwap)
            if (ProcessAlive(pid))
                EndProcess(pid);
    }

    // The release as published: the zip made at build time, signed.
    Published release() const
    {
        Published p;
        p.zip = releaseZip;
        p.signature = releaseSignature;
        p.digest = Sha256Digest(releaseZip);
        return p;
    }
    QByteArray signedByTestKey(const QByteArray &content)
    {
        const QString file = scratch.filePath(QStringLiteral("to-sign"));
        WriteFile(file, content);
        return testKey.sign(file, false, QStringLiteral("file:%1 version:1.0.1").arg(ZipName));
    }

    // Serves `p` as the launcher's newest release, v1.0.1 unless it says
    // another version; its assets are named after that version.
    void publish(const Published &p)
    {
        const QString zipName = QStringLiteral("veyra-launcher-%1-win64.zip").arg(p.version);
        server.addFile(zipName, p.zip);
        QJsonArray assets;
        QJsonObject zipAsset{{QStringLiteral("name"), zipName},
                             {QStringLiteral("browser_download_url"), QString(QStringLiteral("{{BASE}}") + p.zipPath)}};
        zipAsset.insert(QStringLiteral("digest"), p.digest ? QJsonValue(*p.digest) : QJsonValue());
        assets.append(zipAsset);
        if (p.signature) {
            server.addFile(zipName + QStringLiteral(".minisig"), *p.signature);
            assets.append(
                QJsonObject{{QStringLiteral("name"), QString(zipName + QStringLiteral(".minisig"))},
                            {QStringLiteral("browser_download_url"),
                             QString(QStringLiteral("{{BASE}}/files/") + zipName + QStringLiteral(".minisig"))}});
        }
        const QJsonArray listing{QJsonObject{
            {QStringLiteral("tag_name"), QString(QStringLiteral("v") + p.version)},
            {QStringLiteral("draft"), false},
            {QStringLiteral("prerelease"), false},
            {QStringLiteral("html_url"), QString(QStringLiteral("https://example.invalid/releases/tag/v") + p.version)},
            {QStringLiteral("assets"), assets}}};
        server.route(ListingPath, QJsonDocument(listing).toJson());
    }

    QStringList log() const { return LogLines(home.logFile()); }
    std::string logText() const { return log().join(u'\n').toStdString(); }
    bool logHas(const QString &text, qsizetype times = 1) const { return CountContaining(log(), text) >= times; }

    // The entries of the program folder that belong to an update: anything
    // named after the program but the program itself, staging folders.
    QStringList updateLeftovers() const
    {
        QStringList found;
        for (const QString &name :
             QDir(programDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if ((name.startsWith(LauncherProgramName()) && name != LauncherProgramName()) ||
                name.startsWith(QStringLiteral(".vyo-staging")))
                found.append(name);
        return found;
    }
    QStringList downloads() const
    {
        return QDir(DownloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QString versionSaid() const
    {
        const Finished run = RunToEnd(files.program, {QStringLiteral("--version")});
        EXPECT_EQ(run.exitCode, 0);
        return run.out;
    }
    // The process holding the single-instance lock: the launcher that runs.
    qint64 lockHolder() const { return ReadFile(DefaultLockFile()).split('\n').first().trimmed().toLongLong(); }

    // `old`, a 1.0.0 that answered Yes, hands over to 1.0.1; then the 1.0.1
    // program is the one in the folder, says so, and its next start leaves
    // nothing of the update behind. `startsBefore`: the 1.0.1 starts the log
    // had before.
    void expectUpdatedTo101(LauncherProcess &old, qsizetype startsBefore = 0)
    {
        // A 1.0.1 killed before it put itself in place started without
        // logging so, hence the count of its own.
        const qsizetype placedBefore = CountContaining(log(), UpdateInPlace);
        // The old launcher ends once the new one has shown its first box,
        // and the new one takes over the lock.
        ASSERT_TRUE(old.waitForEnd(90000)) << logText();
        EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(old.exitCode(), 0);
        ASSERT_TRUE(WaitUntil([&] { return logHas(NewHoldsTheLock, startsBefore + 1); }, 90000)) << logText();
        const qint64 updated = lockHolder();
        ASSERT_GT(updated, 0);
        launchersStartedBySwap.append(updated);
        ASSERT_TRUE(WaitUntil([&] { return logHas(GameFolderQuestion, startsBefore + 1); }, 30000)) << logText();

        const QStringList lines = log();
        EXPECT_EQ(CountContaining(lines, StartLine101), startsBefore + 1) << logText();
        EXPECT_GE(CountContaining(lines, HandedOver), 1) << logText();
        EXPECT_GE(CountContaining(lines, QStringLiteral("INFO  Launcher update 1.0.1: checksum good")), 1);
        EXPECT_LT(IndexContaining(lines, QStringLiteral("Launcher update 1.0.1: checksum good")),
                  IndexContaining(lines, QStringLiteral("Launcher update 1.0.1: signature good")))
            << logText();
        EXPECT_GE(CountContaining(lines, QStringLiteral("INFO  Launcher update 1.0.1: signature good")), 1);
        EXPECT_GE(CountContaining(lines, QStringLiteral("INFO  Stage launcher update: skipped, started by an update")),
                  startsBefore + 1);
        EXPECT_GE(CountContaining(lines, QStringLiteral("INFO  Started by an update; told the launcher before")),
                  startsBefore + 1);
        // The new program started after the old one's checks passed, and
        // the old one handed over after the new one had said it runs.
        const qsizetype good = IndexContaining(lines, QStringLiteral("Launcher update 1.0.1: signature good"));
        const qsizetype started = IndexContaining(lines, StartLine101, good);
        EXPECT_GE(good, 0);
        EXPECT_GT(started, good) << logText();
        EXPECT_GT(IndexContaining(lines, HandedOver, started), started) << logText();

        // Once the old one has ended, the 1.0.1 program puts itself in the
        // program's name.
        ASSERT_TRUE(WaitUntil([&] { return logHas(UpdateInPlace, placedBefore + 1); }, 30000)) << logText();
        EXPECT_TRUE(ReadFile(files.program) == build101) << "the program file is not the 1.0.1 build";
        EndProcess(updated);
        EXPECT_EQ(versionSaid(), QStringLiteral("Veyra Online Launcher 1.0.1.0\n"));

        // Its next start finds 1.0.1 current, and nothing of the update is
        // left in the program folder or the downloads.
        LauncherProcess next(files.program, {});
        ASSERT_TRUE(WaitUntil([&] { return logHas(GameFolderQuestion, startsBefore + 2); }, 60000)) << logText();
        EXPECT_TRUE(next.running());
        EXPECT_EQ(CountContaining(log(), StartLine101), startsBefore + 2);
        EXPECT_TRUE(
            logHas(QStringLiteral("INFO  Stage launcher update: done, 1.0.1 is current (newest published 1.0.1)")))
            << logText();
        EXPECT_EQ(updateLeftovers(), QStringList());
        EXPECT_EQ(downloads(), QStringList());
        EXPECT_TRUE(ReadFile(files.program) == build101);
    }

    TempHome home;
    TestServer server;
    QTemporaryDir programDir;
    QTemporaryDir scratch;
    const LauncherSwapFiles files{programDir.path()};
    SigningKey testKey{TestKeyDir};
    QByteArray build100;
    QByteArray build101;
    QByteArray releaseZip;
    QByteArray releaseSignature;
    QList<qint64> launchersStartedBySwap;
};

TEST_F(LauncherUpdateProcessTest, Version100UpdatesTo101AndItsNextStartLeavesNothingBehind)
{
    publish(release());
    LauncherProcess old(files.program, QStringLiteral("yes"));
    expectUpdatedTo101(old);

    // The old launcher's checks, each with its outcome.
    const QStringList lines = log();
    EXPECT_EQ(CountContaining(lines, StartLine100), 1);
    const qsizetype asked = IndexContaining(lines, UpdateQuestion);
    ASSERT_GE(asked, 0) << logText();
    EXPECT_TRUE(lines.value(asked + 1).contains(QStringLiteral("INFO  Answer: Yes"))) << logText();
    const qsizetype zipGot = IndexContaining(lines, QStringLiteral(": status 200, %1 bytes").arg(releaseZip.size()));
    const qsizetype signatureGot = IndexContaining(lines, ZipName + QStringLiteral(".minisig: status 200"));
    const qsizetype good = IndexContaining(lines, QStringLiteral("Launcher update 1.0.1: signature good"));
    EXPECT_GT(zipGot, asked) << logText();
    EXPECT_GT(signatureGot, zipGot) << logText();
    EXPECT_GT(good, signatureGot) << logText();
    EXPECT_EQ(CountContaining(lines, QStringLiteral("Launcher update refused")), 0);
    EXPECT_EQ(CountContaining(lines, QStringLiteral("WARN")), 0) << logText();
    EXPECT_EQ(CountContaining(lines, QStringLiteral("ERROR")), 0) << logText();
    // Asked once, downloaded once.
    EXPECT_EQ(server.requests().count(ZipFilePath), 1);
}

// Each refusal leaves 1.0.0 in place byte for byte and running, with the
// message; so does a 1.0.1 that ends before it shows anything, rolled back.
TEST_F(LauncherUpdateProcessTest, ARefusedOrFailedUpdateLeaves100RunningAndUnchanged)
{
    const SigningKey otherKey;
    const QString zipFile = scratch.filePath(QStringLiteral("release.zip"));
    WriteFile(zipFile, releaseZip);
    const QByteArray exitsZip = MakeZip({{LauncherProgramName(), ExitsAtOnce}});
    const QByteArray twoFilesZip =
        MakeZip({{LauncherProgramName(), ExitsAtOnce}, {QStringLiteral("readme.txt"), ExitsAtOnce}});
    const QByteArray damagedZip = exitsZip.left(exitsZip.size() / 2);
    const auto signedAs = [&](const QByteArray &zip) {
        Published p;
        p.zip = zip;
        p.signature = signedByTestKey(zip);
        p.digest = Sha256Digest(zip);
        return p;
    };
    const auto changed = [&](const std::function<void(Published &)> &change) {
        Published p = release();
        change(p);
        return p;
    };
    const QString signatureRefused =
        QStringLiteral("The update to 1.0.1 failed the publisher's signature check and was not installed.");
    const struct
    {
        const char *what;
        Published release;
        QString message;
        QString logged;     // the reason in the log
        bool downloaded;    // the zip was fetched
        bool signatureGood; // the signature check passed (a later check refused)
    } cases[] = {
        {"signed by another key", changed([&](Published &p) { p.signature = otherKey.sign(zipFile); }),
         signatureRefused, QStringLiteral("WARN  Launcher update refused: "), true, false},
        {"no signature", changed([](Published &p) { p.signature.reset(); }), signatureRefused,
         QStringLiteral("WARN  Launcher update refused: release v1.0.1 has no signature"), false, false},
        {"the zip does not match its digest", changed([](Published &p) { p.digest = Sha256Digest("another zip"); }),
         QStringLiteral("The update to 1.0.1 failed its checksum check and was not installed."),
         QStringLiteral("WARN  Launcher update refused: Downloaded file is damaged: checksum mismatch for ") + ZipName,
         true, false},
        {"a damaged zip, signed", signedAs(damagedZip),
         QStringLiteral("The update to 1.0.1 is damaged and was not installed."),
         QStringLiteral("WARN  Launcher update refused: "), true, true},
        {"another file beside the program, signed", signedAs(twoFilesZip),
         QStringLiteral("The update to 1.0.1 does not hold exactly veyra-launcher.exe and was not installed."),
         QStringLiteral("WARN  Launcher update refused: the zip holds: readme.txt, veyra-launcher.exe"), true, true},
        {"a 1.0.1 that ends at once", signedAs(exitsZip),
         QStringLiteral("The launcher could not be updated to 1.0.1; version 1.0.0 stays."),
         QStringLiteral("WARN  The new launcher ended before it showed a window"), true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(home.logFile());
        publish(c.release);
        const qsizetype requestsBefore = server.requests().size();
        // Yes to the update, OK to the box that says why it did not happen.
        LauncherProcess launcher(files.program, QStringLiteral("yes;ok"));
        // The start goes on to the next question.
        ASSERT_TRUE(WaitUntil([&] { return logHas(GameFolderQuestion); }, 90000))
            << logText() << launcher.errorOutput().toStdString();
        EXPECT_TRUE(launcher.running());
        const QStringList lines = log();
        EXPECT_EQ(CountContaining(lines, StartLine100), 1) << logText();
        EXPECT_EQ(CountContaining(lines, UpdateQuestion), 1) << logText();
        EXPECT_EQ(CountContaining(lines, QStringLiteral("ERROR Error box: ") + c.message), 1) << logText();
        EXPECT_EQ(CountContaining(lines, QStringLiteral("WARN  Stage launcher update: failed: ") + c.message), 1)
            << logText();
        const qsizetype reason = IndexContaining(lines, c.logged);
        EXPECT_GE(reason, 0) << logText();
        EXPECT_LT(reason, IndexContaining(lines, QStringLiteral("Error box: ") + c.message));
        EXPECT_EQ(CountContaining(lines, StartLine101), 0);
        EXPECT_EQ(CountContaining(lines, QStringLiteral("INFO  Launcher update 1.0.1: signature good")),
                  c.signatureGood ? 1 : 0);
        EXPECT_EQ(server.requests().mid(requestsBefore).count(ZipFilePath), c.downloaded ? 1 : 0);
        // Nothing changed: the same 1.0.0, nothing beside it, no download kept.
        EXPECT_TRUE(ReadFile(files.program) == build100) << "the program file changed";
        EXPECT_EQ(updateLeftovers(), QStringList());
        EXPECT_EQ(downloads(), QStringList());
        launcher.kill();
    }
    EXPECT_EQ(versionSaid(), QStringLiteral("Veyra Online Launcher 1.0.0.0\n"));
}

// Whoever controls the listing replays the genuine signed 1.0.1 as 9.9.9:
// the zip and its signature are the publisher's, but were signed for
// 1.0.1. The launcher refuses it, 1.0.0 keeps running, nothing changes,
// and nothing records 9.9.9.
TEST_F(LauncherUpdateProcessTest, TheSigned101ListedAs999IsRefusedAnd100KeepsRunning)
{
    Published replayed = release();
    replayed.version = QStringLiteral("9.9.9");
    replayed.zipPath = QStringLiteral("/files/veyra-launcher-9.9.9-win64.zip");
    publish(replayed);
    LauncherProcess launcher(files.program, QStringLiteral("yes;ok"));
    ASSERT_TRUE(WaitUntil([&] { return logHas(GameFolderQuestion); }, 90000))
        << logText() << launcher.errorOutput().toStdString();
    EXPECT_TRUE(launcher.running());
    const QString refused =
        QStringLiteral("The update to 9.9.9 failed the publisher's signature check and was not installed.");
    const QStringList lines = log();
    EXPECT_EQ(CountContaining(
                  lines, QStringLiteral("INFO  Question: Veyra Online Launcher 9.9.9 is available (this is 1.0.0). "
                                        "Update now?")),
              1)
        << logText();
    EXPECT_EQ(CountContaining(lines, QStringLiteral("WARN  Launcher update refused: the signature was made for "
                                                    "\"file:veyra-launcher-1.0.1-win64.zip version:1.0.1\", not for "
                                                    "file:veyra-launcher-9.9.9-win64.zip version:9.9.9")),
              1)
        << logText();
    EXPECT_EQ(CountContaining(lines, QStringLiteral("ERROR Error box: ") + refused), 1) << logText();
    EXPECT_EQ(CountContaining(lines, QStringLiteral("signature good")), 0) << logText();
    EXPECT_EQ(CountContaining(lines, StartLine101), 0) << logText();
    EXPECT_TRUE(ReadFile(files.program) == build100) << "the program file changed";
    EXPECT_EQ(updateLeftovers(), QStringList());
    EXPECT_EQ(downloads(), QStringList());
    EXPECT_FALSE(ReadFile(home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/config.ini"))
                     .contains("9.9.9"));
    launcher.kill();
    EXPECT_EQ(versionSaid(), QStringLiteral("Veyra Online Launcher 1.0.0.0\n"));
}

// A portable launcher the player renamed updates in place: "Veyra.exe"
// becomes 1.0.1, and no "veyra-launcher.exe" is written beside it.
TEST_F(LauncherUpdateProcessTest, ARenamedLauncherIsUpdatedUnderItsOwnName)
{
    const QString renamed = programDir.filePath(QStringLiteral("Veyra.exe"));
    ASSERT_TRUE(QFile::rename(files.program, renamed));
    publish(release());
    LauncherProcess old(renamed, QStringLiteral("yes"));
    ASSERT_TRUE(old.waitForEnd(90000)) << logText();
    ASSERT_TRUE(WaitUntil([&] { return logHas(UpdateInPlace); }, 90000)) << logText();
    const qint64 updated = lockHolder();
    ASSERT_GT(updated, 0);
    launchersStartedBySwap.append(updated);
    EXPECT_TRUE(logHas(UpdateInPlace + QDir::toNativeSeparators(renamed))) << logText();
    EXPECT_TRUE(ReadFile(renamed) == build101) << "the renamed program is not the 1.0.1 build";
    EXPECT_FALSE(QFileInfo::exists(files.program)) << "veyra-launcher.exe was written beside it";
    EndProcess(updated);
    const Finished run = RunToEnd(renamed, {QStringLiteral("--version")});
    EXPECT_EQ(run.out, QStringLiteral("Veyra Online Launcher 1.0.1.0\n"));
}

// The zip's transfer is cut once; the launcher asks for the rest with Range
// and the update completes.
TEST_F(LauncherUpdateProcessTest, ACutDownloadIsResumed)
{
    Published p = release();
    const qsizetype cut = p.zip.size() / 3;
    p.zipPath = QStringLiteral("/ranged/0?file=%1&cut=%2").arg(ZipName).arg(cut);
    publish(p);
    LauncherProcess old(files.program, QStringLiteral("yes"));
    expectUpdatedTo101(old);

    QStringList ranges;
    const QStringList requests = server.requests();
    const QList<QStringList> headers = server.headersByRequest();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (requests[i] != p.zipPath)
            continue;
        QString range = QStringLiteral("none");
        for (const QString &line : headers.value(i))
            if (line.startsWith(QStringLiteral("Range:"), Qt::CaseInsensitive))
                range = line;
        ranges.append(range);
    }
    EXPECT_EQ(ranges, (QStringList{QStringLiteral("none"), QStringLiteral("Range: bytes=%1-").arg(cut)}));
    EXPECT_EQ(CountContaining(log(), QStringLiteral(": continued at %1 of %2 bytes").arg(cut).arg(p.zip.size())), 1)
        << logText();
}

// The 1.0.0 process killed for real (SIGKILL, TerminateProcess) while its
// update is under way: the next start is 1.0.0, and its update completes,
// continuing the download where part of it was kept.
TEST_F(LauncherUpdateProcessTest, AKilledUpdateLeavesALauncherThatStartsAndUpdatesNextTime)
{
    const auto downloadSize = [this](const QString &zipPath) {
        return QFileInfo(DownloadPathFor(server.url(zipPath))).size();
    };
    const struct
    {
        const char *what;
        QString zipPath;
        std::function<bool(const QString &zipPath)> reached; // when to kill
        bool resumed;                                        // the next try asks with Range
    } cases[] = {
        {"while the zip is downloaded",
         // Served in 64 KiB blocks 20 ms apart, the first request only.
         QStringLiteral("/ranged/0?file=%1&block=65536&pause=20&paced=1").arg(ZipName),
         [&](const QString &zipPath) {
             const qint64 size = downloadSize(zipPath);
             return size >= 256 * 1024 && size < releaseZip.size();
         },
         true},
        {"once the zip is downloaded, while it is checked", ZipFilePath,
         [&](const QString &zipPath) { return downloadSize(zipPath) == releaseZip.size(); }, false},
        {"while the program is unpacked", ZipFilePath,
         [&](const QString &) {
             return !QDir(programDir.path())
                         .entryList({QStringLiteral(".vyo-staging*")}, QDir::Dirs | QDir::Hidden)
                         .isEmpty();
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case from 1.0.0 alone, with a fresh log, no downloads and
        // settings that record no update (the case before updated to
        // 1.0.1, which is never gone below after).
        QFile::remove(files.program);
        ASSERT_TRUE(QFile::copy(Launcher100, files.program));
        QFile::remove(home.logFile());
        QFile::remove(home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/config.ini"));
        QDir(DownloadFolder()).removeRecursively();
        Published p = release();
        p.zipPath = c.zipPath;
        publish(p);
        const qsizetype requestsBefore = server.requests().size();

        {
            LauncherProcess killed(files.program, QStringLiteral("yes"));
            QElapsedTimer waited;
            waited.start();
            while (!c.reached(c.zipPath) && killed.running() && waited.elapsed() < 90000)
                QThread::usleep(500);
            ASSERT_TRUE(killed.running()) << "the update went past the kill point: " << logText();
            ASSERT_TRUE(c.reached(c.zipPath)) << logText();
            killed.kill();
        }
        EXPECT_EQ(CountContaining(log(), StartLine101), 0) << "killed before the swap";

        // A launcher starts from the folder: 1.0.0, which updates.
        LauncherProcess next(files.program, QStringLiteral("yes"));
        ASSERT_TRUE(WaitUntil([&] { return logHas(StartLine100, 2); }, 60000)) << logText();
        expectUpdatedTo101(next);
        if (::testing::Test::HasFatalFailure())
            return;

        QStringList zipRanges;
        const QStringList requests = server.requests();
        const QList<QStringList> headers = server.headersByRequest();
        for (qsizetype i = requestsBefore; i < requests.size(); ++i) {
            if (requests[i] != c.zipPath)
                continue;
            QString range;
            for (const QString &line : headers.value(i))
                if (line.startsWith(QStringLiteral("Range: bytes="), Qt::CaseInsensitive))
                    range = line.mid(13);
            zipRanges.append(range);
        }
        ASSERT_FALSE(zipRanges.isEmpty());
        EXPECT_EQ(zipRanges.first(), QString()) << "the first try asks for the whole zip";
        if (c.resumed) {
            // The second try continues from what the first one kept.
            ASSERT_EQ(zipRanges.size(), 2) << zipRanges.join(u' ').toStdString();
            const qint64 from = zipRanges[1].chopped(1).toLongLong();
            EXPECT_GE(from, 256 * 1024) << zipRanges[1].toStdString();
            EXPECT_LT(from, releaseZip.size());
            EXPECT_EQ(CountContaining(log(),
                                      QStringLiteral(": continued at %1 of %2 bytes").arg(from).arg(releaseZip.size())),
                      1)
                << logText();
        }
        for (const qint64 pid : launchersStartedBySwap)
            if (ProcessAlive(pid))
                EndProcess(pid);
        launchersStartedBySwap.clear();
    }
}

// The 1.0.0 process killed for real while it waits for the new launcher to
// say it runs, and the new one killed too once it runs, as a power cut
// would: a launcher starts from the folder, 1.0.1 (the update stays) or
// 1.0.0 (it was undone, and updates again), and once it has updated nothing
// of the update is left.
TEST_F(LauncherUpdateProcessTest, KilledWhileWaitingForTheNewLauncherALauncherStillStarts)
{
    publish(release());
    {
        LauncherProcess old(files.program, QStringLiteral("yes"));
        // The new program has started: the old one waits for its word.
        QElapsedTimer waited;
        waited.start();
        while (!logHas(StartLine101) && old.running() && waited.elapsed() < 90000)
            QThread::usleep(500);
        ASSERT_TRUE(old.running()) << "the old launcher ended before the kill: " << logText();
        ASSERT_TRUE(logHas(StartLine101)) << logText();
        old.kill();
    }
    // The new one goes on alone; it is killed once it holds the lock.
    ASSERT_TRUE(WaitUntil([&] { return logHas(NewHoldsTheLock); }, 90000)) << logText();
    const qint64 updated = lockHolder();
    ASSERT_GT(updated, 0);
    launchersStartedBySwap.append(updated);
    EndProcess(updated);

    const QByteArray found = ReadFile(files.program);
    ASSERT_TRUE(found == build100 || found == build101) << "no launcher under the program's name";
    if (found == build100) {
        LauncherProcess next(files.program, QStringLiteral("yes"));
        expectUpdatedTo101(next, 1);
        return;
    }
    // 1.0.1 stays: its next start runs it and clears what the update left.
    EXPECT_EQ(versionSaid(), QStringLiteral("Veyra Online Launcher 1.0.1.0\n"));
    LauncherProcess next(files.program, {});
    ASSERT_TRUE(WaitUntil([&] { return logHas(GameFolderQuestion, 2); }, 60000)) << logText();
    EXPECT_TRUE(next.running());
    EXPECT_EQ(CountContaining(log(), StartLine101), 2);
    EXPECT_TRUE(logHas(QStringLiteral("INFO  Stage launcher update: done, 1.0.1 is current (newest published 1.0.1)")))
        << logText();
    EXPECT_EQ(updateLeftovers(), QStringList());
    EXPECT_EQ(downloads(), QStringList());
}

} // namespace
} // namespace vyo::test
