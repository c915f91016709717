/*
 * Drives the launcher window's two update buttons end to end: a test picks a row in a version
 * list, clicks, and compares what the player was shown, what the server was asked for and what
 * config.ini records. The fixture starts the launcher twice, so each test begins with the newest
 * releases installed, and notes how long the message and request logs are by then. Rows in the
 * lists double as indexes into the manifest's releases: row 0 is the newest, row 1 an older one.
 * Picking row 1 therefore makes an install visible, as the mark, the record and the files all have
 * to change.
 */
#include "EndToEndFixture.h"

#include "app/IniFile.h"
#include "components/UnpackWindow.h"
#include "platform/Terminate.h"

#include <QDir>
#include <QJsonArray>
#include <QListWidget>
#include <QPushButton>

#include <functional>

namespace vyo::test {
namespace {

// Starts once to install everything, then again to use the two buttons.
class UpdateButtonsTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        // Has to be set before start(), because questions asked during the start are answered from
        // it.
        prompt.answerYesNo(true);
        start();
        // On failure the text lists everything the player was shown so far, which tells why the
        // start gave up.
        ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
        window.reset();
        start();
        ASSERT_FALSE(TerminateRequested());
        // Both lengths are taken last, so that messages and requests of the two starts do not
        // count as results of a click.
        shownAtReady = prompt.shown().size();
        requestsAtReady = server->requests().size();
    }

    // findChild matches the object name as well as the type and gives null for no match, so the
    // names passed here must equal the widgets' object names.
    QListWidget *list(const char *name) { return window->findChild<QListWidget *>(QString::fromUtf8(name)); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromUtf8(name)); }
    // mid() from the end of the list gives an empty list, so "nothing new was shown" can be tested
    // with isEmpty().
    QStringList shownSinceReady() const { return prompt.shown().mid(shownAtReady); }
    QStringList requestsSinceReady() const { return server->requests().mid(requestsAtReady); }

    QJsonObject release(const char *repository, int index)
    {
        // An index past the last release ends in an empty object, so a wrong index shows up as an
        // empty name.
        return manifest[QStringLiteral("listings")][QString::fromUtf8(repository)][QStringLiteral("releases")][index]
            .toObject();
    }

    // Loads config.ini from disk at each call, so it sees what an install has saved and not what
    // the window holds in memory.
    QString installed(const char *key) const
    {
        return IniFile::Load(configPath()).readString(QStringLiteral("Installed"), QString::fromUtf8(key));
    }
    QString releaseName(const char *repository, int index)
    {
        return release(repository, index).value(QStringLiteral("name")).toString();
    }

    qsizetype shownAtReady = 0;
    qsizetype requestsAtReady = 0;
};

// Row 0 is marked as installed at this point, yet no row is selected: the mark and the selection
// are separate, and a click goes by the selection.
TEST_F(UpdateButtonsTest, WithoutASelectionNothingHappens)
{
    button("btnUpdateEDU")->click();
    button("btnUpdateRex")->click();
    EXPECT_TRUE(shownSinceReady().isEmpty());
    EXPECT_TRUE(requestsSinceReady().isEmpty());
}

TEST_F(UpdateButtonsTest, UpdateEduInstallsTheSelectedSet)
{
    // The older set replaces the newer one that the first start installed.
    EXPECT_EQ(MarkedRows(list("lbEduVersions")), QList<int>{0});
    list("lbEduVersions")->setCurrentRow(1);
    button("btnUpdateEDU")->click();
    EXPECT_EQ(shownSinceReady(), QStringList{QStringLiteral("message: VYO EDU 1.0 is now installed.")});
    // Ties the name spelled out in the message to the manifest, so the checks below can go by
    // releaseName().
    EXPECT_EQ(releaseName("edu", 1), QStringLiteral("VYO EDU 1.0"));
    EXPECT_EQ(installed("EDU"), releaseName("edu", 1));
    EXPECT_EQ(MarkedRows(list("lbEduVersions")), QList<int>{1});
    // The text has to be the bare release name, so the mark on the row must not be written into
    // it.
    EXPECT_EQ(list("lbEduVersions")->item(1)->text(), releaseName("edu", 1));
    // The marker is the manifest's sample of this release's unit file. Finding it in the game
    // folder shows that the files were swapped, not just the record.
    const QByteArray marker = release("edu", 1).value(QStringLiteral("marker")).toString().toUtf8();
    EXPECT_TRUE(
        ReadFile(gamePath(QStringLiteral("veyra/vyo game edu backup/common/export_descr_unit.txt"))).contains(marker));
    EXPECT_TRUE(requestsSinceReady().contains(
        release("edu", 1)[QStringLiteral("assets")][0][QStringLiteral("url_path")].toString()));
}

// A settings file that cannot be written after an install that succeeded:
// the player reads that the install succeeded and the settings were not
// saved, never that the install failed.
TEST_F(UpdateButtonsTest, ASettingsFileThatCannotBeWrittenDoesNotUndoTheInstall)
{
    // A folder where config.ini was: neither read nor written any more.
    QFile::remove(configPath());
    // mkpath fails while a file of that name is still there, so this also covers the remove above,
    // whose result is not looked at.
    ASSERT_TRUE(QDir().mkpath(configPath()));
    const QString reason =
        QStringLiteral("Unable to read \"%1\": it is not a regular file").arg(QDir::toNativeSeparators(configPath()));
    const QString details = QStringLiteral("\r\n\r\nDetails: ") + QDir::toNativeSeparators(home.logFile());
    const struct
    {
        const char *list;
        const char *button;
        const char *installed;
    } cases[] = {
        {"lbEduVersions", "btnUpdateEDU", "VYO EDU 1.0"},
        {"lbRexVersions", "btnUpdateRex", "REX 2.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // Both cases share one window and one log, so each counts from its own beginning instead
        // of from shownAtReady.
        const qsizetype before = prompt.shown().size();
        list(c.list)->setCurrentRow(1);
        button(c.button)->click();
        EXPECT_EQ(prompt.shown().mid(before),
                  (QStringList{QStringLiteral("message: %1 is now installed.").arg(QString::fromUtf8(c.installed)),
                               QStringLiteral("error: %1 was installed, but the settings could not be saved: %2")
                                       .arg(QString::fromUtf8(c.installed), reason) +
                                   details}));
        // The mark moves although nothing could be saved, so it must not depend on reading
        // config.ini back.
        EXPECT_EQ(MarkedRows(list(c.list)), QList<int>{1});
    }
    EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("REX.exe"))).isFile());
}

// While an update downloads and unpacks, neither "Update" button nor PLAY
// can start anything: the windows of the install keep events flowing, and
// a second click would start another install on the archive in use.
TEST_F(UpdateButtonsTest, NothingElseCanStartWhileAnUpdateRuns)
{
    // Notes, whenever a download or an unpack window is shown, which of the
    // three controls can be clicked.
    struct Watch
    {
        QStringList seen;
        std::function<QStringList()> enabled;
    } watch;
    // Asks the buttons at the moment of the call. With all three disabled the list is empty, and
    // the joined text is empty too.
    watch.enabled = [this] {
        QStringList names;
        for (const char *name : {"btnUpdateEDU", "btnUpdateRex", "btnLaunch"}) {
            if (button(name)->isEnabled())
                names.append(QString::fromUtf8(name));
        }
        return names;
    };
    class WatchingUnpackWindow final : public HeadlessUnpackWindow
    {
    public:
        explicit WatchingUnpackWindow(Watch &watch)
            : watch_(watch)
        {
        }
        void showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs) override
        {
            // Recorded inside the install's own call, which is the moment when a second click
            // could do harm. The call is then passed on, so the install runs as with the plain
            // headless window.
            watch_.seen.append(caption + QStringLiteral(": ") + watch_.enabled().join(u' '));
            HeadlessUnpackWindow::showProgress(caption, progress, showAfterMs);
        }

    private:
        Watch &watch_;
    } unpackWindow(watch);
    // Declared after the window it is given, so it is destroyed first.
    const ScopedUnpackWindow unpackGuard(unpackWindow);
    const struct
    {
        const char *list;
        const char *button;
        const char *unpack;
    } cases[] = {
        {"lbEduVersions", "btnUpdateEDU", "Unpacking EDU...: "},
        {"lbRexVersions", "btnUpdateRex", "Unpacking REX...: "},
    };
    window->show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        watch.seen.clear();
        list(c.list)->setCurrentRow(1);
        button(c.button)->click();
        // Expects a single entry with nothing after the colon. Had PLAY stayed enabled, the entry
        // would read "Unpacking EDU...: btnLaunch".
        EXPECT_EQ(watch.seen, QStringList{QString::fromUtf8(c.unpack)});
        // Afterwards everything is as it was.
        EXPECT_EQ(watch.enabled(), (QStringList{QStringLiteral("btnUpdateEDU"), QStringLiteral("btnUpdateRex"),
                                                QStringLiteral("btnLaunch")}));
    }
}

TEST_F(UpdateButtonsTest, UpdateRexInstallsTheSelectedRelease)
{
    // The first start already put REX.exe there. With it removed, finding it at the end proves
    // that this update unpacked it.
    QFile::remove(gamePath(QStringLiteral("REX.exe")));
    list("lbRexVersions")->setCurrentRow(1);
    button("btnUpdateRex")->click();
    EXPECT_EQ(shownSinceReady(), QStringList{QStringLiteral("message: REX 2.0 is now installed.")});
    EXPECT_EQ(installed("REX"), releaseName("rex", 1));
    EXPECT_EQ(MarkedRows(list("lbRexVersions")), QList<int>{1});
    EXPECT_TRUE(QFileInfo(gamePath(QStringLiteral("REX.exe"))).isFile());
    // The downloaded archive must not stay behind in the game folder.
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.7z"))));
    EXPECT_TRUE(requestsSinceReady().contains(
        release("rex", 1)[QStringLiteral("assets")][0][QStringLiteral("url_path")].toString()));
}

TEST_F(UpdateButtonsTest, AFailedUpdateIsNeitherRecordedNorAnnounced)
{
    // The listing the window holds names an EDU asset the server no longer has.
    const QString recordedEdu = installed("EDU");
    // With an empty record the comparison after the click would hold for two empty strings and
    // prove nothing.
    ASSERT_FALSE(recordedEdu.isEmpty());
    server->route(release("edu", 1)[QStringLiteral("assets")][0][QStringLiteral("url_path")].toString(), 404, "gone");
    list("lbEduVersions")->setCurrentRow(1);
    button("btnUpdateEDU")->click();

    EXPECT_EQ(shownSinceReady(),
              QStringList{QStringLiteral("message: Could not download EDU: Unexpected response status code: 404"
                                         "\r\n\r\nDetails: ") +
                          QDir::toNativeSeparators(home.logFile())});
    EXPECT_EQ(installed("EDU"), recordedEdu);
    // Row 1 is still the selected one, but the mark stays with the set that is really installed.
    EXPECT_EQ(MarkedRows(list("lbEduVersions")), QList<int>{0});
}

TEST_F(UpdateButtonsTest, OfflineTheButtonsSaySoAndProbeAgainNextTime)
{
    environment.set("VYO_PROBE_URL", QStringLiteral("https://127.0.0.1:9/"));
    // Both lists need a selection, since a click without one ends silently before any message.
    list("lbEduVersions")->setCurrentRow(0);
    list("lbRexVersions")->setCurrentRow(0);
    button("btnUpdateEDU")->click();
    button("btnUpdateRex")->click();
    EXPECT_EQ(shownSinceReady(),
              (QStringList{QStringLiteral("message: No internet connection. Must be online to download an EDU."),
                           QStringLiteral("message: No internet connection. Must be online to download REX.")}));
    // The failed probe changes the window's state but leaves the button enabled, which is what
    // lets the player try again.
    EXPECT_FALSE(window->isOnline());
    EXPECT_TRUE(button("btnUpdateRex")->isEnabled());

    // Back online, the next click probes again and installs.
    environment.set("VYO_PROBE_URL", server->baseUrl());
    // Row 0 is still selected and is the release already installed, so this also shows that
    // installing the same release again is allowed.
    button("btnUpdateRex")->click();
    EXPECT_TRUE(window->isOnline());
    // Skips the two offline messages above.
    EXPECT_EQ(shownSinceReady().mid(2), QStringList{QStringLiteral("message: REX 2.1 is now installed.")});
}

} // namespace
} // namespace vyo::test
