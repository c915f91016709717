#include "EndToEndFixture.h"

#include "app/IniFile.h"
#include "app/LauncherUpdateStage.h"
#include "app/Startup.h"
#include "components/VYO.Veyra.h"
#include "download/PartialDownload.h"
#include "platform/Terminate.h"
#include "platform/program/Version.h"
#include "releases/EarlyListings.h"
#include "releases/Releases.h"
#include "releases/VerifiedDownload.h"
#include "support/WaitUntil.h"
#include "update/LauncherReleases.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>

namespace vyo::test {
namespace {

const QString RexQuestion = QStringLiteral("yesno-confirm: REX not found. Would you like to download REX?");
const QString UnpackNotice =
    QStringLiteral("message: Unpacking the Veyra installation may take a few minutes.\r\n"
                   "The launcher will open once installation is complete.\r\nPress OK to continue.");

QJsonArray Releases(const QJsonObject &manifest, const char *repository)
{
    return manifest.value(QStringLiteral("listings"))
        .toObject()
        .value(QString::fromUtf8(repository))
        .toObject()
        .value(QStringLiteral("releases"))
        .toArray();
}

QString Sha256(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex());
}

// The lines a stand-in game wrote, once it has written them all.
QStringList WaitForGame(const QString &record)
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const QStringList lines = QString::fromUtf8(ReadFile(record)).split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() >= 3 && lines[2].startsWith(QStringLiteral("arguments: "))) {
            const int count = lines[2].mid(11).toInt();
            if (lines.size() == 3 + count)
                return lines;
        }
        QThread::msleep(20);
    }
    return {};
}

// The lines of a log's `text` that match `pattern` once their time stamp is
// taken off.
QStringList LinesLike(const QString &text, const QString &pattern)
{
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    const QRegularExpression wanted(pattern);
    QStringList lines;
    for (QString line : text.split(u'\n')) {
        line.remove(stamp);
        if (wanted.match(line).hasMatch())
            lines.append(line);
    }
    return lines;
}

using vyo::test::WaitUntil;

class FirstStartTest : public EndToEndTest
{
protected:
    // Whether every route in `routes` was asked for since the first `since` requests.
    bool askedFor(const QStringList &routes, qsizetype since) const
    {
        const QStringList asked = server->requests().mid(since);
        return std::all_of(routes.begin(), routes.end(), [&](const QString &r) { return asked.contains(r); });
    }

    // Makes every listing answer `status` as GitHub does over its rate
    // limit; returns the reset time as the player reads it.
    QString limitEveryListing(int status)
    {
        const TestServer::Headers limited{{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
                                          {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1893456000")}};
        for (const char *repository : {"edu", "rex", "dxvk"})
            replaceListing(QString::fromUtf8(repository), status, R"({"message": "API rate limit exceeded"})", limited);
        return QDateTime::fromSecsSinceEpoch(1893456000).toLocalTime().toString(QStringLiteral("HH:mm"));
    }
};

TEST_F(FirstStartTest, FromNothingToTheGameRunning)
{
    prompt.answerYesNo(true);
    start();

    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
    // One progress window per download, in the order of the start-up stages.
    EXPECT_EQ(downloadWindow.captions,
              (QStringList{QStringLiteral("Downloading REX..."), QStringLiteral("Downloading DXVK..."),
                           QStringLiteral("Downloading Veyra..."), QStringLiteral("Downloading EDU...")}));
    EXPECT_TRUE(window->isOnline());

    // The folder Steam knows was saved at once.
    // Compared with "/" as the separator: Windows joins Steam's folders with "\\".
    EXPECT_EQ(QDir::fromNativeSeparators(
                  IniFile::Load(configPath()).readString(QStringLiteral("Main"), QStringLiteral("RTW Directory"))),
              gameDir);

    // REX, DXVK's 64-bit libraries, the base installation and the newest EDU
    // set are in place; no downloaded archive is left behind.
    EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("REX.exe"))).isFile());
    const QJsonObject dxvkAsset = Releases(manifest, "dxvk")[0].toObject()[QStringLiteral("assets")][0].toObject();
    const QJsonObject libraries = dxvkAsset.value(QStringLiteral("x64_libraries")).toObject();
    ASSERT_FALSE(libraries.isEmpty());
    for (auto it = libraries.begin(); it != libraries.end(); ++it)
        EXPECT_EQ(Sha256(gamePath(it.key())), it.value().toString()) << it.key().toStdString();
    EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("veyra/readme.txt"))).isFile());
    const QString newestEdu = Releases(manifest, "edu")[0].toObject().value(QStringLiteral("marker")).toString();
    EXPECT_TRUE(ReadFile(gamePath(QStringLiteral("veyra/vyo game edu backup/common/export_descr_unit.txt")))
                    .contains(newestEdu.toUtf8()));
    const QStringList leftovers = QDir(gameDir).entryList(
        {QStringLiteral("*.7z"), QStringLiteral("*.zip"), QStringLiteral("*.tar.gz")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(u' ').toStdString();
    EXPECT_TRUE(QDir(gamePath(QStringLiteral("veyra"))).entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty());

    // Both lists, in listing order, nothing selected.
    EXPECT_EQ(Items(list("lbEduVersions")), names("edu"));
    EXPECT_EQ(Items(list("lbRexVersions")), names("rex"));
    EXPECT_TRUE(list("lbEduVersions")->selectedItems().isEmpty());
    EXPECT_TRUE(button("btnUpdateEDU")->isEnabled());

    // What was installed is recorded and marked in the lists.
    const IniFile settings = IniFile::Load(configPath());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(settings.readString(QStringLiteral("Installed"), QStringLiteral("REX")), names("rex")[0]);
    EXPECT_EQ(settings.readString(QStringLiteral("Installed"), QStringLiteral("EDU")), names("edu")[0]);
    EXPECT_EQ(settings.readString(QStringLiteral("Installed"), QStringLiteral("DXVK")),
              manifest[QStringLiteral("listings")][QStringLiteral("dxvk")][QStringLiteral("releases")][0]
                  .toObject()
                  .value(QStringLiteral("version"))
                  .toString());
    for (const char *key : {"REX Date", "EDU Date", "DXVK Date"})
        EXPECT_EQ(settings.readString(QStringLiteral("Installed"), QString::fromUtf8(key)), today) << key;
    EXPECT_EQ(MarkedRows(list("lbEduVersions")), QList<int>{0});
    EXPECT_EQ(MarkedRows(list("lbRexVersions")), QList<int>{0});
    EXPECT_EQ(list("lbRexVersions")->item(0)->toolTip(), names("rex")[0]);

    // PLAY: the mode's EDU set and the default modesty files are copied, and
    // REX starts in the game folder with the modification's switch.
    window->show();
    button("btnLaunch")->click();
    const QStringList run = WaitForGame(record);
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(run[0].startsWith(QStringLiteral("program: REX.exe"))) << run[0].toStdString();
    EXPECT_EQ(run[1], QStringLiteral("folder: ") + gameDir) << run[1].toStdString() << " / " << gameDir.toStdString();
    EXPECT_EQ(run.mid(3), QStringList{QStringLiteral("argument: -mod:veyra")});
    EXPECT_EQ(ReadFile(gamePath(QStringLiteral("veyra/data/export_descr_unit.txt"))),
              ReadFile(gamePath(QStringLiteral("veyra/vyo game edu backup/common/export_descr_unit.txt"))));
    EXPECT_EQ(ReadFile(gamePath(QStringLiteral("veyra/data/modesty.txt"))),
              ReadFile(gamePath(QStringLiteral("veyra/Modesty/Default/Data/data/modesty.txt"))));
    EXPECT_FALSE(window->isVisible());

    // The log of this first start: every request the server answered, what
    // the player was asked, and how the game was started.
    const QString logText = QString::fromUtf8(ReadFile(home.logFile()));
    ASSERT_FALSE(server->requests().isEmpty());
    for (const QString &request : server->requests())
        EXPECT_TRUE(logText.contains(QStringLiteral(" GET ") + server->url(request) + QStringLiteral(": status 200, ")))
            << request.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral(" INFO  Question: REX not found. Would you like to download REX?\n")));
    // Each stage with its outcome and each install with its version and
    // address, in the order of the start-up.
    const auto assetUrl = [this](const char *repository) {
        const QJsonObject asset =
            Releases(manifest, repository)[0].toObject().value(QStringLiteral("assets")).toArray()[0].toObject();
        return server->url(asset.value(QStringLiteral("url_path")).toString());
    };
    const QString dxvkVersion = Releases(manifest, "dxvk")[0].toObject().value(QStringLiteral("version")).toString();
    ASSERT_FALSE(dxvkVersion.isEmpty());
    const QStringList expectedLines{
        QStringLiteral("INFO  Stage runtime files: done"),
        QStringLiteral("INFO  Stage connectivity: done, online"),
        QStringLiteral("INFO  Stage settings: done"),
        QStringLiteral("INFO  Stage launcher update: done, no published release"),
        QStringLiteral("INFO  Stage game folder: done, ") + QDir::toNativeSeparators(gameDir),
        QStringLiteral("INFO  Stage leftovers: done"),
        QStringLiteral("INFO  Installed REX %1 from %2").arg(names("rex")[0], assetUrl("rex")),
        QStringLiteral("INFO  Stage REX: done"),
        QStringLiteral("INFO  Installed DXVK %1 from %2").arg(dxvkVersion, assetUrl("dxvk")),
        QStringLiteral("INFO  Stage DXVK: done, %1 installed").arg(dxvkVersion),
        QStringLiteral("INFO  Installed Veyra base 1.2 from ") + server->url(QStringLiteral("/veyra/Veyra1.2_VYO.7z")),
        QStringLiteral("INFO  Stage Veyra: done"),
        QStringLiteral("INFO  Installed EDU %1 from %2").arg(names("edu")[0], assetUrl("edu")),
        QStringLiteral("INFO  Stage EDU: done"),
        QStringLiteral("INFO  Stage EDU versions: done, %1 listed").arg(names("edu").size()),
        QStringLiteral("INFO  Stage REX versions: done, %1 listed").arg(names("rex").size()),
    };
    EXPECT_EQ(LinesLike(logText, QStringLiteral(R"(^(INFO|WARN|ERROR) +(Stage|Installed) )")), expectedLines);
    EXPECT_TRUE(logText.contains(
        QStringLiteral(" INFO  Starting the game: \"") + QDir::toNativeSeparators(gamePath(QStringLiteral("REX.exe"))) +
        QStringLiteral("\" -mod:veyra in \"") + QDir::toNativeSeparators(gameDir) + QStringLiteral("\"\n")))
        << logText.toStdString();

    // The files written beside the program are gone with the window.
    EXPECT_TRUE(QFileInfo::exists(programDir.filePath(QStringLiteral(VYO_7Z_FILE_NAME))));
    window.reset();
    EXPECT_TRUE(QDir(programDir.path()).isEmpty());

    // The next start finds everything and only lists the versions; offline,
    // it says so once, and PLAY still works.
    prompt.answerYesNo(false); // not asked: REX is there
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:9/"));
    const qsizetype shownBefore = prompt.shown().size();
    start();
    EXPECT_FALSE(TerminateRequested());
    EXPECT_EQ(prompt.shown().mid(shownBefore),
              QStringList{QStringLiteral("message: Note: No internet connection detected.\r\n"
                                         "Unable to update EDU and REX versions.")});
    // The lists show what the first start found; they cannot be used offline.
    EXPECT_EQ(Items(list("lbEduVersions")), names("edu"));
    EXPECT_EQ(Items(list("lbRexVersions")), names("rex"));
    EXPECT_FALSE(button("btnUpdateEDU")->isEnabled());
    EXPECT_FALSE(button("btnUpdateRex")->isEnabled());
    QFile::remove(record);
    window->show();
    button("btnLaunch")->click();
    EXPECT_FALSE(WaitForGame(record).isEmpty());
}

// A game folder deep in the player's folders: the paths of the files the
// launcher installs and copies pass Windows' old limit of 260 characters.
TEST_F(FirstStartTest, AGameFolderWhoseFilesPassTheOldPathLimitIsInstalledAndPlayed)
{
    QString deep = home.file(QStringLiteral("Games"));
    while (deep.size() < 200)
        deep += QStringLiteral("/Rome Total War collection");
    ASSERT_TRUE(QDir().mkpath(deep));
    WriteFile(configPath(), "[Main]\nRTW Directory=" + QDir::toNativeSeparators(deep).toUtf8() + "\n");
    const QString eduFile = deep + QStringLiteral("/veyra/vyo game edu backup/common/export_descr_unit.txt");
    const QString playedFile = deep + QStringLiteral("/veyra/data/export_descr_unit.txt");
    ASSERT_GT(QDir::toNativeSeparators(eduFile).size(), 260);

    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
    EXPECT_TRUE(QFileInfo(deep + QStringLiteral("/REX.exe")).isFile());
    EXPECT_TRUE(QFileInfo(deep + QStringLiteral("/d3d9.dll")).isFile());
    const QString newestEdu = Releases(manifest, "edu")[0].toObject().value(QStringLiteral("marker")).toString();
    EXPECT_TRUE(ReadFile(eduFile).contains(newestEdu.toUtf8()));

    window->show();
    button("btnLaunch")->click();
    const QStringList run = WaitForGame(record);
    ASSERT_GE(run.size(), 2);
    EXPECT_EQ(run[1], QStringLiteral("folder: ") + deep);
    EXPECT_EQ(ReadFile(playedFile), ReadFile(eduFile));
}

TEST_F(FirstStartTest, AStartContinuesTheDownloadItWantsAndRemovesOtherPartialData)
{
    // An earlier start read the REX listing (which caches it) and was cut
    // off downloading REX; older runs left partial data of a release that is
    // no longer listed, and partial data of the base archive 31 days old.
    const ReleaseList rex = GetRexVersions();
    ASSERT_FALSE(rex.empty());
    const QString rexUrl = rex.front().Url;
    const QByteArray rexBytes = ReadFile(mirrorFile(rexUrl.section(QStringLiteral("/files/"), 1)));
    ASSERT_GT(rexBytes.size(), 100);
    const auto leavePartial = [](const QString &url, const QByteArray &data, qint64 size, int ageDays) {
        WriteFile(DownloadPathFor(url), data);
        WritePartialRecord(PartialRecordPathFor(DownloadPathFor(url)), PartialRecord{url, "\"x\"", size});
        QFile file(DownloadPathFor(url));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addDays(-ageDays), QFileDevice::FileModificationTime));
    };
    leavePartial(rexUrl, rexBytes.left(100), rexBytes.size(), 0);
    leavePartial(server->url(QStringLiteral("/files/REX-0.9/REX.7z")), "unlisted", 5000, 0);
    leavePartial(BaseArchiveUrl(), QByteArray(2000, 'v'), 1000000, 31);

    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    EXPECT_EQ(prompt.shown(), (QStringList{RexQuestion, UnpackNotice}));
    // Only the REX download asked for the rest of its partial data (this
    // server sends the whole file anyway); the base archive started afresh.
    const QStringList ranges = server->requestHeaders().filter(QRegularExpression(QStringLiteral("^Range: ")));
    EXPECT_EQ(ranges, QStringList{QStringLiteral("Range: bytes=100-")});
    EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("REX.exe"))).isFile());
    // What was installed is gone from the download folder, and so is what
    // the start removed.
    EXPECT_TRUE(QDir(DownloadFolder()).entryList(QDir::Files).isEmpty())
        << QDir(DownloadFolder()).entryList(QDir::Files).join(u' ').toStdString();
    const QString logText = QString::fromUtf8(ReadFile(home.logFile()));
    EXPECT_EQ(logText.count(QStringLiteral("(no longer wanted)")), 2) << "the unlisted data and its record";
    EXPECT_EQ(logText.count(QStringLiteral("(older than 30 days)")), 2) << "the old data and its record";
}

// The first installation is one unit: whatever instant a kill cut the base
// installation or the step to its first EDU set, the next start leaves the
// base whole with the newest EDU set, and a base archive that was complete
// is unpacked again without being downloaded again.
TEST_F(FirstStartTest, AKilledFirstInstallationIsCompletedByTheNextStart)
{
    // A first start puts REX and DXVK in place; each case then leaves the
    // game and download folders as a kill at that instant would.
    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    window.reset();
    const QString base = BaseArchiveUrl();
    const QString eduSet = gamePath(QStringLiteral("veyra/vyo game edu backup"));
    const auto keepCompleteArchive = [&] {
        const QByteArray bytes = ReadFile(mirrorFile(QStringLiteral("Veyra1.2_VYO.7z")));
        WriteFile(DownloadPathFor(base), bytes);
        WritePartialRecord(PartialRecordPathFor(DownloadPathFor(base)), PartialRecord{base, "\"b\"", bytes.size()});
    };
    const auto halfUnpacked = [&] {
        WriteFile(gamePath(QStringLiteral(".vyo-staging-Ab12Cd/content/veyra/readme.txt")), "half");
    };
    const struct
    {
        const char *name;
        std::function<void()> leave;
        bool baseRemoved; // the kill came before the base commit
    } cases[] = {
        {"after the base commit, before the EDU set", [&] { QDir(eduSet).removeRecursively(); }, false},
        {"after the base commit, before its archive was removed",
         [&] {
             QDir(eduSet).removeRecursively();
             keepCompleteArchive();
         },
         false},
        {"during the base unpack",
         [&] {
             keepCompleteArchive();
             halfUnpacked();
         },
         true},
        {"right after the base download", [&] { keepCompleteArchive(); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.baseRemoved)
            QDir(gamePath(QStringLiteral("veyra"))).removeRecursively();
        c.leave();
        IniFile settings = IniFile::Load(configPath());
        settings.writeString(QStringLiteral("Installed"), QStringLiteral("EDU"), QString());
        settings.save(configPath());
        const QStringList requestsBefore = server->requests();
        const qsizetype shownBefore = prompt.shown().size();
        QFile::remove(home.logFile());

        start();

        ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
        EXPECT_EQ(prompt.shown().mid(shownBefore), c.baseRemoved ? QStringList{UnpackNotice} : QStringList());
        const QStringList requests = server->requests().mid(requestsBefore.size());
        EXPECT_FALSE(requests.contains(QStringLiteral("/veyra/Veyra1.2_VYO.7z"))) << requests.join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("veyra/readme.txt"))).isFile());
        EXPECT_NE(ReadFile(gamePath(QStringLiteral("veyra/readme.txt"))), "half");
        const QString newestEdu = Releases(manifest, "edu")[0].toObject().value(QStringLiteral("marker")).toString();
        EXPECT_TRUE(ReadFile(eduSet + QStringLiteral("/common/export_descr_unit.txt")).contains(newestEdu.toUtf8()));
        EXPECT_EQ(IniFile::Load(configPath()).readString(QStringLiteral("Installed"), QStringLiteral("EDU")),
                  names("edu")[0]);
        const QString logText = QString::fromUtf8(ReadFile(home.logFile()));
        if (!c.baseRemoved) {
            EXPECT_EQ(LinesLike(logText, QStringLiteral("has no EDU set")),
                      QStringList{QStringLiteral("WARN  The base installation has no EDU set \"vyo game edu backup\": "
                                                 "installing the newest EDU set")});
        }
        EXPECT_EQ(LinesLike(logText, QStringLiteral("Stage EDU: ")),
                  QStringList{QStringLiteral("INFO  Stage EDU: done")});
        // Nothing is left in the download folder, nor staging in the game folder.
        EXPECT_TRUE(QDir(DownloadFolder()).entryList(QDir::Files).isEmpty())
            << QDir(DownloadFolder()).entryList(QDir::Files).join(u' ').toStdString();
        EXPECT_TRUE(
            QDir(gameDir).entryList({QStringLiteral(".vyo-staging-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
        window.reset();
    }
}

TEST_F(FirstStartTest, DecliningRexEndsBeforeAnyDownload)
{
    prompt.answerYesNo(false);
    start();
    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(prompt.shown(), QStringList{RexQuestion});
    EXPECT_EQ(LinesLike(QString::fromUtf8(ReadFile(home.logFile())), QStringLiteral("Stage REX")),
              QStringList{QStringLiteral("INFO  Stage REX: declined")});
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
    // Only the launcher's own update check, which comes before REX.
    for (const QString &request : server->requests()) {
        if (request != listingRoute("launcher")) {
            EXPECT_FALSE(request.startsWith(QStringLiteral("/repos/"))) << request.toStdString();
        }
    }
    // Only the game-folder step wrote the settings: the exit itself writes nothing.
    const IniFile saved = IniFile::Load(configPath());
    EXPECT_EQ(QDir::fromNativeSeparators(saved.readString(QStringLiteral("Main"), QStringLiteral("RTW Directory"))),
              gameDir);
}

TEST_F(FirstStartTest, AFailedRexDownloadEndsTheLauncherWithOneBoxNamingRex)
{
    replaceListing(QStringLiteral("rex"), 200,
                   R"([{"name": "broken", "assets": [{"browser_download_url": "{{BASE}}/files/none/REX.7z"}]}])");
    prompt.answerYesNo(true);
    start();

    EXPECT_TRUE(TerminateRequested());
    // The later stages are skipped: no boxes about downloads the player
    // never cancelled, and no DXVK or base installation half done.
    // The box says where the log is, like every box that tells a failure.
    EXPECT_EQ(
        prompt.shown(),
        (QStringList{RexQuestion, QStringLiteral("message: Could not download REX: Unexpected response status code: 404"
                                                 "\r\n\r\nDetails: ") +
                                      QDir::toNativeSeparators(home.logFile())}));
    // The log says which stage failed and that none came after it.
    EXPECT_EQ(LinesLike(QString::fromUtf8(ReadFile(home.logFile())), QStringLiteral("^\\w+ +Stage (REX|DXVK|Veyra)")),
              QStringList{QStringLiteral("WARN  Stage REX: failed: not downloaded")});
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("veyra"))));
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("d3d9.dll"))));
}

TEST_F(FirstStartTest, AFailedRexListingEndsTheLauncherInsteadOfOpeningWithoutRex)
{
    replaceListing(QStringLiteral("rex"), 500, R"({"message": "Server Error"})");
    prompt.answerYesNo(true);
    start();

    EXPECT_TRUE(TerminateRequested());
    EXPECT_EQ(
        prompt.shown(),
        (QStringList{RexQuestion, QStringLiteral("error: Could not install REX: Unexpected response status code: 500") +
                                      home.detailsLine()}));
    EXPECT_EQ(LinesLike(QString::fromUtf8(ReadFile(home.logFile())), QStringLiteral("Stage REX")),
              QStringList{QStringLiteral("WARN  Stage REX: failed: Unexpected response status code: 500")});
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
}

TEST_F(FirstStartTest, AnUnreadableSettingsFileEndsTheLauncherNamingIt)
{
    const struct
    {
        const char *what;
        std::function<void(const QString &)> make;
        QString reason;
    } cases[] = {
        {"a folder", [](const QString &path) { QDir().mkpath(path); }, QStringLiteral("it is not a regular file")},
        {"too large", [](const QString &path) { WriteFile(path, QByteArray(1024 * 1024 + 1, ';')); },
         QStringLiteral("it is larger than 1024 KiB")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTerminateRequest();
        const QString config = configPath();
        QFile::remove(config);
        QDir(config).removeRecursively();
        c.make(config);
        const qsizetype shownBefore = prompt.shown().size();

        start();

        EXPECT_TRUE(TerminateRequested());
        EXPECT_EQ(
            prompt.shown().mid(shownBefore),
            QStringList{
                QStringLiteral("error: Unable to read \"%1\": %2").arg(QDir::toNativeSeparators(config), c.reason) +
                home.detailsLine()});
        window.reset();
    }
}

TEST_F(FirstStartTest, UnderTheRateLimitTheLastListsAreShownWithOneBoxAndPlayStillWorks)
{
    // A first start installs everything; the next one meets GitHub's limit
    // on every listing.
    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested());
    window.reset();

    const QString resetTime = limitEveryListing(403);
    const qsizetype shownBefore = prompt.shown().size();
    start();
    EXPECT_FALSE(TerminateRequested());
    EXPECT_EQ(prompt.shown().mid(shownBefore),
              QStringList{QStringLiteral("message: GitHub's limit of requests from this network has been reached. "
                                         "Version lists are shown from the last successful check; new versions can be "
                                         "checked after %1.")
                              .arg(resetTime)});
    EXPECT_EQ(Items(list("lbEduVersions")), names("edu"));
    EXPECT_EQ(Items(list("lbRexVersions")), names("rex"));
    EXPECT_EQ(QDir::fromNativeSeparators(window->modFolder()), gamePath(QStringLiteral("veyra")));

    window->show();
    button("btnLaunch")->click();
    const QStringList run = WaitForGame(record);
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(run[0].startsWith(QStringLiteral("program: REX.exe"))) << run[0].toStdString();
    EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("veyra/data/export_descr_unit.txt"))).isFile());
}

// REX is missing and GitHub refuses its list, by its primary limit or by
// its secondary one: one box says that REX could not be installed and why,
// and the launcher ends.
TEST_F(FirstStartTest, RexMissingUnderTheRateLimitOneBoxSaysWhyRexWasNotInstalled)
{
    const QDateTime reset = QDateTime::fromSecsSinceEpoch(1893456000);
    const TestServer::Headers primary{{QStringLiteral("x-ratelimit-remaining"), QStringLiteral("0")},
                                      {QStringLiteral("x-ratelimit-reset"), QStringLiteral("1893456000")}};
    const TestServer::Headers secondary{{QStringLiteral("retry-after"), QStringLiteral("3600")}};
    const struct
    {
        const char *name;
        int status;
        TestServer::Headers headers;
        bool secondary;
    } cases[] = {
        {"primary limit, 403", 403, primary, false},
        {"primary limit, 429", 429, primary, false},
        {"secondary limit, 403 with retry-after", 403, secondary, true},
        {"secondary limit, 429 with retry-after", 429, secondary, true},
    };
    const auto text = [this](const QDateTime &at) {
        return QStringLiteral("error: REX could not be installed: GitHub's limit of requests from this network has "
                              "been reached, so the REX versions cannot be listed until %1. Please restart the "
                              "launcher then.\r\n\r\nDetails: %2")
            .arg(at.toLocalTime().toString(QStringLiteral("HH:mm")), QDir::toNativeSeparators(home.logFile()));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetTerminateRequest();
        replaceListing(QStringLiteral("rex"), c.status, R"({"message": "API rate limit exceeded"})", c.headers);
        prompt.answerYesNo(true);
        const qsizetype shownBefore = prompt.shown().size();
        const QDateTime before = QDateTime::currentDateTime().addSecs(3600);

        start();

        const QDateTime after = QDateTime::currentDateTime().addSecs(3600);
        EXPECT_TRUE(TerminateRequested());
        const QStringList shown = prompt.shown().mid(shownBefore);
        ASSERT_EQ(shown.size(), 2) << shown.join(u'\n').toStdString();
        EXPECT_EQ(shown[0], RexQuestion);
        if (c.secondary) {
            EXPECT_TRUE(shown[1] == text(before) || shown[1] == text(after)) << shown[1].toStdString();
        } else {
            EXPECT_EQ(shown[1], text(reset));
        }
        EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
        window.reset();
    }
}

TEST_F(FirstStartTest, UnderTheRateLimitWithoutCachedListsOneBoxSaysTheyAreEmpty)
{
    // Everything installed, but no listing was ever read on this machine.
    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested());
    window.reset();
    QDir(home.cacheHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/listings")).removeRecursively();

    const QString resetTime = limitEveryListing(429);
    const qsizetype shownBefore = prompt.shown().size();
    start();
    EXPECT_FALSE(TerminateRequested());
    EXPECT_EQ(prompt.shown().mid(shownBefore),
              QStringList{QStringLiteral("message: GitHub's limit of requests from this network has been reached. "
                                         "Version lists are empty until %1, when new versions can be checked.")
                              .arg(resetTime)});
    EXPECT_EQ(list("lbEduVersions")->count(), 0);
    EXPECT_EQ(list("lbRexVersions")->count(), 0);
}

// The listings main() asks for early, as it does: all at once, while the
// stages take each answer when they reach it.
TEST_F(FirstStartTest, TheListingsAreAskedForSideBySideAndTheStagesTakeTheirAnswers)
{
    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    window.reset();

    // A second start, everything installed, with the mirror holding every
    // listing's answer until the test releases it.
    const QStringList routes{listingRoute("dxvk"), listingRoute("edu"), listingRoute("rex")};
    const QStringList allRoutes = QStringList{listingRoute("launcher")} + routes;
    for (const QString &route : allRoutes)
        server->holdAnswers(route);
    QFile::remove(home.logFile());
    const qsizetype requestsBefore = server->requests().size();
    const qsizetype answersBefore = server->statuses().size();
    const qsizetype shownBefore = prompt.shown().size();
    {
        const EarlyListings early(StartupListings());
        ASSERT_TRUE(WaitUntil([&] { return askedFor(allRoutes, requestsBefore); }))
            << server->requests().mid(requestsBefore).join(u' ').toStdString();
        EXPECT_EQ(server->statuses().size(), answersBefore) << "a listing was answered before all were asked for";
        for (const QString &route : allRoutes)
            server->releaseAnswers(route);
        start();
    }
    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    // Nothing new for the player: no box, the same lists.
    EXPECT_EQ(prompt.shown().mid(shownBefore), QStringList{});
    EXPECT_EQ(Items(list("lbEduVersions")), names("edu"));
    EXPECT_EQ(Items(list("lbRexVersions")), names("rex"));
    EXPECT_TRUE(button("btnUpdateEDU")->isEnabled());
    // The stages used the early answers: each listing was asked for once.
    const QStringList asked = server->requests().mid(requestsBefore);
    for (const QString &route : allRoutes)
        EXPECT_EQ(asked.count(route), 1) << route.toStdString();
    const QString dxvkVersion = Releases(manifest, "dxvk")[0].toObject().value(QStringLiteral("version")).toString();
    // Each request's line (with its duration) stands just before the line
    // of the stage that used it, as when the stage asked itself.
    const QStringList lines =
        LinesLike(QString::fromUtf8(ReadFile(home.logFile())),
                  QStringLiteral("(dxvk|edu|rex)/releases: |Stage (DXVK|EDU versions|REX versions)"));
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines[2 * i].startsWith(QStringLiteral("INFO  GET ") + server->url(routes[i]) +
                                            QStringLiteral(": status 200, ")))
            << lines[2 * i].toStdString();
    EXPECT_EQ(QStringList({lines[1], lines[3], lines[5]}),
              (QStringList{QStringLiteral("INFO  Stage DXVK: done, %1 is up to date").arg(dxvkVersion),
                           QStringLiteral("INFO  Stage EDU versions: done, %1 listed").arg(names("edu").size()),
                           QStringLiteral("INFO  Stage REX versions: done, %1 listed").arg(names("rex").size())}));
}

// A REX stage that ends the launcher ends it before the DXVK and EDU
// stages: their listings, asked for early, failed (DXVK) or still under
// way (EDU), show nothing and are abandoned.
TEST_F(FirstStartTest, ARexStageThatEndsTheLauncherShowsNoBoxOfTheOtherListings)
{
    replaceListing(QStringLiteral("dxvk"), 500, R"({"message": "Server Error"})");
    server->holdAnswers(listingRoute("edu")); // never released
    const struct
    {
        const char *what;
        bool answer;           // to the REX question
        QByteArray rexListing; // a replaced REX listing (500), or the mirror's
        QStringList shown;     // every box, in order
        QString stageLine;     // the REX stage's log line
    } cases[] = {
        {"the player declines REX", false, {}, {RexQuestion}, QStringLiteral("INFO  Stage REX: declined")},
        {"the REX listing fails",
         true,
         R"({"message": "Server Error"})",
         {RexQuestion,
          QStringLiteral("error: Could not install REX: Unexpected response status code: 500") + home.detailsLine()},
         QStringLiteral("WARN  Stage REX: failed: Unexpected response status code: 500")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ResetTerminateRequest();
        QFile::remove(home.logFile());
        if (!c.rexListing.isEmpty())
            replaceListing(QStringLiteral("rex"), 500, c.rexListing);
        const qsizetype requestsBefore = server->requests().size();
        const qsizetype answersBefore = server->statuses().size();
        const qsizetype shownBefore = prompt.shown().size();
        prompt.answerYesNo(c.answer);
        {
            const EarlyListings early(StartupListings());
            // The launcher's, DXVK and REX answers are in before the stages
            // run, the EDU request waits at the server.
            ASSERT_TRUE(WaitUntil([&] {
                return askedFor(
                           {listingRoute("launcher"), listingRoute("dxvk"), listingRoute("edu"), listingRoute("rex")},
                           requestsBefore) &&
                       server->statuses().size() == answersBefore + 3;
            }));
            start();
        }
        EXPECT_TRUE(TerminateRequested());
        EXPECT_EQ(prompt.shown().mid(shownBefore), c.shown);
        EXPECT_EQ(
            LinesLike(QString::fromUtf8(ReadFile(home.logFile())), QStringLiteral("^\\w+ +Stage (REX|DXVK|Veyra|EDU)")),
            QStringList{c.stageLine});
        EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
        // What the unused requests did is logged as information only.
        for (const char *repository : {"dxvk", "edu"}) {
            const QStringList requestLines =
                LinesLike(QString::fromUtf8(ReadFile(home.logFile())),
                          QRegularExpression::escape(server->url(listingRoute(repository))));
            ASSERT_EQ(requestLines.size(), 1) << repository;
            EXPECT_TRUE(requestLines[0].startsWith(QStringLiteral("INFO  Not used: GET ")))
                << requestLines[0].toStdString();
        }
        window.reset();
    }
}

// A launcher from the Linux package hears of a newer launcher once per
// version, before the components are looked at, and downloads nothing.
TEST_F(FirstStartTest, ANewerLauncherIsToldOncePerVersionBeforeTheComponents)
{
    LauncherUpdateSettings package;
    package.mode = LauncherUpdateMode::Notice;
    LauncherUpdateStage updateStage(package);
    const ScopedLauncherUpdateStage updateStageGuard(updateStage);
    prompt.answerYesNo(true);
    start();
    ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
    window.reset();

    const auto publish = [this](const char *tag) {
        replaceListing(QStringLiteral("launcher"), 200,
                       QByteArray(R"([{"tag_name": ")") + tag +
                           R"(", "draft": false, "prerelease": false, "html_url": "https://example.invalid/v)" + tag +
                           R"(", "assets": [{"name": "veyra-launcher-)" + tag +
                           R"(-win64.zip", "browser_download_url": "{{BASE}}/files/launcher.zip"}]}])");
    };
    const auto notice = [](const char *version) {
        return QStringLiteral("message: Veyra Online Launcher %1 is available (this is %2). Download the new package "
                              "from https://example.invalid/v%1.")
            .arg(QString::fromUtf8(version), VersionForCaption(FileVersion()));
    };
    // The program's own version, one higher in its last number.
    VersionNumbers next = *ParseVersion(VersionForCaption(FileVersion()));
    ++next.last();
    const QByteArray nextText = VersionText(next).toUtf8();
    ++next.last();
    const QByteArray laterText = VersionText(next).toUtf8();

    const struct
    {
        const char *tag;
        QStringList shown;
    } starts[] = {
        {nextText.constData(), {notice(nextText.constData())}},
        {nextText.constData(), {}},
        {laterText.constData(), {notice(laterText.constData())}},
    };
    for (const auto &s : starts) {
        SCOPED_TRACE(s.tag);
        publish(s.tag);
        QFile::remove(home.logFile());
        const qsizetype shownBefore = prompt.shown().size();
        const qsizetype requestsBefore = server->requests().size();
        start();
        ASSERT_FALSE(TerminateRequested());
        EXPECT_EQ(prompt.shown().mid(shownBefore), s.shown);
        for (const QString &request : server->requests().mid(requestsBefore)) {
            EXPECT_FALSE(request.startsWith(QStringLiteral("/files/"))) << request.toStdString();
        }
        // The check comes after the settings and before the game folder.
        const QStringList stages =
            LinesLike(QString::fromUtf8(ReadFile(home.logFile())), QStringLiteral("Stage (settings|launcher|game)"));
        ASSERT_EQ(stages.size(), 3) << stages.join(u'\n').toStdString();
        EXPECT_TRUE(stages[1].startsWith(QStringLiteral("INFO  Stage launcher update: ") + QString::fromUtf8(s.tag) +
                                         QStringLiteral(" available")))
            << stages[1].toStdString();
        EXPECT_TRUE(stages[2].contains(QStringLiteral("Stage game folder"))) << stages[2].toStdString();
        window.reset();
    }
}

} // namespace
} // namespace vyo::test
