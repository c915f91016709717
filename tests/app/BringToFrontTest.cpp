#include "app/BringToFront.h"
#include "platform/program/ActivationChannel.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace vyo {
namespace {

// Quits `loop` when `window` becomes the active window.
class ActivationWatch : public QObject
{
public:
    explicit ActivationWatch(QEventLoop &loop)
        : loop_(loop)
    {
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            loop_.quit();
        return QObject::eventFilter(object, event);
    }

private:
    QEventLoop &loop_;
};

// Runs `loop` until something quits it, at most 20 s.
void RunLoop(QEventLoop &loop)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(20000);
    loop.exec();
}

// The running launcher's window, minimised, is asked through the real
// channel by a later start: it comes back and gets the keyboard.
TEST(BringLauncherToFront, ALaterStartRestoresAndActivatesTheMinimisedWindow)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Veyra Online Launcher"));
    window.resize(200, 100);
    window.show();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = ActivationChannelName(dir.filePath(QStringLiteral("launcher.lock")));
    QEventLoop requested;
    const ActivationListener listener(name, [&] {
        BringLauncherToFront();
        requested.quit();
    });
    ASSERT_TRUE(listener.listening());

    QEventLoop activated;
    ActivationWatch watch(activated);
    window.installEventFilter(&watch);
    ASSERT_TRUE(RequestActivation(name, 0));
    RunLoop(requested);
    EXPECT_FALSE(window.isMinimized());
    if (QApplication::activeWindow() != &window)
        RunLoop(activated);
    EXPECT_EQ(QApplication::activeWindow(), &window);
    window.removeEventFilter(&watch);
}

} // namespace
} // namespace vyo
