// A test build of the launcher: the real program (RunLauncher) as one
// published version of it, for the tests that update one test build to
// another as separate processes. Compiled once per version with
//   VYO_TEST_LAUNCHER_VERSION     its file version ("1.0.1.0"): what
//                                 --version prints, the log's first line and
//                                 the version the update stage compares;
//   VYO_TEST_LAUNCHER_PUBLIC_KEY  the publisher's key it trusts: the test
//                                 key of tests/support/launcher-test-key.
// It takes updates by swapping its program file on every system (as the
// Windows launcher does), and answers its first boxes from the environment
// variable VYO_TEST_ANSWERS (AnsweringPrompt). The answers are this
// process's own: a launcher it starts (its update) does not inherit them.
// With VYO_TEST_CLOSE_WINDOW set it closes its main window as soon as the
// window shows, as a player closing it would (the offscreen platform has
// nobody to click).
#include "AnsweringPrompt.h"
#include "app/LauncherMain.h"
#include "platform/program/ProgramVersionRecord.h"
#include "platform/program/Version.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

class CloseWhenShown : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && window && window->isWindow() && window->inherits("vyo::TfrmMain"))
            QTimer::singleShot(0, window, &QWidget::close);
        return false;
    }
};

void CloseTheWindowWhenShown()
{
    if (qEnvironmentVariableIsEmpty("VYO_TEST_CLOSE_WINDOW"))
        return;
    qunsetenv("VYO_TEST_CLOSE_WINDOW");
    QCoreApplication::instance()->installEventFilter(new CloseWhenShown(QCoreApplication::instance()));
}
Q_COREAPP_STARTUP_FUNCTION(CloseTheWindowWhenShown)

} // namespace

// The version an update checks it to be.
VYO_PROGRAM_VERSION_RECORD(VYO_TEST_LAUNCHER_VERSION)

int main(int argc, char **argv)
{
    vyo::OverrideFileVersionForTesting(QStringLiteral(VYO_TEST_LAUNCHER_VERSION));
    vyo::LauncherUpdateSettings update;
    update.publicKey = QStringLiteral(VYO_TEST_LAUNCHER_PUBLIC_KEY);
    update.mode = vyo::LauncherUpdateMode::Swap;
    vyo::test::AnsweringPrompt prompt(qEnvironmentVariable("VYO_TEST_ANSWERS"));
    qunsetenv("VYO_TEST_ANSWERS");
    return vyo::RunLauncher(argc, argv, prompt, update);
}
