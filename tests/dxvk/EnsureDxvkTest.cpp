/*
 * Checks what EnsureDxvk leaves behind in a game folder, which messages it shows and whether it
 * asks the launcher to end. A test fills a folder, describes the releases with list(), puts an
 * archive on the local server with publish(), calls EnsureDxvk and then compares files, messages
 * and requests. Three kinds of ending are told apart: a quiet success or no-op, a failed download
 * that is reported through the prompt, and an Error thrown for an unusable listing or a damaged
 * archive. The terminate request outlives a single call, so loops that expect it to be set in some
 * cases reset it on each pass.
 */
#include "dxvk/VYO.Dxvk.h"

#include "download/DownloadWindow.h"
#include "download/Endpoints.h"
#include "dxvk/DxvkFixtures.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "releases/VerifiedDownload.h"
#include "support/ScriptedDownloadWindow.h"
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vyo {
namespace {

using test::FilesIn;
using test::ReadFile;
using test::WriteFile;

// The tests compare whole texts, including the "error: " or "message: " kind in front, so a change
// of wording in the launcher has to be made here too.
const QString kOffline = QStringLiteral(
    "error: In order to download DXVK, an internet connection is required. Please go online and try again.");
const QString kNotInstalled = QStringLiteral("error: DXVK not installed. Please restart launcher and try again.");

struct Release
{
    QString tag;
    QString url; // "{{BASE}}" becomes the server's address
    // Without a value the listing still carries the "digest" key, set to JSON null, and the
    // archive is then accepted without a checksum comparison.
    std::optional<QString> digest = std::nullopt;
};

// A game folder, the local HTTPS server standing in for the release
// service, and the scripted player.
class EnsureDxvkTest : public ::testing::Test
{
protected:
    // The request is state outside the fixture. Clearing it before and after keeps a test that
    // ends the launcher from affecting its neighbours.
    EnsureDxvkTest() { ResetTerminateRequest(); }
    ~EnsureDxvkTest() override { ResetTerminateRequest(); }

    QString game(const QString &name = {}) const { return name.isEmpty() ? gameDir.path() : gameDir.filePath(name); }
    static QString listingPath()
    {
        return QStringLiteral("/repos/") + endpoints::DxvkOwner() + u'/' + endpoints::DxvkRepo() +
               QStringLiteral("/releases");
    }

    // Replaces the listing with these releases in the given order. The order matters, because
    // EnsureDxvk goes by the first entry and the tests place decoys behind it.
    void list(const std::vector<Release> &releases)
    {
        QJsonArray array;
        for (const Release &r : releases) {
            QJsonObject asset{{QStringLiteral("name"), QStringLiteral("asset")},
                              {QStringLiteral("browser_download_url"), r.url}};
            asset.insert(QStringLiteral("digest"), r.digest ? QJsonValue(*r.digest) : QJsonValue());
            array.append(QJsonObject{{QStringLiteral("tag_name"), r.tag},
                                     {QStringLiteral("name"), r.tag},
                                     {QStringLiteral("assets"), QJsonArray{asset}}});
        }
        server.route(listingPath(), QJsonDocument(array).toJson());
    }

    // A release archive as DXVK publishes it, served at /files/<name>; its
    // x64 d3d9.dll names `version` the way DXVK's libraries do.
    QByteArray publish(const QString &name, const QString &version)
    {
        // Drops the leading "v", so "v2.3.1" gives the root folder "dxvk-2.3.1". The version
        // passed in must therefore start with that one letter.
        const QString root = QStringLiteral("dxvk-") + version.mid(1);
        const QString path = QDir(server.filesDir()).filePath(name);
        // The x64 and x32 copies of d3d9.dll share a file name but differ in content, so a test
        // can tell which of them was installed.
        test::MakeTar(path, {{root + QStringLiteral("/x64/d3d9.dll"), libraryFor(version, "x64 d3d9")},
                             {root + QStringLiteral("/x64/dxgi.dll"), libraryFor(version, "x64 dxgi")},
                             {root + QStringLiteral("/x32/d3d9.dll"), libraryFor(version, "x32 d3d9")},
                             {root + QStringLiteral("/setup_dxvk.sh"), "#!/bin/sh\n"}});
        // The exact bytes served are returned so that a test can compute their digest, damage them
        // or serve them under another address.
        return ReadFile(path);
    }
    static QByteArray libraryFor(const QString &version, const char *which)
    {
        // The filler has each "v" turned into "w", so the first "v" in the library belongs to the
        // "dxvk v..." text at the end and random bytes cannot form an earlier version. The same
        // arguments must give the same bytes on each call, since tests rebuild the library to
        // compare it with the installed one.
        return test::Bytes("MZ\x90\0\3\0\0\0") + which + '\0' + test::RandomBytes(5000, 1).replace('v', 'w') + "dxvk " +
               version.toLatin1() + '\0';
    }

    // Installs an "old DXVK" in the game folder, plus a file of the game.
    void installOld(const QByteArray &d3d9 = test::Bytes("\0dxvk v2.2\0"))
    {
        WriteFile(game(QStringLiteral("d3d9.dll")), d3d9);
        WriteFile(game(QStringLiteral("dxgi.dll")), "old dxgi");
        WriteFile(game(QStringLiteral("RomeTW.exe")), "game");
        // Taken after the three files are written, so `before` describes the untouched folder. A
        // test that compares with `before` has to call installOld() first.
        before = snapshot();
    }
    // Maps each file name to its content, so one comparison notices added, removed and altered
    // files alike.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> files;
        for (const QString &name : FilesIn(game()))
            files[name] = ReadFile(game(name));
        return files;
    }
    void goOffline()
    {
        // Only the connection probe is sent to a closed port; the listing server keeps running. An
        // empty request list afterwards shows that EnsureDxvk stopped at the probe and not because
        // the server was gone.
        environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:%1").arg(test::ClosedPort()));
    }
    // Requests other than for the listing or the archive (the probe only
    // connects) are not expected.
    QStringList requests() const { return server.requests(); }

    test::TempHome home;
    test::TestServer server;
    test::ScopedEnvironment environment; // after the server: restored first
    test::ScriptedPrompt prompt;
    // Declared after `prompt` so that it is destroyed first, while the prompt it refers to still
    // exists.
    ScopedPrompt guard{prompt};
    QTemporaryDir gameDir;
    std::map<QString, QByteArray> before;
};

TEST_F(EnsureDxvkTest, NothingInstalledAndOfflineEndsTheLauncher)
{
    // No library, a library without a version, and version 0.x all count as
    // nothing installed.
    for (const std::optional<QByteArray> &d3d9 :
         {std::optional<QByteArray>(), std::optional<QByteArray>("no version here"),
          std::optional<QByteArray>("dxvk v0.96")}) {
        SCOPED_TRACE(d3d9.value_or("none").toStdString());
        // A prompt of its own for each pass, so that shown() holds the messages of this case and
        // none from the one before.
        test::ScriptedPrompt local;
        ScopedPrompt localGuard(local);
        // The previous pass ends with the request set; without the reset, the check below could
        // succeed on that old request.
        ResetTerminateRequest();
        QTemporaryDir folder;
        if (d3d9)
            WriteFile(folder.filePath(QStringLiteral("d3d9.dll")), *d3d9);
        goOffline();
        list({{QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz")}});

        const TDxvkCheck check = EnsureDxvk(folder.path());

        EXPECT_EQ(check.Result, TDxvkCheck::Outcome::Failed);
        EXPECT_EQ(local.shown(), QStringList{kOffline});
        EXPECT_TRUE(TerminateRequested());
        // A library that does not count as an installed DXVK is still left in place, not deleted.
        EXPECT_EQ(FilesIn(folder.path()), d3d9 ? QStringList{QStringLiteral("d3d9.dll")} : QStringList());
        EXPECT_TRUE(requests().isEmpty());
    }
}

TEST_F(EnsureDxvkTest, InstalledAndOfflineDoesNothing)
{
    installOld();
    goOffline();
    list({{QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz")}});
    publish(QStringLiteral("dxvk-2.3.1.tar.gz"), QStringLiteral("v2.3.1"));

    const TDxvkCheck check = EnsureDxvk(game());

    EXPECT_EQ(check.Result, TDxvkCheck::Outcome::KeptOffline);
    // The library says "v2.2"; the absent third part is read as 0.
    EXPECT_EQ(check.Version, (TDxvkVersion{2, 2, 0}));
    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_FALSE(TerminateRequested());
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(EnsureDxvkTest, UpToDateOrNewerInstalledDownloadsNothing)
{
    // The first listed release counts, whatever follows; an installed
    // version later than the listed one stays.
    const struct
    {
        const char *installed;
        // The front entry decides. In the first case 2.3.1 equals the listed 2.3.1, and the 9.0
        // behind it is ignored; in the last, 3.0 beats 2.9.9 on its first number although the
        // later ones are smaller.
        std::vector<Release> listed;
    } cases[] = {
        {"v2.3.1",
         {{QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/a.tar.gz")},
          {QStringLiteral("v9.0"), QStringLiteral("{{BASE}}/files/b.tar.gz")}}},
        {"v2.4.0", {{QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/a.tar.gz")}}},
        {"v3.0", {{QStringLiteral("v2.9.9"), QStringLiteral("{{BASE}}/files/a.tar.gz")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.installed);
        installOld(QByteArray("dxvk ") + c.installed);
        list(c.listed);
        // The archive really is available, so a wrong decision to download would succeed and show
        // up in the files and requests.
        publish(QStringLiteral("a.tar.gz"), c.listed.front().tag);
        // The server's request list grows over all cases. Remembering its length lets the check
        // below look at this case's requests alone, which must be the single listing request.
        const qsizetype asked = requests().size();

        const TDxvkCheck check = EnsureDxvk(game());

        EXPECT_EQ(check.Result, TDxvkCheck::Outcome::UpToDate);
        EXPECT_EQ(check.Version, ParseDxvkVersion(QString::fromLatin1(c.installed)));
        EXPECT_TRUE(prompt.shown().isEmpty());
        EXPECT_FALSE(TerminateRequested());
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(requests().mid(asked), QStringList{listingPath()});
    }
}

TEST_F(EnsureDxvkTest, NewerListedReleaseIsInstalled)
{
    for (const bool withOld : {false, true}) {
        SCOPED_TRACE(withOld ? "over an older DXVK" : "into an empty folder");
        QTemporaryDir folder;
        if (withOld) {
            WriteFile(folder.filePath(QStringLiteral("d3d9.dll")), "dxvk v2.2");
            WriteFile(folder.filePath(QStringLiteral("RomeTW.exe")), "game");
        }
        list({{QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz")},
              {QStringLiteral("v2.2"), QStringLiteral("{{BASE}}/files/dxvk-2.2.tar.gz")}});
        publish(QStringLiteral("dxvk-2.3.1.tar.gz"), QStringLiteral("v2.3.1"));

        const TDxvkCheck check = EnsureDxvk(folder.path());

        EXPECT_EQ(check.Result, TDxvkCheck::Outcome::Installed);
        EXPECT_EQ(check.Version, (TDxvkVersion{2, 3, 1}));
        EXPECT_TRUE(prompt.shown().isEmpty());
        EXPECT_FALSE(TerminateRequested());
        QStringList expected{QStringLiteral("d3d9.dll"), QStringLiteral("dxgi.dll")};
        // The comparison depends on order, and FilesIn puts the capital "R" ahead of the
        // lower-case library names.
        if (withOld)
            expected.prepend(QStringLiteral("RomeTW.exe"));
        EXPECT_EQ(FilesIn(folder.path()), expected); // the archive is gone
        EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("d3d9.dll"))),
                  libraryFor(QStringLiteral("v2.3.1"), "x64 d3d9"));
        // Given a folder, the parser reads the version back from what was installed, which is how
        // the next start would recognise this DXVK.
        EXPECT_EQ(ParseDxvkVersion(folder.path()), (TDxvkVersion{2, 3, 1}));
        EXPECT_TRUE(requests().contains(QStringLiteral("/files/dxvk-2.3.1.tar.gz")));
    }
}

TEST_F(EnsureDxvkTest, NothingInstalledAndNoParseableTagDownloadsNothing)
{
    // The first tag holds no version. The valid release behind it must not be used as a
    // substitute, even though nothing is installed.
    list({{QStringLiteral("nightly"), QStringLiteral("{{BASE}}/files/nightly.tar.gz")},
          {QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz")}});

    EnsureDxvk(game());

    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(FilesIn(game()).isEmpty());
    EXPECT_EQ(requests(), QStringList{listingPath()});
}

TEST_F(EnsureDxvkTest, FailedOrCancelledDownload)
{
    // The options as path parameters: the saved file takes its name from the
    // last segment, and Windows allows no "?" in a file name.
    const QString slow = QStringLiteral("{{BASE}}/bytes/50000000;block=4096;pause=20");
    const QString missing = QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz");
    const struct
    {
        const char *what;
        QString url;
        bool installed;
        // The cancel cases use the slow address: 50000000 bytes in blocks of 4096 make over 12,000
        // blocks sent with pauses, so the download is still running when the cancel comes.
        bool cancel;
        QString failure;
    } cases[] = {
        {"cancel, nothing installed", slow, false, true,
         QStringLiteral("message: Could not download DXVK: Download terminated by user")},
        {"cancel, installed", slow, true, true,
         QStringLiteral("message: Could not download DXVK: Download terminated by user")},
        {"404, nothing installed", missing, false, false,
         QStringLiteral("message: Could not download DXVK: Unexpected response status code: 404")},
        {"404, installed", missing, true, false,
         QStringLiteral("message: Could not download DXVK: Unexpected response status code: 404")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedPrompt local;
        ScopedPrompt localGuard(local);
        ResetTerminateRequest();
        QTemporaryDir folder;
        if (c.installed)
            WriteFile(folder.filePath(QStringLiteral("d3d9.dll")), "dxvk v2.2");
        list({{QStringLiteral("v2.3.1"), c.url}});
        test::ScriptedDownloadWindow downloads;
        ScopedDownloadWindow downloadsGuard(downloads);
        // give the download a moment to be under way
        if (c.cancel)
            downloads.cancelWhenShown(QString(), 200);

        const TDxvkCheck check = EnsureDxvk(folder.path());

        EXPECT_EQ(check.Result, TDxvkCheck::Outcome::Failed);
        // A failure reports the version still in the folder, 2.2.0 here, or a default version when
        // there is none.
        EXPECT_EQ(check.Version, c.installed ? (TDxvkVersion{2, 2, 0}) : TDxvkVersion{});
        QStringList expected{c.failure};
        // Without an older DXVK to fall back on, the reason is followed by a second message, and
        // the launcher is asked to end. With one, the reason alone is shown and the launcher goes
        // on.
        if (!c.installed)
            expected << kNotInstalled;
        EXPECT_EQ(local.shown(), expected);
        EXPECT_EQ(downloads.cancels(), c.cancel ? 1 : 0);
        EXPECT_EQ(TerminateRequested(), !c.installed);
        // the partial archive is deleted, the old library untouched
        EXPECT_EQ(FilesIn(folder.path()), c.installed ? QStringList{QStringLiteral("d3d9.dll")} : QStringList());
        if (c.installed) {
            EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("d3d9.dll"))), "dxvk v2.2");
        }
    }
}

TEST_F(EnsureDxvkTest, ListedDigestIsCheckedBeforeUnpacking)
{
    const QByteArray archive = publish(QStringLiteral("dxvk-2.3.1.tar.gz"), QStringLiteral("v2.3.1"));
    const QString good = QStringLiteral("sha256:") +
                         QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
    QString bad = good;
    // Changes the last hex digit to one that surely differs: "0" becomes "1", and anything else
    // becomes "0". The digest stays well formed, so the mismatch is what gets tested and not a
    // parsing failure.
    bad[bad.size() - 1] = bad.back() == u'0' ? u'1' : u'0';
    const QString url = QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz");

    // Good digest: installed.
    {
        QTemporaryDir folder;
        list({{QStringLiteral("v2.3.1"), url, good}});
        EnsureDxvk(folder.path());
        EXPECT_TRUE(prompt.shown().isEmpty());
        EXPECT_EQ(FilesIn(folder.path()), (QStringList{QStringLiteral("d3d9.dll"), QStringLiteral("dxgi.dll")}));
    }
    // Wrong digest: a failed download, with or without DXVK installed.
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "nothing installed");
        test::ScriptedPrompt local;
        ScopedPrompt localGuard(local);
        ResetTerminateRequest();
        QTemporaryDir folder;
        if (installed)
            WriteFile(folder.filePath(QStringLiteral("d3d9.dll")), "dxvk v2.2");
        list({{QStringLiteral("v2.3.1"), url, bad}});

        EnsureDxvk(folder.path());

        QStringList expected{QStringLiteral(
            "message: Could not download DXVK: Downloaded file is damaged: checksum mismatch for dxvk-2.3.1.tar.gz")};
        if (!installed)
            expected << kNotInstalled;
        EXPECT_EQ(local.shown(), expected);
        EXPECT_EQ(TerminateRequested(), !installed);
        EXPECT_EQ(FilesIn(folder.path()), installed ? QStringList{QStringLiteral("d3d9.dll")} : QStringList());
        if (installed) {
            EXPECT_EQ(ReadFile(folder.filePath(QStringLiteral("d3d9.dll"))), "dxvk v2.2");
        }
    }
}

TEST_F(EnsureDxvkTest, DamagedArchiveRaisesAndLeavesTheOldLibrariesWhole)
{
    installOld();
    QByteArray archive = publish(QStringLiteral("dxvk-2.3.1.tar.gz"), QStringLiteral("v2.3.1"));
    archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x40);
    // A gzip file ends with a four-byte CRC and a four-byte length, so the eighth byte from the
    // end is the first of the CRC.
    archive[archive.size() - 8] = char(archive[archive.size() - 8] ^ 0x01); // and its CRC
    server.addFile(QStringLiteral("dxvk-2.3.1.tar.gz"), archive);
    // No digest is listed, so the damage is not caught as a failed download but comes to light
    // during unpacking, which throws instead of showing a message.
    list({{QStringLiteral("v2.3.1"), QStringLiteral("{{BASE}}/files/dxvk-2.3.1.tar.gz")}});

    EXPECT_THROW(EnsureDxvk(game()), Error);

    EXPECT_TRUE(prompt.shown().isEmpty());
    EXPECT_FALSE(TerminateRequested());
    // Every library is as it was, and the damaged archive is gone.
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(FilesIn(DownloadFolder()).isEmpty());
}

TEST_F(EnsureDxvkTest, AnAssetNamedLikeAGameFileNeverTouchesThatFile)
{
    // The address's last segment names no file: neither a failed download
    // nor a good one may replace or delete the game's own executable.
    const QByteArray archive = publish(QStringLiteral("dxvk-2.3.1.tar.gz"), QStringLiteral("v2.3.1"));
    // Serves a genuine archive under the name of the game's executable, so the installation can
    // succeed while the name still invites a clash.
    server.route(QStringLiteral("/good/RomeTW.exe"), archive);
    const struct
    {
        const char *what;
        QString url;
        bool installs;
    } cases[] = {
        {"not found", QStringLiteral("{{BASE}}/missing/RomeTW.exe"), false},
        {"served", QStringLiteral("{{BASE}}/good/RomeTW.exe"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the 2.2 library back for each case, so finding "dxvk v2.3.1" below can only come
        // from this call.
        installOld();
        list({{QStringLiteral("v2.3.1"), c.url}});

        EnsureDxvk(game());

        EXPECT_EQ(ReadFile(game(QStringLiteral("RomeTW.exe"))), "game");
        EXPECT_EQ(ReadFile(game(QStringLiteral("d3d9.dll"))).contains("dxvk v2.3.1"), c.installs);
        EXPECT_TRUE(FilesIn(DownloadFolder()).isEmpty());
    }
}

TEST_F(EnsureDxvkTest, FailedListingRaisesAndChangesNothing)
{
    // Once is enough for all cases, since none of them may change the folder.
    installOld();
    const struct
    {
        const char *what;
        int status;
        QByteArray body;
    } cases[] = {
        {"empty listing", 200, "[]"},
        {"server error", 500, "oops"},
        {"not a listing", 200, "{\"message\": \"Not Found\"}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.route(listingPath(), c.status, c.body);
        // An unusable listing throws even though a DXVK is installed, unlike a failed archive
        // download, which returns Failed.
        EXPECT_THROW(EnsureDxvk(game()), Error);
        EXPECT_TRUE(prompt.shown().isEmpty());
        EXPECT_FALSE(TerminateRequested());
        EXPECT_EQ(snapshot(), before);
    }
}

} // namespace
} // namespace vyo
