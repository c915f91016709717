// The start-up never leaves the player without a window while it waits on
// the network: past a second, "Checking for updates..." shows, with Skip
// for the answers the start can do without.
#include "EndToEndFixture.h"

#include "app/NetworkWaitWindow.h"
#include "download/NetworkWait.h"
#include "platform/Terminate.h"
#include "support/ScopedNetworkSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace vyo::test {
namespace {

// The wait window on screen, if one is.
TfrmNetworkWait *VisibleWaitWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *wait = qobject_cast<TfrmNetworkWait *>(widget); wait && wait->isVisible())
            return wait;
    }
    return nullptr;
}

// Watches the screen every 20 ms while the start-up runs (its timer fires
// whenever the start-up lets events through, as a window does): when the
// wait window was seen, and the longest stretch with no window.
class ScreenWatch
{
public:
    ScreenWatch()
    {
        clock_.start();
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }

    // Call once the start-up has returned: the main window shows now.
    void mainWindowShown() { blank_ = std::max(blank_, clock_.elapsed() - lastSeen_); }

    qint64 firstSeenMs() const { return firstSeen_; }
    qint64 longestBlankMs() const { return blank_; }
    QString title, text, buttonText;
    bool indeterminate = false;
    // What to do with the window once seen: called on each look.
    std::function<void(TfrmNetworkWait &)> onWindow;

private:
    void look()
    {
        TfrmNetworkWait *wait = VisibleWaitWindow();
        if (!wait)
            return;
        const qint64 now = clock_.elapsed();
        blank_ = std::max(blank_, now - lastSeen_ - timer_.interval());
        lastSeen_ = now;
        if (firstSeen_ < 0) {
            firstSeen_ = now;
            title = wait->windowTitle();
            text = wait->findChild<QLabel *>(QStringLiteral("StatusPanel"))->text();
            buttonText = wait->findChild<QPushButton *>(QStringLiteral("btnEnd"))->text();
            const QProgressBar *bar = wait->findChild<QProgressBar *>(QStringLiteral("ProgressBar"));
            indeterminate = bar->minimum() == 0 && bar->maximum() == 0;
        }
        if (onWindow)
            onWindow(*wait);
    }

    QElapsedTimer clock_;
    QTimer timer_;
    qint64 firstSeen_ = -1;
    qint64 lastSeen_ = 0;
    qint64 blank_ = 0;
};

class NetworkWaitTest : public EndToEndTest
{
protected:
    // A first start that installs everything and caches the lists.
    void installEverything()
    {
        prompt.answerYesNo(true);
        start();
        ASSERT_FALSE(TerminateRequested()) << prompt.shown().join(u'\n').toStdString();
        window.reset();
    }

    // The routes of the four listings a start reads.
    QStringList listings() const
    {
        return {listingRoute("launcher"), listingRoute("dxvk"), listingRoute("edu"), listingRoute("rex")};
    }
    QtNetworkWaitWindow waitWindow;
    ScopedNetworkWaitWindow waitWindowGuard{waitWindow};
};

// Every listing held for 20 s: the window shows within 1.5 s, and Skip
// reaches the main window with the lists the last start cached, untold and
// without waiting the hold out.
TEST_F(NetworkWaitTest, AHeldListingShowsTheWaitWindowAndSkipShowsTheCachedLists)
{
    installEverything();
    for (const QString &route : listings())
        server->holdAnswers(route);
    // Whatever the launcher does, the server answers after 20 s.
    std::thread release([this, routes = listings()] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        for (const QString &route : routes)
            server->releaseAnswers(route);
    });
    QFile::remove(home.logFile());
    const qsizetype shownBefore = prompt.shown().size();
    ScreenWatch watch;
    bool skipped = false;
    watch.onWindow = [&skipped](TfrmNetworkWait &wait) {
        if (!skipped) {
            skipped = true;
            wait.findChild<QPushButton *>(QStringLiteral("btnEnd"))->click();
        }
    };
    QElapsedTimer clock;
    clock.start();
    {
        const EarlyListings early(StartupListings());
        start();
    }
    const qint64 startMs = clock.elapsed();
    watch.mainWindowShown();
    release.join();

    ASSERT_GE(watch.firstSeenMs(), 0) << "no wait window in " << startMs << " ms";
    EXPECT_LE(watch.firstSeenMs(), 1500);
    EXPECT_EQ(watch.title, QStringLiteral("Checking for updates..."));
    EXPECT_EQ(watch.text, QStringLiteral("Checking for updates..."));
    EXPECT_EQ(watch.buttonText, QStringLiteral("Skip"));
    EXPECT_TRUE(watch.indeterminate);
    EXPECT_LT(startMs, 10000) << "the start waited the hold out";
    EXPECT_FALSE(TerminateRequested());
    // Nothing told, the cached lists shown, the components kept.
    EXPECT_EQ(prompt.shown().mid(shownBefore), QStringList{});
    EXPECT_EQ(Items(list("lbEduVersions")), names("edu"));
    EXPECT_EQ(Items(list("lbRexVersions")), names("rex"));
    const QString log = QString::fromUtf8(ReadFile(home.logFile()));
    EXPECT_TRUE(log.contains(QStringLiteral("Stage release lists: skipped by the player (the last lists shown)")))
        << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
    std::printf("[ measured ] wait window after %lld ms; start with Skip took %lld ms\n",
                static_cast<long long>(watch.firstSeenMs()), static_cast<long long>(startMs));
}

// Every listing sends a byte every 2.5 s until the request's deadline (6 s
// here): from the start to the main window, the player is never more than
// 1.5 s without a window, and the failures are told as before.
TEST_F(NetworkWaitTest, ADrippingListingNeverLeavesThePlayerWithoutAWindow)
{
    installEverything();
    // Each listing's body served from a file with body options beside it
    // (tests/server/server.py): a byte every 2.5 s.
    int n = 0;
    for (const QString &route : listings()) {
        const QString body = home.file(QStringLiteral("drip-%1.json").arg(n++));
        WriteFile(body, "[" + QByteArray(30, ' ') + "]"); // 80 s at that pace
        WriteFile(body + QStringLiteral(".options"), R"({"block": "1", "pause": "2500"})");
        server->routeFile(route, body);
    }
    const test::ScopedNetworkSettings deadline([](NetworkSettings &settings) { settings.RequestDeadlineMs = 6000; });
    const qsizetype shownBefore = prompt.shown().size();
    ScreenWatch watch;
    QElapsedTimer clock;
    clock.start();
    {
        const EarlyListings early(StartupListings());
        start();
    }
    watch.mainWindowShown();
    const qint64 startMs = clock.elapsed();

    ASSERT_GE(watch.firstSeenMs(), 0) << "no wait window in " << startMs << " ms";
    EXPECT_LE(watch.firstSeenMs(), 1500);
    EXPECT_LE(watch.longestBlankMs(), 1500);
    EXPECT_EQ(watch.buttonText, QStringLiteral("Skip"));
    EXPECT_FALSE(TerminateRequested());
    // The lists could not be read: told as today, the window opens.
    const QStringList shown = prompt.shown().mid(shownBefore);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString &box) {
        return box.contains(QStringLiteral("Could not read the EDU versions: Connection timed out"));
    })) << shown.join(u'\n').toStdString();
    std::printf("[ measured ] wait window after %lld ms; longest time without a window %lld ms; start %lld ms\n",
                static_cast<long long>(watch.firstSeenMs()), static_cast<long long>(watch.longestBlankMs()),
                static_cast<long long>(startMs));
}

// A required install waits: the window offers Cancel, which is the player
// cancelling that download.
TEST_F(NetworkWaitTest, ARequiredInstallWaitOffersCancel)
{
    const QString rex = listingRoute("rex");
    server->holdAnswers(rex);
    std::thread release([this, rex] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        server->releaseAnswers(rex);
    });
    prompt.answerYesNo(true);
    ScreenWatch watch;
    // A slow answer before the REX stage (the server's own start on a busy
    // machine) may show a wait with Skip first: it is left to end by itself.
    bool cancelled = false;
    watch.onWindow = [&cancelled](TfrmNetworkWait &wait) {
        QPushButton *button = wait.findChild<QPushButton *>(QStringLiteral("btnEnd"));
        if (!cancelled && button->text() == QStringLiteral("Cancel")) {
            cancelled = true;
            button->click();
        }
    };
    QElapsedTimer clock;
    clock.start();
    start();
    const qint64 startMs = clock.elapsed();
    release.join();

    ASSERT_GE(watch.firstSeenMs(), 0);
    EXPECT_TRUE(cancelled) << "no wait window with Cancel";
    EXPECT_LT(startMs, 10000);
    EXPECT_TRUE(TerminateRequested());
    EXPECT_FALSE(QFileInfo::exists(gamePath(QStringLiteral("REX.exe"))));
    EXPECT_TRUE(prompt.shown().contains(QStringLiteral("error: Could not install REX: Download terminated by user") +
                                        home.detailsLine()))
        << prompt.shown().join(u'\n').toStdString();
}

} // namespace
} // namespace vyo::test
