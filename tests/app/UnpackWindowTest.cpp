// The program's unpack window, driven by RunUnpack with a paced unpack, on
// Qt's offscreen platform.

#include "app/UnpackProgressWindow.h"
#include "platform/Error.h"
#include "support/ErrorText.h"
#include "support/QtPrint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace vyo {
namespace {

// What the window showed, sampled from the GUI thread while it was up.
struct Sample
{
    // Milliseconds since watch() was called, not since the window appeared.
    qint64 atMs;
    int bar;
    QString file;
    int buttons;
};

class UnpackWindowTest : public ::testing::Test
{
protected:
    // Samples the visible unpack window titled `caption` every 20 ms.
    void watch(const QString &caption)
    {
        clock_.start();
        // The timer fires only while the GUI thread handles events, so there are samples only if
        // RunUnpack keeps that going during the unpack.
        QObject::connect(&sampler_, &QTimer::timeout, [this, caption] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (!window->isVisible() || window->windowTitle() != caption)
                    continue;
                auto *bar = window->findChild<QProgressBar *>(QStringLiteral("unpackBar"));
                auto *file = window->findChild<QLabel *>(QStringLiteral("unpackFile"));
                // A failure here leaves only this callback; the test goes on, marked as failed.
                ASSERT_TRUE(bar && file);
                // Taken before the close() below: since hidden windows are skipped, each further
                // sample shows that the earlier close() had no effect.
                samples.push_back({clock_.elapsed(), bar->value(), file->text(),
                                   static_cast<int>(window->findChildren<QAbstractButton *>().size())});
                // Escape and the close button do nothing.
                window->close();
            }
        });
        sampler_.start(20);
    }
    bool anyUnpackWindowVisible() const
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->objectName() == u"unpackWindow")
                return true;
        }
        return false;
    }

    QtUnpackWindow window;
    // Declared after window so that it is destroyed first, while the window it refers to still
    // exists.
    ScopedUnpackWindow installed{window};
    std::vector<Sample> samples;

private:
    QTimer sampler_;
    QElapsedTimer clock_;
};

// 20 files of 50 bytes each, one every 60 ms: 1.2 s in all.
void PacedUnpack(UnpackObserver &observer)
{
    observer.unpackTotal(1000);
    for (int i = 0; i < 20; ++i) {
        observer.unpackFile(QStringLiteral("data/file%1.txt").arg(i));
        QThread::msleep(60);
        // The count is a running total, not the size of the file: 50 after the first, 1000 after
        // the twentieth.
        observer.unpackCompleted(static_cast<std::uint64_t>(i + 1) * 50);
    }
}

TEST_F(UnpackWindowTest, ALongUnpackShowsABarAndTheFileAndNoCancelUntilItEnds)
{
    watch(QStringLiteral("Unpacking EDU..."));

    // With a delay of 300 ms about 900 of the 1200 ms remain, room for some 45 samples; asking for
    // only ten leaves slack for a slow machine.
    RunUnpack(QStringLiteral("Unpacking EDU..."), 300, PacedUnpack);

    ASSERT_GE(samples.size(), 10u);
    // Not before the delay.
    EXPECT_GE(samples.front().atMs, 250);
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_GE(samples[i].bar, samples[i - 1].bar);
    // Around 300 ms some five files are done, 250 of 1000; the upper bound allows twice that.
    EXPECT_GT(samples.front().bar, 0);
    EXPECT_LE(samples.front().bar, 500);
    // 800 is reached when 16 files are done, at about 960 ms, so the last sample must come from
    // near the end.
    EXPECT_GE(samples.back().bar, 800);
    EXPECT_LE(samples.back().bar, 1000);
    for (const Sample &s : samples) {
        EXPECT_TRUE(s.file.startsWith(QStringLiteral("data/file"))) << s.file.toStdString();
        EXPECT_EQ(s.buttons, 0);
    }
    // Closed when done.
    EXPECT_FALSE(anyUnpackWindowVisible());
}

TEST_F(UnpackWindowTest, AnUnpackShorterThanTheDelayShowsNoWindow)
{
    watch(QStringLiteral("Unpacking REX..."));
    // Atomic so that the flag may be set on a different thread from the one that reads it below.
    std::atomic<bool> ran{false};

    RunUnpack(QStringLiteral("Unpacking REX..."), 1000, [&](UnpackObserver &observer) {
        observer.unpackTotal(10);
        observer.unpackFile(QStringLiteral("REX.exe"));
        QThread::msleep(200);
        observer.unpackCompleted(10);
        ran = true;
    });

    EXPECT_TRUE(ran);
    EXPECT_TRUE(samples.empty());
    EXPECT_FALSE(anyUnpackWindowVisible());
}

TEST_F(UnpackWindowTest, AFailedUnpackClosesTheWindowAndRaisesItsError)
{
    watch(QStringLiteral("Unpacking REX..."));

    const QString message = test::ErrorText([] {
        RunUnpack(QStringLiteral("Unpacking REX..."), 0, [](UnpackObserver &observer) {
            // The paced files come first so that the window, shown with no delay, is up long
            // enough to be sampled before the error.
            PacedUnpack(observer);
            throw Error(QStringLiteral("REX.7z is damaged (CRC error in REX.exe). Please try again."));
        });
    });

    EXPECT_EQ(message, QStringLiteral("REX.7z is damaged (CRC error in REX.exe). Please try again."));
    EXPECT_FALSE(samples.empty());
    EXPECT_FALSE(anyUnpackWindowVisible());
}

} // namespace
} // namespace vyo
