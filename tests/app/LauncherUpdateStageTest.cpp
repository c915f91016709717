// The start-up stage that keeps the launcher current, against the local
// HTTPS server: the launcher's own listing, real zips made by 7z, real
// signatures made by minisign, and stand-in launchers (shell scripts) that
// the swap really starts.
#include "app/LauncherUpdateStage.h"

#include "../update/LauncherSwapPrograms.h"
#include "app/IniFile.h"
#include "components/SevenZip.h"
#include "download/DownloadWindow.h"
#include "platform/Log.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"
#include "releases/RateLimit.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/ScopedNetworkSettings.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/ScriptedPrompt.h"
#include "support/SigningKey.h"
#include "support/TempHome.h"
#include "support/TestServer.h"
#include "update/LauncherSwap.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace vyo::test {
namespace {

// Tests compare the server's request log with this path, so a log holding it alone shows that the
// stage read the listing and downloaded nothing.
const QString ListingPath = QStringLiteral("/repos/Veyra-Online-Team/vyo-launcher/releases");

QString Sha256Digest(const QByteArray &data)
{
    // toHex gives lowercase digits, so the result is "sha256:" and 64 of them, the form the
    // listing's "digest" field carries.
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// A zip made by 7z holding `files` (path → content).
QByteArray MakeZip(const std::map<QString, QByteArray> &files)
{
    // The folder goes when this function returns, so the archive is handed back as bytes and not
    // as a path.
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    for (const auto &[path, content] : files) {
        // A path may name folders of its own: for bin/veyra-launcher.exe this makes source/bin
        // before the file is written.
        QDir().mkpath(QFileInfo(QDir(source).filePath(path)).path());
        WriteFile(QDir(source).filePath(path), content);
    }
    // The archive lies beside the source folder, not in it, so 7z does not meet its own output
    // while it packs.
    const QString archive = work.filePath(QStringLiteral("update.zip"));
    // 7z runs in the source folder and packs ".", so entries are named from there:
    // veyra-launcher.exe lies at the top of the zip, where the stage expects it.
    const ToolRun run =
        RunHostTool(QStringLiteral("7z"), {QStringLiteral("a"), QStringLiteral("-tzip"), archive, QStringLiteral(".")},
                    source, 60000);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // must return the zip.
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    return ReadFile(archive);
}

// One published release as the test server serves it.
struct Published
{
    QString tag = QStringLiteral("v1.2.3");
    QByteArray zip;                      // empty: no zip asset
    std::optional<QByteArray> signature; // nothing: no ".minisig" asset
    std::optional<QString> digest;       // the zip's "digest"
    bool draft = false;
    bool prerelease = false;
    QString zipPath;       // where the zip is served; empty: /files/<its name>
    QString signaturePath; // where the signature is served; empty: /files/<its name>
};

class LauncherUpdateStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The request to end is shared by the whole process; one left by an earlier test would
        // make TerminateRequested() true before this test's stage has run.
        ResetTerminateRequest();
        ASSERT_TRUE(programDir.isValid());
        // From here on the stage takes the temporary folder for its own program folder, so a swap
        // cannot touch the folder of the test program.
        OverrideProgramDirForTesting(programDir.path());
        SetSevenZipLibraryPath(QStringLiteral(VYO_SYSTEM_7Z_LIBRARY));
        // Offers are measured against this version: 1.2.3 is newer, 0.9.12 is not.
        settings.runningVersion = QStringLiteral("1.0.0");
        settings.publicKey = key.publicKeyLine();
        settings.mode = LauncherUpdateMode::Swap;
        // Made here and not in the member list, so that the paths are built only after the folder
        // was found valid.
        files = std::make_unique<LauncherSwapFiles>(programDir.path());
        WriteStandIn(files->program, oldProgram);
    }

    // Runs before the members are destroyed, so the process-wide overrides are lifted while the
    // folders they name still exist.
    void TearDown() override
    {
        OverrideProgramDirForTesting({});
        SetSevenZipLibraryPath({});
        ResetTerminateRequest();
    }

    // Lies in the temporary home, so the versions remembered here last for one test and are shared
    // by all its runs.
    QString configPath() const
    {
        return home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/config.ini");
    }

    // A zip holding the new launcher, and its signature by the test key.
    QByteArray goodZip(StandIn behaviour = StandIn::Reports)
    {
        // Kept in the fixture so that a test can compare the swapped-in file byte for byte. Each
        // call replaces it, so it matches the zip made last by this method.
        newProgram = StandInLauncher(QStringLiteral("1.2.3"), behaviour, argumentsFile);
        return MakeZip({{QStringLiteral("veyra-launcher.exe"), newProgram}});
    }
    // What the publisher signs a release's zip as.
    static QString SignedAs(const QString &version)
    {
        // arg() fills both %1 places at once: 1.2.3 gives "file:veyra-launcher-1.2.3-win64.zip
        // version:1.2.3".
        return QStringLiteral("file:veyra-launcher-%1-win64.zip version:%1").arg(version);
    }
    // Signs any bytes with any key under any trusted comment, so a test can make a signature that
    // is wrong in just one respect. The defaults are those of a good 1.2.3 release.
    QByteArray signatureOf(const QByteArray &content, const SigningKey &by,
                           const QString &trustedComment = SignedAs(QStringLiteral("1.2.3")), bool legacy = false)
    {
        // The same scratch file is used for each call. Its name does not matter to the stage,
        // which compares the file name given in the trusted comment.
        const QString file = scratch.filePath(QStringLiteral("to-sign"));
        WriteFile(file, content);
        return by.sign(file, legacy, trustedComment);
    }
    // A release that passes the checks on digest, key and trusted comment; tests start from it and
    // spoil one field. A tag changed afterwards no longer fits the signature, which was made for
    // `version`.
    Published signedRelease(const QByteArray &zip, const QString &version = QStringLiteral("1.2.3"))
    {
        Published release;
        release.tag = QStringLiteral("v") + version;
        release.zip = zip;
        release.signature = signatureOf(zip, key, SignedAs(version));
        release.digest = Sha256Digest(zip);
        return release;
    }
    // Here programVersion is what the program says of itself, independent of the version the zip
    // is later signed or listed as. Unlike goodZip() it leaves newProgram alone.
    QByteArray zipOf(const QString &programVersion)
    {
        return MakeZip(
            {{QStringLiteral("veyra-launcher.exe"), StandInLauncher(programVersion, StandIn::Reports, argumentsFile)}});
    }
    // Each line is cut to begin at `containing`, which drops the time and level before it, so
    // tests can compare whole lines.
    QStringList logLines(const QString &containing) const
    {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(ReadFile(home.logFile())).split(u'\n'))
            if (line.contains(containing))
                lines.append(line.mid(line.indexOf(containing)));
        return lines;
    }

    // Serves `releases` as the launcher's listing, newest first.
    void publish(const QList<Published> &releases)
    {
        QJsonArray listing;
        for (const Published &p : releases) {
            // Asset names carry the version without the tag's "v": both v1.2.3 and 1.2.3 give
            // veyra-launcher-1.2.3-win64.zip. A tag changed by a test therefore renames the assets
            // too.
            const QString version = p.tag.mid(p.tag.startsWith(u'v') ? 1 : 0);
            const QString zipName = QStringLiteral("veyra-launcher-%1-win64.zip").arg(version);
            QJsonArray assets;
            // An empty zip is neither served nor listed, while its signature still may be; that is
            // how the case without a Windows download is made.
            if (!p.zip.isEmpty()) {
                server.addFile(zipName, p.zip);
                // Another path changes only the address in the listing, so a test can have the
                // same file cut short or sent slowly. {{BASE}} holds the place of the server's own
                // address.
                const QString path = p.zipPath.isEmpty() ? QStringLiteral("/files/") + zipName : p.zipPath;
                QJsonObject asset{{QStringLiteral("name"), zipName},
                                  {QStringLiteral("browser_download_url"), QString(QStringLiteral("{{BASE}}") + path)}};
                // Without a digest the key is still there, with a JSON null as its value, rather
                // than left out.
                asset.insert(QStringLiteral("digest"), p.digest ? QJsonValue(*p.digest) : QJsonValue());
                assets.append(asset);
            }
            if (p.signature) {
                server.addFile(zipName + QStringLiteral(".minisig"), *p.signature);
                const QString path =
                    p.signaturePath.isEmpty() ? QStringLiteral("/files/%1.minisig").arg(zipName) : p.signaturePath;
                assets.append(
                    QJsonObject{{QStringLiteral("name"), QString(zipName + QStringLiteral(".minisig"))},
                                {QStringLiteral("browser_download_url"), QString(QStringLiteral("{{BASE}}") + path)}});
            }
            listing.append(QJsonObject{
                {QStringLiteral("tag_name"), p.tag},
                {QStringLiteral("draft"), p.draft},
                {QStringLiteral("prerelease"), p.prerelease},
                {QStringLiteral("html_url"), QString(QStringLiteral("https://example.invalid/releases/tag/") + p.tag)},
                {QStringLiteral("assets"), assets}});
        }
        // A later call takes the place of the listing before it, so one test can let the
        // publisher's offers change between two runs.
        server.route(ListingPath, QJsonDocument(listing).toJson());
    }

    void runStage(bool online = true)
    {
        // Both counts are taken before the stage runs, so that shown() and requests() give this
        // run's boxes and requests even after several runs.
        shownBefore = prompt.shown().size();
        requestsBefore = server.requests().size();
        // A new stage object for each run stands for a new start of the launcher; nothing is
        // carried over in the object itself.
        LauncherUpdateStage(settings).run(configPath(), online);
    }
    QStringList shown() const { return prompt.shown().mid(shownBefore); }
    QStringList requests() const { return server.requests().mid(requestsBefore); }
    // Reads the whole log, not just the last run's part: after several runs the newest outcome is
    // last().
    QStringList stageLines() const
    {
        QStringList lines;
        for (const QString &line : QString::fromUtf8(ReadFile(home.logFile())).split(u'\n'))
            if (line.contains(QStringLiteral("Stage launcher update: ")))
                lines.append(line.mid(line.indexOf(QStringLiteral("Stage launcher update: "))));
        return lines;
    }
    // The file is loaded anew at each call, so this sees what the stage saved and not a copy in
    // memory. A key that was not written reads as empty. The parameter hides the fixture's signing
    // key of the same name.
    QString remembered(const QString &key) const
    {
        return IniFile::Load(configPath()).readString(QStringLiteral("Launcher"), key);
    }
    // The program folder holds the old launcher and nothing else.
    void expectUnchanged() const
    {
        // Hidden entries count too, so a leftover staging folder whose name starts with a dot
        // fails the test as well.
        EXPECT_EQ(QDir(programDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("veyra-launcher.exe")});
        EXPECT_EQ(ReadFile(files->program), oldProgram);
    }

    // The order of these members matters, since they are built from top to bottom and destroyed in
    // reverse. The home comes first because the log file and the config lie in it.
    TempHome home;
    log::LogSession logSession{log::DefaultFile(VendorFolderName, ApplicationFolderName)};
    TestServer server;
    // Declared before its guard, so the prompt outlives the time in which the guard has it answer
    // the stage's questions. The download window below follows the same rule.
    ScriptedPrompt prompt;
    ScopedPrompt promptGuard{prompt};
    ScriptedDownloadWindow window;
    ScopedDownloadWindow windowGuard{window};
    QTemporaryDir programDir;
    QTemporaryDir scratch;
    SigningKey key;
    // What the stages of a test go by: this program is 1.0.0, trusts the
    // test's key and swaps its program file.
    LauncherUpdateSettings settings;
    std::unique_ptr<LauncherSwapFiles> files;
    // Must stay after `scratch`, whose path it uses, and before `oldProgram`, which is built with
    // it.
    QString argumentsFile = scratch.filePath(QStringLiteral("arguments"));
    QByteArray oldProgram = StandInLauncher(QStringLiteral("1.0.0"), StandIn::Reports, argumentsFile);
    QByteArray newProgram;
    // Where the last run began in the prompt's and the server's records, which keep growing
    // through the whole test.
    qsizetype shownBefore = 0;
    qsizetype requestsBefore = 0;
};

// The scripted prompt records a box as its kind, a colon and its text. This is the question for a
// 1.2.3 offered to the fixture's 1.0.0.
const QString UpdateQuestion =
    QStringLiteral("yesno-confirm: Veyra Online Launcher 1.2.3 is available (this is 1.0.0). Update now?");

TEST_F(LauncherUpdateStageTest, ANewerVersionIsInstalledAndTheNewLauncherGoesOn)
{
    publish({signedRelease(goodZip())});
    // The answer has to be queued before the run, because the stage asks while runStage() is still
    // working.
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(), QStringList{UpdateQuestion});
    EXPECT_EQ(window.captions(), QStringList{QStringLiteral("Downloading the launcher...")});
    EXPECT_TRUE(TerminateRequested()) << "the old launcher must end once the new one runs";
    // The new program was started from where it was unpacked, and reported;
    // the old one keeps the program's name until it has ended.
    EXPECT_EQ(ReadFile(files->program), oldProgram);
    // Until the swap is finished both programs lie in the folder, the new one under its staged
    // name.
    EXPECT_EQ(ReadFile(files->staged), newProgram);
    // What the new program does then: it takes the name.
    ASSERT_TRUE(FinishLauncherSwap(programDir.path()));
    EXPECT_FALSE(QFileInfo::exists(files->staged));
    EXPECT_FALSE(QFileInfo::exists(files->record));
    EXPECT_EQ(ReadFile(files->program), newProgram);
    // Started with this program's arguments.
    QStringList arguments = QString::fromUtf8(ReadFile(argumentsFile)).split(u'\n');
    // The file ends with a newline, so the split leaves an empty last piece that is no argument.
    arguments.removeLast();
    // The first entry is the program's own path and is left out; the rest must reach the new
    // launcher in the same order.
    EXPECT_EQ(arguments, QCoreApplication::arguments().mid(1));
    EXPECT_EQ(stageLines(),
              QStringList{QStringLiteral("Stage launcher update: updated to 1.2.3; the new launcher goes on")});
    // The order is checked as well: the listing, then the zip, and its signature last.
    EXPECT_EQ(requests(), (QStringList{ListingPath, QStringLiteral("/files/veyra-launcher-1.2.3-win64.zip"),
                                       QStringLiteral("/files/veyra-launcher-1.2.3-win64.zip.minisig")}));
}

// This zip passes every check, but its program ends at once instead of reporting a first box. The
// swap must then be undone and the 1.0.0 launcher go on.
TEST_F(LauncherUpdateStageTest, ANewLauncherThatDoesNotStartIsRolledBack)
{
    publish({signedRelease(goodZip(StandIn::EndsAtOnce))});
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(), (QStringList{UpdateQuestion,
                                    QStringLiteral("error: The launcher could not be updated to 1.2.3; version 1.0.0 "
                                                   "stays.") +
                                        home.detailsLine()}));
    EXPECT_FALSE(TerminateRequested()) << "the start goes on";
    // The staged program and the swap's record have to be gone too, not just the old program kept.
    expectUnchanged();
}

// Each case spoils one thing in an otherwise good release, and the message must name the check
// that failed. All cases share one fixture, so a case that left a file behind would also spoil
// those after it.
TEST_F(LauncherUpdateStageTest, RefusedUpdatesChangeNothing)
{
    const QByteArray zip = goodZip();
    // Its public key is not put into the settings, so a correct signature by it must still be
    // refused.
    const SigningKey otherKey;
    const QString signatureRefused =
        QStringLiteral("The update to 1.2.3 failed the publisher's signature check and was not installed.");
    const QString notExactly =
        QStringLiteral("The update to 1.2.3 does not hold exactly veyra-launcher.exe and was not installed.");
    // Signs the odd zip properly and gives it a matching digest. It so passes the checksum and
    // signature checks, and what refuses it is its content: half a zip, a second file, or the
    // program under another name.
    const auto withZip = [&](const QByteArray &other) { return signedRelease(other); };
    // Takes the good release and lets the case alter a single field, so nothing else can be the
    // cause of the refusal.
    const auto changed = [&](auto change) {
        Published release = signedRelease(zip);
        change(release);
        return release;
    };
    const struct
    {
        const char *what;
        Published release;
        QString message;
    } cases[] = {
        {"no signature", changed([](Published &r) { r.signature.reset(); }), signatureRefused},
        {"signed by another key", changed([&](Published &r) { r.signature = signatureOf(zip, otherKey); }),
         signatureRefused},
        {"the signature of another zip", changed([&](Published &r) { r.signature = signatureOf(zip + "tail", key); }),
         signatureRefused},
        {"a signature that is not one", changed([](Published &r) { r.signature = "not a signature\n"; }),
         signatureRefused},
        {"the zip does not match its digest", changed([&](Published &r) { r.digest = Sha256Digest(zip + "tail"); }),
         QStringLiteral("The update to 1.2.3 failed its checksum check and was not installed.")},
        {"a damaged zip", withZip(zip.left(zip.size() / 2)),
         QStringLiteral("The update to 1.2.3 is damaged and was not installed.")},
        {"another file beside the program",
         withZip(MakeZip({{QStringLiteral("veyra-launcher.exe"), "x"}, {QStringLiteral("readme.txt"), "y"}})),
         notExactly},
        {"the program under another name", withZip(MakeZip({{QStringLiteral("Veyra-Launcher.exe"), "x"}})), notExactly},
        {"the program in a folder", withZip(MakeZip({{QStringLiteral("bin/veyra-launcher.exe"), "x"}})), notExactly},
        {"no Windows zip", changed([](Published &r) { r.zip.clear(); }),
         QStringLiteral("The update to 1.2.3 has no Windows download and was not installed.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        publish({c.release});
        // The player agrees in each case, so it is the check that stops the update and not a "No".
        prompt.answerYesNo(true);
        runStage();
        EXPECT_EQ(shown(), (QStringList{UpdateQuestion, QStringLiteral("error: ") + c.message + home.detailsLine()}));
        EXPECT_FALSE(TerminateRequested());
        expectUnchanged();
        // The refused zip is not kept for a later try.
        EXPECT_TRUE(QDir(home.cacheHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/downloads"))
                        .entryList(QDir::Files)
                        .isEmpty());
        // Fatal, because last() must not be called on an empty list.
        ASSERT_FALSE(stageLines().isEmpty());
        EXPECT_EQ(stageLines().last(), QStringLiteral("Stage launcher update: failed: ") + c.message);
        // A refusal is not a "No": the next start asks again.
        EXPECT_EQ(remembered(QStringLiteral("Declined Version")), QString());
    }
}

// The signature covers the zip's bytes; what they were signed as is the
// trusted comment. Whoever controls the listing can list any signed zip
// under any tag: an older release replayed as the newest, or under a newer
// tag than it is, is refused, and so is a program whose own version is not
// the tag's.
TEST_F(LauncherUpdateStageTest, ASignedZipOfAnotherVersionOrFileIsRefused)
{
    const QByteArray zip = goodZip();
    // Both the program inside and, in the first case, the signature say 1.1.0; only the listing
    // claims 1.2.3.
    const QByteArray olderZip = zipOf(QStringLiteral("1.1.0"));
    const QString signatureRefused =
        QStringLiteral("The update to 1.2.3 failed the publisher's signature check and was not installed.");
    // The key, the digest and the signature over the bytes are right here; what varies is the
    // trusted comment or the program in the zip.
    const auto signedAs = [&](const QByteArray &content, const QString &comment, bool legacy = false) {
        Published release = signedRelease(content);
        release.signature = signatureOf(content, key, comment, legacy);
        return release;
    };
    const struct
    {
        const char *what;
        Published release;
        QString logged; // after "Launcher update refused: "
    } cases[] = {
        {"1.1.0's zip as signed for 1.1.0, listed as 1.2.3", signedAs(olderZip, SignedAs(QStringLiteral("1.1.0"))),
         QStringLiteral("the signature was made for \"file:veyra-launcher-1.1.0-win64.zip version:1.1.0\", not for "
                        "file:veyra-launcher-1.2.3-win64.zip version:1.2.3")},
        {"the version right, another file",
         signedAs(zip, QStringLiteral("file:veyra-launcher-1.2.3-win32.zip version:1.2.3")),
         QStringLiteral("the signature was made for \"file:veyra-launcher-1.2.3-win32.zip version:1.2.3\"")},
        {"the file right, another version",
         signedAs(zip, QStringLiteral("file:veyra-launcher-1.2.3-win64.zip version:1.2.30")),
         QStringLiteral("the signature was made for ")},
        {"a comment without a version", signedAs(zip, QStringLiteral("file:veyra-launcher-1.2.3-win64.zip")),
         QStringLiteral("the signature was made for ")},
        {"a comment naming two versions",
         signedAs(zip, SignedAs(QStringLiteral("1.2.3")) + QStringLiteral(" version:1.1.0")),
         QStringLiteral("the signature was made for ")},
        {"the comment of an older signing script", signedAs(zip, QStringLiteral("veyra-launcher 1.2.3")),
         QStringLiteral("the signature was made for \"veyra-launcher 1.2.3\"")},
        {"the version a prefix of the comment's", signedAs(zip, SignedAs(QStringLiteral("1.2.3.1"))),
         QStringLiteral("the signature was made for ")},
        {"1.1.0's program, signed as 1.2.3", signedAs(olderZip, SignedAs(QStringLiteral("1.2.3"))),
         QStringLiteral("the unpacked veyra-launcher.exe says it is version 1.1.0, not 1.2.3")},
        {"a program that says no version, signed as 1.2.3",
         signedAs(MakeZip({{QStringLiteral("veyra-launcher.exe"), "#!/bin/sh\nexit 0\n"}}),
                  SignedAs(QStringLiteral("1.2.3"))),
         QStringLiteral("the unpacked veyra-launcher.exe says it is version (none), not 1.2.3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With the log of the case before removed, the single refusal counted below belongs to
        // this case.
        QFile::remove(home.logFile());
        publish({c.release});
        prompt.answerYesNo(true);
        runStage();
        // The player reads the same message in all these cases; what exactly did not fit is told
        // in the log alone.
        EXPECT_EQ(shown(),
                  (QStringList{UpdateQuestion, QStringLiteral("error: ") + signatureRefused + home.detailsLine()}));
        EXPECT_FALSE(TerminateRequested());
        expectUnchanged();
        const QStringList refusals = logLines(QStringLiteral("Launcher update refused: "));
        ASSERT_EQ(refusals.size(), 1);
        // Compared from its start only, so a case may give just the part of the reason that
        // matters to it.
        EXPECT_TRUE(refusals.first().startsWith(QStringLiteral("Launcher update refused: ") + c.logged))
            << refusals.first().toStdString();
        // A refused update must not raise the floor, or a genuine 1.2.3 offered later would be
        // turned down as already installed.
        EXPECT_EQ(remembered(QStringLiteral("Highest Version")), QString());
    }
}

// The replay of an older signed release under a newer tag, as a player
// would meet it: 1.2.3's genuine zip and signature listed as 9.9.9.
TEST_F(LauncherUpdateStageTest, AnOlderReleaseReplayedAsTheNewestIsRefused)
{
    Published replayed = signedRelease(goodZip());
    // Changed after signing: publish() now names the zip veyra-launcher-9.9.9-win64.zip, while the
    // signature still speaks of 1.2.3. The key and the digest remain right, so the trusted comment
    // gives the replay away.
    replayed.tag = QStringLiteral("v9.9.9");
    publish({replayed});
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(),
              (QStringList{QStringLiteral(
                               "yesno-confirm: Veyra Online Launcher 9.9.9 is available (this is 1.0.0). Update now?"),
                           QStringLiteral("error: The update to 9.9.9 failed the publisher's signature check and "
                                          "was not installed.") +
                               home.detailsLine()}));
    EXPECT_FALSE(TerminateRequested());
    expectUnchanged();
    EXPECT_EQ(logLines(QStringLiteral("Launcher update refused: ")),
              QStringList{QStringLiteral("Launcher update refused: the signature was made for "
                                         "\"file:veyra-launcher-1.2.3-win64.zip version:1.2.3\", not for "
                                         "file:veyra-launcher-9.9.9-win64.zip version:9.9.9")});
}

// Once updated to a version, a launcher never installs that version or an
// older one again, whatever a listing says later, even when it runs an
// older program (the player put one back, or a listing's earlier answer).
TEST_F(LauncherUpdateStageTest, TheHighestVersionInstalledIsRecordedAndNeverGoneBelow)
{
    publish({signedRelease(goodZip())});
    prompt.answerYesNo(true);
    runStage();
    ASSERT_TRUE(TerminateRequested());
    // Written by the update itself, while the program that runs is still 1.0.0.
    EXPECT_EQ(remembered(QStringLiteral("Highest Version")), QStringLiteral("1.2.3"));

    // The player puts this 1.0.0 back, and the listing offers 1.2.3, then
    // 1.2.0.
    ResetTerminateRequest();
    // The new program takes the name first and the leftovers are cleared, so that putting the old
    // bytes back leaves a folder with a single file, as expectUnchanged() wants it.
    ASSERT_TRUE(FinishLauncherSwap(programDir.path()));
    RecoverLauncherSwap(programDir.path(), false); // the next start's tidying
    WriteStandIn(files->program, oldProgram);
    // Both are newer than the running 1.0.0 and properly signed, so only the recorded 1.2.3 keeps
    // them out: one equals it, the other lies below it.
    for (const QString &offered : {QStringLiteral("1.2.3"), QStringLiteral("1.2.0")}) {
        SCOPED_TRACE(offered.toStdString());
        publish({signedRelease(zipOf(offered), offered)});
        runStage();
        EXPECT_EQ(shown(), QStringList());
        // The floor is applied to the listing alone; no zip is fetched to find out that it is too
        // old.
        EXPECT_EQ(requests(), QStringList{ListingPath});
        EXPECT_EQ(
            stageLines().last(),
            QStringLiteral("Stage launcher update: done, %1 is not newer than 1.2.3, installed before").arg(offered));
        expectUnchanged();
    }

    // A newer one is offered and installed, and recorded.
    publish({signedRelease(zipOf(QStringLiteral("1.2.4")), QStringLiteral("1.2.4"))});
    // 1.2.4 is above the floor of 1.2.3. The question still names 1.0.0, the version that runs,
    // and not the highest one installed.
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(), QStringList{QStringLiteral(
                           "yesno-confirm: Veyra Online Launcher 1.2.4 is available (this is 1.0.0). Update now?")});
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(remembered(QStringLiteral("Highest Version")), QStringLiteral("1.2.4"));

    // A record that is not a version is no floor, and says so.
    ResetTerminateRequest();
    ASSERT_TRUE(FinishLauncherSwap(programDir.path()));
    RecoverLauncherSwap(programDir.path(), false); // the next start's tidying
    WriteStandIn(files->program, oldProgram);
    // This local hides the fixture's settings of the same name; runStage() goes on using the
    // fixture's.
    IniFile settings = IniFile::Load(configPath());
    // Were its leading 9 taken for a version, 1.2.3 would be held back; the question below shows
    // that it is not.
    settings.writeString(QStringLiteral("Launcher"), QStringLiteral("Highest Version"), QStringLiteral("9.x"));
    settings.save(configPath());
    publish({signedRelease(goodZip())});
    // A "No" is enough here, since the point is that the version is offered at all.
    prompt.answerYesNo(false);
    runStage();
    EXPECT_EQ(shown(), QStringList{UpdateQuestion});
    EXPECT_EQ(logLines(QStringLiteral("[Launcher] Highest Version=9.x")).size(), 1);
}

// The build's second key lets the publisher move to a new key: a release
// signed by it is taken, and one signed by a key the build names nowhere is
// not.
TEST_F(LauncherUpdateStageTest, ASignatureByTheNextKeyIsTaken)
{
    const SigningKey nextKey;
    const QByteArray zip = goodZip();
    Published release = signedRelease(zip);
    // The trusted comment is the right one by default, so the key is all that differs from a good
    // release.
    release.signature = signatureOf(zip, nextKey);
    publish({release});

    // First with a build that knows one key: the signature by the other is refused. This leaves no
    // "declined" behind, so the second run asks again.
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(), (QStringList{UpdateQuestion, QStringLiteral("error: The update to 1.2.3 failed the "
                                                                   "publisher's signature check and was not "
                                                                   "installed.") +
                                                        home.detailsLine()}));
    expectUnchanged();

    // The settings are handed to a new stage at each run, so the added key counts from the next
    // runStage() on. The release itself stays as published.
    settings.nextPublicKey = nextKey.publicKeyLine();
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(), QStringList{UpdateQuestion});
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(ReadFile(files->staged), newProgram);
}

// A release whose tag is not a version (a nightly build listed first) is
// passed over with a log line; the published release after it is offered.
TEST_F(LauncherUpdateStageTest, AReleaseWhoseTagIsNotAVersionDoesNotBlockTheOnesAfterIt)
{
    Published nightly = signedRelease(goodZip());
    nightly.tag = QStringLiteral("nightly");
    // The nightly comes first on purpose: a stage that looked at the first entry alone, or gave up
    // at it, would not offer 1.2.3.
    publish({nightly, signedRelease(goodZip())});
    prompt.answerYesNo(false);
    runStage();
    EXPECT_EQ(shown(), QStringList{UpdateQuestion});
    // The log counts releases from 0 in the order of the listing.
    EXPECT_EQ(
        logLines(QStringLiteral("Launcher releases: ")),
        QStringList{QStringLiteral("Launcher releases: the tag \"nightly\" of release 0 is not a version; skipped")});
}

// A signature that trickles in a byte at a time ends at the listings'
// deadline; the zip is kept for the next try.
TEST_F(LauncherUpdateStageTest, ATricklingSignatureEndsAtTheDeadline)
{
    // A byte arrives about every 100 ms, well within the stall limit of 500 ms, so that limit does
    // not end the transfer. At this pace 1000 bytes would take some 100 seconds; the deadline of
    // 1200 ms stops it after about a dozen. The name `limits` keeps the settings in force until
    // the test ends.
    const ScopedNetworkSettings limits([](NetworkSettings &settings) {
        settings.StallLimitMs = 500;
        settings.RequestDeadlineMs = 1200;
    });
    Published release = signedRelease(goodZip());
    // Only the signature's address changes; the zip is served as usual and arrives in full.
    release.signaturePath = QStringLiteral("/bytes/1000;block=1;pause=100");
    publish({release});
    prompt.answerYesNo(true);
    runStage();
    EXPECT_EQ(shown(), (QStringList{UpdateQuestion,
                                    QStringLiteral("error: The update to 1.2.3 could not be checked (its signature "
                                                   "could not be downloaded) and was not installed.") +
                                        home.detailsLine()}));
    EXPECT_EQ(logLines(QStringLiteral("Launcher update refused: ")).size(), 1);
    // The box says no more than that the signature could not be downloaded; the log must also show
    // that time ran out.
    EXPECT_TRUE(logLines(QStringLiteral("Launcher update refused: ")).first().contains(QStringLiteral("timed out")))
        << logLines(QStringLiteral("Launcher update refused: ")).first().toStdString();
    EXPECT_FALSE(TerminateRequested());
    expectUnchanged();
    // Unlike a refused zip, this one was not found wrong, only left unchecked, so it stays in the
    // downloads folder.
    EXPECT_EQ(QDir(home.cacheHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/downloads"))
                  .entryList(QDir::Files)
                  .isEmpty(),
              false)
        << "the zip is kept";
}

// "No" holds for one version: it is written to the config, silences that version at later starts,
// and gives way when a newer one is published.
TEST_F(LauncherUpdateStageTest, NoIsRememberedForThatVersionOnly)
{
    publish({signedRelease(goodZip())});
    prompt.answerYesNo(false);
    runStage();
    EXPECT_EQ(shown(), QStringList{UpdateQuestion});
    // The question comes before any download, so a "No" costs nothing but the listing.
    EXPECT_EQ(requests(), QStringList{ListingPath});
    EXPECT_EQ(remembered(QStringLiteral("Declined Version")), QStringLiteral("1.2.3"));
    EXPECT_FALSE(TerminateRequested());
    expectUnchanged();

    // No answer is queued for this run, because no box may come.
    runStage();
    EXPECT_EQ(shown(), QStringList());
    ASSERT_FALSE(stageLines().isEmpty());
    EXPECT_EQ(stageLines().last(), QStringLiteral("Stage launcher update: 1.2.3 available, declined before"));

    Published later = signedRelease(goodZip());
    // The signature still says 1.2.3, which does no harm here: the answer is "No", so the zip and
    // signature are not fetched.
    later.tag = QStringLiteral("v1.2.4");
    publish({later});
    prompt.answerYesNo(false);
    runStage();
    EXPECT_EQ(shown(), QStringList{QStringLiteral(
                           "yesno-confirm: Veyra Online Launcher 1.2.4 is available (this is 1.0.0). Update now?")});
    // One version is kept, not a list: 1.2.4 has taken the place of 1.2.3.
    EXPECT_EQ(remembered(QStringLiteral("Declined Version")), QStringLiteral("1.2.4"));
}

// What is not newer, or not really published, gives no box and no download; the log tells which
// version was found newest.
TEST_F(LauncherUpdateStageTest, OnlyANewerPublishedVersionIsOffered)
{
    // The zip is signed as 1.2.3 whatever the tag says. That is of no account, since none of these
    // releases may be downloaded.
    const auto release = [this](const char *tag, bool draft = false, bool prerelease = false) {
        Published p = signedRelease(goodZip());
        p.tag = QString::fromUtf8(tag);
        p.draft = draft;
        p.prerelease = prerelease;
        return p;
    };
    const struct
    {
        const char *what;
        QList<Published> releases;
        QString outcome;
    } cases[] = {
        {"the same version", {release("1.0.0")}, QStringLiteral("done, 1.0.0 is current (newest published 1.0.0)")},
        {"an older version", {release("v0.9.12")}, QStringLiteral("done, 1.0.0 is current (newest published 0.9.12)")},
        {"the same version, written longer",
         {release("v1.0.0.0")},
         QStringLiteral("done, 1.0.0 is current (newest published 1.0.0.0)")},
        {"newer ones only as draft and prerelease",
         {release("v2.0.0", true), release("v1.5.0", false, true), release("v1.0.0")},
         QStringLiteral("done, 1.0.0 is current (newest published 1.0.0)")},
        {"nothing published", {}, QStringLiteral("done, no published release")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        publish(c.releases);
        runStage();
        EXPECT_EQ(shown(), QStringList());
        // The listing was really asked for, so the silence comes from comparing versions and not
        // from a skipped stage.
        EXPECT_EQ(requests(), QStringList{ListingPath});
        ASSERT_FALSE(stageLines().isEmpty());
        EXPECT_EQ(stageLines().last(), QStringLiteral("Stage launcher update: ") + c.outcome);
        expectUnchanged();
    }
}

// A check for updates that fails must not hold up the start: no box, no request to end, just a
// line in the log.
TEST_F(LauncherUpdateStageTest, OfflineFailingOrRateLimitedIsNeverABox)
{
    const struct
    {
        const char *what;
        int status;
        QByteArray body;
        TestServer::Headers headers;
        QString outcome;
    } cases[] = {
        {"a server error", 500, "{}", {}, QStringLiteral("failed: Unexpected response status code: 500")},
        {"GitHub's rate limit",
         403,
         R"({"message": "API rate limit exceeded"})",
         {{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
          {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1893456000")}},
         QStringLiteral("failed: ")},
        {"not a listing", 200, "<html>", {}, QStringLiteral("failed: Release listing: not JSON")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.route(ListingPath, c.status, c.body, c.headers);
        runStage();
        EXPECT_EQ(shown(), QStringList());
        EXPECT_EQ(requests(), QStringList{ListingPath});
        ASSERT_FALSE(stageLines().isEmpty());
        // Compared from its start, so the rate-limit case can ask for no more than "failed: " and
        // leave the rest of the wording open.
        EXPECT_TRUE(stageLines().last().startsWith(QStringLiteral("Stage launcher update: ") + c.outcome))
            << stageLines().last().toStdString();
        EXPECT_FALSE(TerminateRequested());
        // Nothing is left for the start-up's notice about the component lists.
        EXPECT_EQ(PendingRateLimitCount(), 0);
    }

    // A good, newer release is on offer, so being offline is the one reason left for the stage to
    // do nothing.
    publish({signedRelease(goodZip())});
    runStage(false);
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(requests(), QStringList());
    ASSERT_FALSE(stageLines().isEmpty());
    EXPECT_EQ(stageLines().last(), QStringLiteral("Stage launcher update: skipped, offline"));
    expectUnchanged();
}

// A Linux launcher from the package: its program folder is not the
// player's, and it has no portable build to swap.
TEST_F(LauncherUpdateStageTest, TheLinuxPackageIsToldOncePerVersionAndDownloadsNothing)
{
    // In this mode the stage names the release's page instead of offering a swap, so no answer has
    // to be queued.
    settings.mode = LauncherUpdateMode::Notice;
    // A file where the program folder should be: not writable, even for root.
    const QString blocked = scratch.filePath(QStringLiteral("usr-bin"));
    WriteFile(blocked, "a file");
    // Takes the place of the folder set in SetUp(); TearDown() clears whichever is in force.
    OverrideProgramDirForTesting(blocked);

    publish({signedRelease(goodZip())});
    runStage();
    const QString notice = QStringLiteral("message: Veyra Online Launcher 1.2.3 is available (this is 1.0.0). Download "
                                          "the new package from https://example.invalid/releases/tag/v1.2.3.");
    EXPECT_EQ(shown(), QStringList{notice});
    // Neither zip nor signature is fetched, though the release lists both.
    EXPECT_EQ(requests(), QStringList{ListingPath});
    EXPECT_EQ(remembered(QStringLiteral("Notified Version")), QStringLiteral("1.2.3"));

    // The version noted by the first run keeps the second from telling the player again.
    runStage();
    EXPECT_EQ(shown(), QStringList());
    EXPECT_EQ(requests(), QStringList{ListingPath});

    Published later = signedRelease(goodZip());
    // A tag without the "v" is a version too, and the link below carries the tag just as it was
    // published.
    later.tag = QStringLiteral("1.3.0");
    publish({later});
    runStage();
    EXPECT_EQ(shown(), QStringList{QStringLiteral("message: Veyra Online Launcher 1.3.0 is available (this is "
                                                  "1.0.0). Download the new package from "
                                                  "https://example.invalid/releases/tag/1.3.0.")});
    EXPECT_EQ(requests(), QStringList{ListingPath});
    EXPECT_FALSE(TerminateRequested());
    // One line for each of the three runs, in order, so the whole list can be compared here.
    EXPECT_EQ(
        stageLines(),
        (QStringList{QStringLiteral("Stage launcher update: 1.2.3 available, the player told where the package is"),
                     QStringLiteral("Stage launcher update: 1.2.3 available, told before"),
                     QStringLiteral("Stage launcher update: 1.3.0 available, the player told where the package is")}));
}

// What a launcher killed during its update left, the next start puts right.
TEST_F(LauncherUpdateStageTest, TheNextStartClearsWhatAKilledUpdateLeft)
{
    // Each entry puts the files of one moment of an update into the folder. None of them has the
    // finished mark, so the new launcher is not known to have shown its window, and recover() must
    // bring back the plain 1.0.0 folder.
    const struct
    {
        const char *what;
        std::function<void()> leave;
    } cases[] = {
        {"killed while unpacking",
         [this] {
             // The program lies deep in a hidden staging folder, which must go as a whole.
             WriteFile(programDir.filePath(QStringLiteral(".vyo-staging-Ab12Cd/content/veyra-launcher.exe")), "half");
         }},
        {"killed after unpacking", [this] { WriteFile(files->staged, "the update"); }},
        {"killed while the update started, before it showed a window",
         [this] {
             WriteFile(files->staged, "the update");
             WriteFile(files->record, R"({"from": "1.0.0", "to": "1.2.3"})");
         }},
        {"killed as the update started, its report half written",
         [this] {
             WriteFile(files->staged, "the update");
             WriteFile(files->record, R"({"from": "1.0.0", "to": "1.2.3"})");
             // The report under its unfinished name does not count as the mark: this is treated
             // like an update that did not report, and the part file is removed too.
             WriteFile(files->startedMark + QStringLiteral(".part"), "");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.leave();
        // recover() is given neither the config nor the online state: it works from what lies in
        // the program folder.
        LauncherUpdateStage(settings).recover();
        expectUnchanged();
    }
    // The update had shown its window and was stopped before it took the
    // program's name: the start, running from that name, removes it (it is
    // offered again). Stopped after, it stays.
    WriteFile(files->staged, "the update");
    WriteFile(files->record, R"({"from": "1.0.0", "to": "1.2.3"})");
    // Now the mark is complete, but the staged file is still there and the old program still has
    // its name, so the swap was not finished and is cleared away.
    WriteFile(files->startedMark, "");
    LauncherUpdateStage(settings).recover();
    expectUnchanged();
    // As after the new program took the name: its bytes are under the program's name and there is
    // no staged file. Only the record and the mark are left to remove.
    WriteFile(files->program, "the update");
    WriteFile(files->record, R"({"from": "1.0.0", "to": "1.2.3"})");
    WriteFile(files->startedMark, "");
    LauncherUpdateStage(settings).recover();
    // expectUnchanged() would not do here, since the program file must now hold the update and not
    // the old launcher.
    EXPECT_EQ(QDir(programDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("veyra-launcher.exe")});
    EXPECT_EQ(ReadFile(files->program), "the update");
}

// The zip's download is cut short once; it goes on from where it was cut,
// and the update is installed.
TEST_F(LauncherUpdateStageTest, ACutDownloadIsResumed)
{
    Published release = signedRelease(goodZip());
    // For a zip of 1000 bytes the first answer ends after 500, and the second request must ask for
    // "bytes=500-".
    const qsizetype cut = release.zip.size() / 2;
    ASSERT_GT(cut, 0);
    // The same file with a validator, its first answer cut short.
    release.zipPath = QStringLiteral("/ranged/0?file=veyra-launcher-1.2.3-win64.zip&cut=%1").arg(cut);
    publish({release});
    prompt.answerYesNo(true);
    runStage();
    // The break does not reach the player: no error box, and no second question.
    EXPECT_EQ(shown(), QStringList{UpdateQuestion});
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(ReadFile(files->staged), newProgram);
    // Asked twice, the second time from where the first answer ended.
    const QList<QStringList> headers = server.headersByRequest();
    QStringList ranges;
    for (qsizetype i = requestsBefore; i < server.requests().size(); ++i) {
        // The listing and the signature are not part of the resumed download and are left out.
        if (server.requests()[i] != release.zipPath)
            continue;
        // Stands for a request without a Range header, which asks for the whole file.
        QString range = QStringLiteral("none");
        for (const QString &line : headers[i])
            if (line.startsWith(QStringLiteral("Range:"), Qt::CaseInsensitive))
                range = line;
        ranges.append(range);
    }
    EXPECT_EQ(ranges, (QStringList{QStringLiteral("none"), QStringLiteral("Range: bytes=%1-").arg(cut)}))
        << server.requests().join(u' ').toStdString();
}

// A restart (as administrator) starts the file the player starts: a
// launcher started by an update that has put itself in the old one's place
// no longer has the file it was started from.
TEST_F(LauncherUpdateStageTest, TheProgramFileOfALauncherStartedByAnUpdateIsTheProgramsName)
{
    const QString staged = files->staged;
    WriteFile(staged, "the update");
    // Without the variable an update sets, the path passed in comes back as it is.
    EXPECT_EQ(LauncherUpdateStage(settings).programFile(staged), staged) << "not started by an update";

    qputenv(StartedMarkVariable, QFile::encodeName(files->startedMark));
    // Unset on every way out, a failed ASSERT included; otherwise later tests in this process
    // would look as if an update had started them.
    const auto restore = qScopeGuard([] { qunsetenv(StartedMarkVariable); });
    EXPECT_EQ(LauncherUpdateStage(settings).programFile(staged), staged) << "still under its own name";
    // QFile::rename does not replace an existing file, so the old program has to go before the new
    // one can take its name.
    ASSERT_TRUE(QFile::remove(files->program));
    ASSERT_TRUE(QFile::rename(staged, files->program));
    // The path passed in no longer exists, so a restart from it would fail; the answer is now the
    // program's own name.
    EXPECT_EQ(LauncherUpdateStage(settings).programFile(staged), files->program);
}

} // namespace
} // namespace vyo::test
