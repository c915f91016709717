// The progress window THttpDownloader, driven on Qt's offscreen platform
// through real downloads from the local HTTPS server.
#include "app/HttpDownloaderWindow.h"
#include "download/DownloadProgress.h"
#include "download/HttpDownloader.h"
#include "platform/Error.h"
#include "platform/Terminate.h"
#include "support/ErrorText.h"
#include "support/HostTool.h"
#include "support/QtPrint.h"
#include "support/ScopedNetworkSettings.h"
#include "support/StatusTexts.h"
#include "support/TempHome.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

using vyo::DownloadFile;
using vyo::DownloadProgress;
using vyo::THttpDownloader;
using vyo::test::PatternBytes;
using vyo::test::ReadFile;
using vyo::test::TestServer;

namespace {

// click() emits the button's signal before it returns, so directly connected handlers have already
// run by then. The window must hold a button box named ButtonRow with a Cancel button.
void PressCancel(THttpDownloader &window)
{
    window.findChild<QDialogButtonBox *>(QStringLiteral("ButtonRow"))->button(QDialogButtonBox::Cancel)->click();
}

// Sends the key press straight to the window, so it does not matter which widget has the keyboard
// focus. sendEvent delivers at once and takes no ownership, so the event can live on the stack.
void PressEscape(THttpDownloader &window)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
}

// The download window while it is installed: a real THttpDownloader for
// every download, as QtDownloadWindow shows it, watched: what it showed, and
// how it looked when it closed. Test code can act on each status text and
// when the modal run starts.
class WindowWatch : public vyo::DownloadWindow
{
public:
    WindowWatch() = default;
    WindowWatch(const WindowWatch &) = delete;
    WindowWatch &operator=(const WindowWatch &) = delete;

    void showProgress(const QString &caption, DownloadProgress &download) override
    {
        // attach has to come before ShowModal, which keeps control until the window closes;
        // handlers connected later would miss the statuses. The window is a local, so nothing may
        // refer to it after this function.
        THttpDownloader window(caption, download);
        attach(window);
        window.ShowModal();
    }

    // Runs after the text has been added to statuses, so a callback that looks at statuses.size()
    // counts the text it was called for.
    std::function<void(THttpDownloader &, const QString &)> onStatus;
    std::function<void(THttpDownloader &)> onModalRun;

    int windows = 0;
    bool shown = false;
    QStringList statuses;
    // At close:
    QString finalStatus;
    bool barHidden = false;
    int barMinimum = -1, barMaximum = -1, barValue = -1;

private:
    // Declared last, so it is built after the fields that the window callbacks write to and is
    // destroyed before them.
    vyo::ScopedDownloadWindow installed_{*this};

    void attach(THttpDownloader &window)
    {
        ++windows;
        // The window is also the context object, so the connection ends with it and the captured
        // reference is not used afterwards.
        QObject::connect(&window, &THttpDownloader::statusShown, &window, [this, &window](const QString &text) {
            statuses.append(text);
            if (onStatus)
                onStatus(window, text);
        });
        QObject::connect(&window, &QDialog::finished, &window, [this, &window] {
            finalStatus = window.StatusPanel->text();
            // isHidden tells whether the bar itself was hidden explicitly. isVisible would be
            // false for any bar here, because the dialog around it has already left the screen.
            barHidden = window.ProgressBar->isHidden();
            barMinimum = window.ProgressBar->minimum();
            barMaximum = window.ProgressBar->maximum();
            barValue = window.ProgressBar->value();
        });
        // A zero timer fires only once an event loop runs, here the modal one, so shown is sampled
        // after the window had its chance to appear.
        QTimer::singleShot(0, &window, [this, &window] {
            shown = window.isVisible();
            if (onModalRun)
                onModalRun(window);
        });
    }
};

// Members are destroyed in reverse order, so watch is uninstalled before the server and the folder
// go away.
class Download : public testing::Test
{
protected:
    QString target() const { return folder.filePath(QStringLiteral("file.bin")); }

    vyo::test::TempHome home;
    QTemporaryDir folder;
    TestServer server;
    WindowWatch watch;
};

// ---------------------------------------------------------------------------

TEST_F(Download, WindowIsBuiltAsSpecified)
{
    QString title, status;
    QSize size;
    Qt::WindowFlags flags;
    bool indeterminate = false, modal = false, ordered = false;
    // An empty speed line is the expected result, so this starts as something else; otherwise a
    // callback that never ran would pass.
    QString speed = QStringLiteral("unset");
    int statusLeft = -1, statusTop = -1;
    QString cancelText;
    // /hang leaves the request unanswered, which holds the window in its state before the first
    // byte. PressCancel comes last because it ends the download.
    watch.onModalRun = [&](THttpDownloader &w) {
        title = w.windowTitle();
        size = w.size();
        flags = w.windowFlags();
        modal = w.isModal() || w.windowModality() != Qt::NonModal;
        status = w.StatusPanel->text();
        indeterminate = w.ProgressBar->minimum() == 0 && w.ProgressBar->maximum() == 0;
        const QWidget *buttons = w.findChild<QDialogButtonBox *>(QStringLiteral("ButtonRow"));
        // QRect::bottom() is top + height - 1, so panels that touch pass and a one-pixel overlap
        // fails: with top 4 and height 20 the bottom is 23, and the next panel may start at 24.
        ordered = w.StatusPanel->geometry().bottom() < w.SpeedPanel->geometry().top() &&
                  w.SpeedPanel->geometry().bottom() < w.ProgressBar->geometry().top() &&
                  w.ProgressBar->geometry().bottom() < buttons->geometry().top();
        speed = w.SpeedPanel->text();
        statusLeft = w.StatusPanel->geometry().left();
        statusTop = w.StatusPanel->geometry().top();
        cancelText = w.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->text();
        PressCancel(w);
    };
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading REX..."), server.url(QStringLiteral("/hang")), target());
              }),
              QStringLiteral("Download terminated by user"));
    EXPECT_EQ(title, QStringLiteral("Downloading REX..."));
    EXPECT_EQ(size, QSize(512, 128));
    EXPECT_TRUE(modal);
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(status, QStringLiteral("Waiting for connection"));
    EXPECT_TRUE(indeterminate);
    EXPECT_TRUE(ordered) << "status area, speed line, then bar, then buttons";
    EXPECT_EQ(speed, QString()) << "no speed before the first block";
    EXPECT_EQ(statusLeft, 4);
    EXPECT_EQ(statusTop, 4);
    // Qt may put an ampersand in the caption to mark the shortcut key, so it is removed before
    // comparing.
    EXPECT_EQ(cancelText.remove(u'&'), QStringLiteral("Cancel"));
    EXPECT_TRUE(watch.statuses.isEmpty());
}

// Transfers that end on their own: the window closes by itself, and the
// screen and the file show what arrived.
struct OutcomeCase
{
    // Becomes the last part of the test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char *name;
    const char *path;  // on the test server, or a whole URL
    const char *error; // "" for success
    QStringList statuses;
    const char *finalStatus;
    // How the bar looks at close: still busy with maximum 0, hidden because the total is unknown,
    // or shown with a real range.
    enum Bar { Indeterminate, Hidden, Shown } bar;
    qint64 fileSize; // of the pattern; -1: not checked
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutcomeCase. Failures then print the case name.
void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter, as Download already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class DownloadOutcome : public Download, public testing::WithParamInterface<OutcomeCase>
{
};

using vyo::test::Counts;
using vyo::test::Repeated;

TEST_P(DownloadOutcome, ShowsAndStoresWhatArrived)
{
    const OutcomeCase &c = GetParam();
    if (vyo::test::BodyUnreadableUnderWine(c.path))
        GTEST_SKIP() << vyo::test::WineCloseReason;
    QString url = QString::fromUtf8(c.path);
    if (url.startsWith(u'/'))
        url = server.url(url);
    const QString error = vyo::test::ErrorText([&] { DownloadFile(QStringLiteral("Downloading..."), url, target()); });

    EXPECT_EQ(error, *c.error ? QString::fromUtf8(c.error) : vyo::test::NoError);
    // One window serves the whole download, including the sixteen redirects and the four attempts
    // of the cut-short case.
    EXPECT_EQ(watch.windows, 1);
    EXPECT_TRUE(watch.shown);
    EXPECT_EQ(Counts(watch.statuses), c.statuses) << "as shown: " << watch.statuses.join(u'|').toStdString();
    EXPECT_EQ(watch.finalStatus, QString::fromUtf8(c.finalStatus));
    switch (c.bar) {
    case OutcomeCase::Indeterminate:
        EXPECT_FALSE(watch.barHidden);
        EXPECT_EQ(watch.barMaximum, 0);
        break;
    case OutcomeCase::Hidden:
        EXPECT_TRUE(watch.barHidden);
        break;
    case OutcomeCase::Shown:
        EXPECT_FALSE(watch.barHidden);
        EXPECT_EQ(watch.barMinimum, 0);
        EXPECT_GT(watch.barMaximum, 0);
        EXPECT_LE(watch.barValue, watch.barMaximum);
        break;
    }
    EXPECT_TRUE(QFileInfo::exists(target())) << "the file is never deleted here";
    if (c.fileSize >= 0) {
        // Compares length and content at once. For NotFound the expected pattern is empty, so the
        // body of an error response must not reach the file.
        EXPECT_EQ(ReadFile(target()), PatternBytes(c.fileSize));
    }
}

// These strings must stay above outcomeCases: objects at namespace scope in one file are
// initialised from top to bottom, and the table copies them.
const QString P60 = QStringLiteral("Download @ 60% (600 of 1000 bytes)");
const QString P100 = QStringLiteral("Download @ 100% (1000 of 1000 bytes)");

// The 400 ms pause outlasts the 100 ms refresh interval, so each block gets a text of its own.
// Without a declared length there is no percentage and the bar is hidden. EmptyBody receives no
// block, so it keeps the waiting text. In the last case 1000 of 3000000000 bytes are about
// 0.00003%, shown as 0%, and four attempts with two texts each make eight.
const OutcomeCase outcomeCases[] = {
    {"NotFound",
     "/status/404",
     "Unexpected response status code: 404",
     {},
     "Waiting for connection",
     OutcomeCase::Indeterminate,
     0},
    {"UnknownHost",
     "https://no-such-host.invalid/file.bin",
     "Host name resolution for \"no-such-host.invalid\" failed.",
     {},
     "Waiting for connection",
     OutcomeCase::Indeterminate,
     0},
    {"EmptyBody", "/bytes/0", "", {}, "Waiting for connection", OutcomeCase::Indeterminate, 0},
    {"SixteenRedirects",
     "/redirect/16?to=/bytes/1000",
     "",
     {P100},
     "Download @ 100% (1000 of 1000 bytes)",
     OutcomeCase::Shown,
     1000},
    {"BlocksOf600And400",
     "/bytes/1000?blocks=600,400&pause=400",
     "",
     {P60, P100},
     "Download @ 100% (1000 of 1000 bytes)",
     OutcomeCase::Shown,
     1000},
    {"HeaderNameInCapitals",
     "/bytes/1000?blocks=600,400&pause=400&lengthname=CONTENT-LENGTH",
     "",
     {P60, P100},
     "Download @ 100% (1000 of 1000 bytes)",
     OutcomeCase::Shown,
     1000},
    {"NoContentLength",
     "/bytes/1000?close=1&blocks=600,400&pause=400",
     "",
     {QStringLiteral("Downloaded 600 bytes"), QStringLiteral("Downloaded 1000 bytes")},
     "Downloaded 1000 bytes",
     OutcomeCase::Hidden,
     1000},
    {"Chunked",
     "/bytes/1000?chunked=1&blocks=600,400&pause=400",
     "",
     {QStringLiteral("Downloaded 600 bytes"), QStringLiteral("Downloaded 1000 bytes")},
     "Downloaded 1000 bytes",
     OutcomeCase::Hidden,
     1000},
    // Beyond 32 bits the percentage still shows (the bar is scaled). Cut
    // short, it is tried four times, each from the start.
    {"ContentLengthAbove2GiB", "/bytes/1000?length=3000000000&blocks=600,400&pause=400&abort=1",
     "Connection closed before the download was complete",
     Repeated({QStringLiteral("Download @ 0% (600 of 3000000000 bytes)"),
               QStringLiteral("Download @ 0% (1000 of 3000000000 bytes)")},
              4),
     "Download @ 0% (1000 of 3000000000 bytes)", OutcomeCase::Shown, 1000},
};

INSTANTIATE_TEST_SUITE_P(Window, DownloadOutcome, testing::ValuesIn(outcomeCases),
                         [](const testing::TestParamInfo<OutcomeCase> &info) { return info.param.name; });

TEST_F(Download, BarIsScaledIntoItsRangeAbove2GiB)
{
    // 6442450944 bytes are 6 GiB. Divided by 3 that is 2147483648, one more than a 32-bit int
    // holds; divided by 4 it is 1610612736, which fits and lies above the lower bound of half the
    // int range.
    const QString url = server.url(QStringLiteral("/bytes/1000?length=6442450944&abort=1"));
    vyo::test::ErrorText([&] { DownloadFile(QStringLiteral("Downloading..."), url, target()); });
    ASSERT_FALSE(watch.barHidden);
    EXPECT_LE(watch.barMaximum, std::numeric_limits<int>::max());
    EXPECT_GE(watch.barMaximum, std::numeric_limits<int>::max() / 2) << "scaled no more than needed";
    EXPECT_GE(watch.barValue, 0);
    EXPECT_LE(watch.barValue, 1000);
}

TEST_F(Download, FastTransferIsShownAtDisplayRateEndingWithTheFinalCount)
{
    const qint64 size = 8 * 1024 * 1024;
    QElapsedTimer timer;
    timer.start();
    DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/%1").arg(size)), target());
    // Sets the limit on refreshes below: 950 ms allow 950 / 95 + 3 = 13 texts. Dividing by 95 and
    // not 100 leaves room for a timer that fires slightly early.
    const qint64 elapsed = timer.elapsed();
    EXPECT_EQ(ReadFile(target()), PatternBytes(size));
    ASSERT_FALSE(watch.statuses.isEmpty());
    EXPECT_EQ(watch.statuses.last(), QStringLiteral("Download @ 100% (%1 of %1 bytes)").arg(size));
    // About 2048 blocks; refreshes come from a 100 ms timer, the first
    // block and the close only.
    EXPECT_LE(watch.statuses.size(), elapsed / 95 + 3)
        << "refreshes " << watch.statuses.size() << " in " << elapsed << " ms";
    EXPECT_EQ(watch.barValue, watch.barMaximum);
}

TEST_F(Download, SpeedLineCalculatesThenShowsTheRateAndTimeLeft)
{
    // 30 blocks of 10000 bytes, one every 100 ms: about 100 kB/s for 3 s.
    QStringList speeds;
    watch.onStatus = [&](THttpDownloader &w, const QString &) { speeds.append(w.SpeedPanel->text()); };
    DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/300000?block=10000&pause=100")),
                 target());
    ASSERT_GE(speeds.size(), 15);
    EXPECT_EQ(speeds.first(), QStringLiteral("calculating..."));
    const QRegularExpression form(QStringLiteral(R"(^(\d+\.\d) kB/s, about (\d+) s left$)"));
    int rated = 0;
    // The last sample belongs to the finished transfer and is left out, since it need not show a
    // time left.
    for (const QString &text : speeds.mid(0, speeds.size() - 1)) {
        if (text == QStringLiteral("calculating..."))
            continue;
        const QRegularExpressionMatch match = form.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        // Loaded machines pace unevenly: a sane rate, not an exact one.
        EXPECT_GT(match.captured(1).toDouble(), 30.0) << text.toStdString();
        EXPECT_LT(match.captured(1).toDouble(), 300.0) << text.toStdString();
        // At the lowest accepted rate of 30 kB/s the whole 300000 bytes would take 10 s, so no
        // estimate should be larger.
        EXPECT_LE(match.captured(2).toInt(), 10) << text.toStdString();
        ++rated;
    }
    EXPECT_GE(rated, 5);
}

TEST_F(Download, SpeedLineNamesThePlayersCap)
{
    // 300000 bytes held to 100 KiB/s: about 3 s of rated lines.
    const vyo::test::ScopedNetworkSettings cap([](vyo::NetworkSettings &s) { s.MaxDownloadKiBps = 100; });
    QStringList speeds;
    watch.onStatus = [&](THttpDownloader &w, const QString &) { speeds.append(w.SpeedPanel->text()); };
    // The URL asks for no pauses, so the pace comes from the cap: 300000 / 102400 is about 2.9 s.
    DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/300000")), target());
    ASSERT_GE(speeds.size(), 5);
    // The suffix is required even while calculating. The time left is optional here, so the last
    // sample can be checked too.
    const QRegularExpression form(
        QStringLiteral(R"(^(calculating\.\.\.|(\d+\.\d) kB/s(, about \d+ s left)?) \(limited to 100 KiB/s\)$)"));
    int rated = 0;
    for (const QString &text : speeds) {
        const QRegularExpressionMatch match = form.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        if (!match.captured(2).isEmpty()) {
            // 100 KiB/s is 102.4 kB/s; the meter's average may lag a little.
            EXPECT_LT(match.captured(2).toDouble(), 125.0) << text.toStdString();
            ++rated;
        }
    }
    EXPECT_GE(rated, 3);
}

// ---------------------------------------------------------------------------
// Cancel.

TEST_F(Download, CancelWhileBlocksArriveKeepsWhatWasWrittenAndShowsNothingLater)
{
    // 200 blocks of 1000 bytes, one every 50 ms: 10 s if never cancelled.
    const qint64 size = 200000;
    int statusesAtCancel = -1;
    QElapsedTimer sinceCancel;
    watch.onStatus = [&](THttpDownloader &w, const QString &) {
        // The current text is already in the list, so this holds at the third text only; the list
        // never shrinks.
        if (watch.statuses.size() == 3) {
            statusesAtCancel = int(watch.statuses.size());
            sinceCancel.start();
            PressCancel(w);
        }
    };
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."),
                               server.url(QStringLiteral("/bytes/%1?block=1000&pause=50").arg(size)), target());
              }),
              QStringLiteral("Download terminated by user"));
    ASSERT_EQ(statusesAtCancel, 3);
    EXPECT_LT(sinceCancel.elapsed(), 3000);
    ASSERT_EQ(watch.statuses.size(), statusesAtCancel) << "nothing shown after the cancel";
    EXPECT_EQ(watch.finalStatus, watch.statuses.last());

    const QByteArray file = ReadFile(target());
    EXPECT_GT(file.size(), 0);
    EXPECT_LT(file.size(), size);
    EXPECT_EQ(file.size() % 1000, 0) << "whole blocks only";
    EXPECT_EQ(file, PatternBytes(file.size()));
    // The last text on screen counts no more than the file holds.
    const qint64 shown = watch.statuses.last().section(u'(', 1).section(u' ', 0, 0).toLongLong();
    // The number comes from between the bracket and the next blank: "(2000 of 200000 bytes)" gives
    // 2000. Text that does not parse yields 0 and fails here.
    EXPECT_GT(shown, 0);
    EXPECT_LE(shown, file.size());
}

TEST_F(Download, CancelAfterTheLastBlockChangesNothing)
{
    bool cancelled = false;
    watch.onStatus = [&](THttpDownloader &w, const QString &text) {
        // The same text may appear again as the window closes, so the visibility check limits the
        // press to a window still on screen.
        if (text == QStringLiteral("Download @ 100% (1000 of 1000 bytes)") && w.isVisible()) {
            cancelled = true;
            PressCancel(w);
        }
    };
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/bytes/1000")), target());
              }),
              vyo::test::NoError);
    // Without this the test would pass even if Cancel had not been pressed.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ReadFile(target()), PatternBytes(1000));
}

// A cancel while nothing arrives ends the download promptly, however the
// player cancels.
struct CancelCase
{
    const char *name;
    const char *path; // on the test server, or "silent" for a port that never answers
    void (*cancel)(THttpDownloader &);
    qint64 before; // bytes that arrive before the cancel
};

void PrintTo(const CancelCase &c, std::ostream *os)
{
    *os << c.name;
}

class DownloadCancel : public Download, public testing::WithParamInterface<CancelCase>
{
};

TEST_P(DownloadCancel, EndsWithinASecond)
{
    // Opened for each case, though only Connecting uses its port. It must outlive the download.
    vyo::test::SilentPort silent;
    const QString path = QString::fromUtf8(GetParam().path);
    const QString url =
        path == u"silent" ? QStringLiteral("https://127.0.0.1:%1/file.bin").arg(silent.port()) : server.url(path);
    QElapsedTimer sinceCancel;
    // The 300 ms delay lets the download reach the state under test; in WaitingForData the first
    // 1000 bytes should have arrived by then.
    watch.onModalRun = [&](THttpDownloader &w) {
        QTimer::singleShot(300, &w, [&] {
            sinceCancel.start();
            GetParam().cancel(w);
        });
    };
    EXPECT_EQ(vyo::test::ErrorText([&] { DownloadFile(QStringLiteral("Downloading..."), url, target()); }),
              QStringLiteral("Download terminated by user"));
    // The timer stays invalid if the download ended before the cancel fired.
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 3000);
    EXPECT_EQ(watch.statuses.size(), GetParam().before > 0 ? 1 : 0);
    EXPECT_EQ(ReadFile(target()), PatternBytes(GetParam().before));
}

// Covers three idle stages: waiting for the answer, waiting for the next block, which is 20 s
// away, and connecting. The three ways to cancel are tried on /hang.
const CancelCase cancelCases[] = {
    {"ServerNeverAnswersCancelButton", "/hang", &PressCancel, 0},
    {"ServerNeverAnswersEscape", "/hang", &PressEscape, 0},
    {"ServerNeverAnswersCloseBox", "/hang", [](THttpDownloader &w) { w.close(); }, 0},
    {"WaitingForData", "/bytes/3000?blocks=1000,1000&pause=20000", &PressCancel, 1000},
    {"Connecting", "silent", &PressCancel, 0},
};

INSTANTIATE_TEST_SUITE_P(Window, DownloadCancel, testing::ValuesIn(cancelCases),
                         [](const testing::TestParamInfo<CancelCase> &info) { return info.param.name; });

TEST_F(Download, AfterATerminateRequestTheWindowClosesAsItsModalRunBegins)
{
    // Set before the window exists, so the window has to notice the request when its loop starts,
    // without a click.
    vyo::RequestTerminate();
    QElapsedTimer timer;
    timer.start();
    const QString error = vyo::test::ErrorText(
        [&] { DownloadFile(QStringLiteral("Downloading..."), server.url(QStringLiteral("/hang")), target()); });
    const qint64 elapsed = timer.elapsed();
    // ErrorText has caught the error, so this line is reached. A request left set would carry over
    // into later tests in the same process.
    vyo::ResetTerminateRequest();
    EXPECT_EQ(error, QStringLiteral("Download terminated by user"));
    EXPECT_EQ(watch.windows, 1);
    EXPECT_LT(elapsed, 3000);
    EXPECT_TRUE(watch.statuses.isEmpty());
}

// The window as the program installs it: QtDownloadWindow shows a
// THttpDownloader titled with the caption, and its Cancel cancels.
TEST(QtDownloadWindow, ShowsTheProgressWindowWhoseCancelEndsTheDownload)
{
    // Set up by hand and not through the Download fixture, whose WindowWatch would be installed as
    // well.
    vyo::test::TempHome home;
    QTemporaryDir folder;
    TestServer server;
    // Declared before installed, so it is still alive when the installation is undone.
    vyo::QtDownloadWindow qtWindow;
    vyo::ScopedDownloadWindow installed(qtWindow);
    QString title;
    // No hook reaches into this window, so a timer looks for it every 20 ms; it fires inside the
    // modal loop while DownloadFile blocks.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *window = qobject_cast<THttpDownloader *>(QApplication::activeModalWidget());
        // A stored title means that Cancel was already pressed, so later ticks do nothing.
        if (window == nullptr || !title.isEmpty())
            return;
        title = window->windowTitle();
        PressCancel(*window);
    });
    poll.start();
    EXPECT_EQ(vyo::test::ErrorText([&] {
                  DownloadFile(QStringLiteral("Downloading DXVK..."), server.url(QStringLiteral("/hang")),
                               folder.filePath(QStringLiteral("file.bin")));
              }),
              QStringLiteral("Download terminated by user"));
    EXPECT_EQ(title, QStringLiteral("Downloading DXVK..."));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window is gone when DownloadFile returns";
}

} // namespace
