// Program entry of the Veyra Online Launcher.
#include "BringToFront.h"
#include "CommandLine.h"
#include "DarkLook.h"
#include "Forms.Main.h"
#include "HttpDownloaderWindow.h"
#include "LauncherUpdateStage.h"
#include "LogoImage.h"
#include "QtPrompt.h"
#include "SingleInstance.h"
#include "StartLog.h"
#include "Startup.h"
#include "UnpackProgressWindow.h"
#include "download/EarlyOnlineProbe.h"
#include "platform/FontWarmUp.h"
#include "platform/Identity.h"
#include "platform/Log.h"
#include "platform/ParentConsole.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/Version.h"
#include "releases/EarlyListings.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <future>
#include <optional>

int main(int argc, char **argv)
{
    // The options are answered before QApplication exists, so they work
    // without a display.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        const vyo::CommandLine commandLine = vyo::ParseCommandLine(arguments);
        if (commandLine.action != vyo::CommandLine::Action::Run) {
            // Started from cmd or PowerShell, the answer goes to their console.
            vyo::UseParentConsoleForOutput();
            // The name the player typed: Windows adds ".exe" to it.
            const QFileInfo typed(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("veyra-launcher"));
#ifdef Q_OS_WIN
            const QString program = typed.completeBaseName();
#else
            const QString program = typed.fileName();
#endif
            return vyo::AnswerCommandLine(commandLine, program,
                                          vyo::log::DefaultFile(vyo::VendorFolderName, vyo::ApplicationFolderName));
        }
    }

    // The font configuration loads on a second thread while Qt starts on
    // this one; the first text finds it ready. Without a thread to spare,
    // Qt loads it itself when the first text needs it.
    const std::future<void> fontWarmUp =
        std::async(std::launch::async | std::launch::deferred, vyo::WarmUpFontConfiguration);
    QApplication app(argc, argv);
    const vyo::LogoDecoding logoDecoding;
    QApplication::setApplicationName(QStringLiteral("Veyra Online Launcher"));
    QApplication::setApplicationVersion(vyo::FileVersion());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    vyo::ApplyDarkModeFollowingSystem(app);

    const vyo::log::LogSession logSession(vyo::log::DefaultFile(vyo::VendorFolderName, vyo::ApplicationFolderName));
    vyo::log::Info(vyo::StartLogLine());

    vyo::QtPrompt prompt;
    vyo::ScopedPrompt promptGuard(prompt);
    vyo::QtDownloadWindow downloadWindow;
    vyo::ScopedDownloadWindow downloadWindowGuard(downloadWindow);

    // A launcher started by an update runs beside the one it replaces until
    // its first window or box shows; it takes the lock then, as the old one
    // ends.
    std::optional<vyo::SingleInstance> instance;
    if (vyo::StartedByUpdate()) {
        vyo::SetAfterStartedReport([&instance] {
            instance.emplace(vyo::DefaultLockFile(), 90000);
            if (instance->isOnlyInstance()) {
                vyo::log::Info(QStringLiteral("The launcher before the update has ended; this one holds the lock"));
                instance->listenForLaterStarts(vyo::BringLauncherToFront);
            } else {
                vyo::log::Warning(QStringLiteral("The launcher before the update still runs after 90 s"));
            }
        });
    } else {
        instance.emplace(vyo::DefaultLockFile());
        if (!instance->isOnlyInstance()) {
            // The running launcher's window comes to the front; this box then
            // opens over it, and when it is closed the running one is in front.
            instance->bringRunningToFront();
            const QString text = QStringLiteral("The launcher is already running.");
            std::fprintf(stderr, "%s\n", qPrintable(text));
            vyo::Prompt().showMessage(text);
            return 1;
        }
        instance->listenForLaterStarts(vyo::BringLauncherToFront);
    }
    // The connectivity check's round trip, and those of the release
    // listings, overlap the building of the window and each other; the
    // stages take the answers when they reach them. Unused answers go
    // with the start-up (the "Update" buttons use the lists it kept).
    const vyo::EarlyOnlineProbe onlineProbe;
    std::optional<vyo::EarlyListings> earlyListings(std::in_place, vyo::StartupListings());
    vyo::QtUnpackWindow unpackWindow;
    vyo::ScopedUnpackWindow unpackWindowGuard(unpackWindow);

    int result = 0;
    {
        vyo::TfrmMain frmMain;
        frmMain.FormCreate();
        earlyListings.reset();
        if (!vyo::TerminateRequested()) {
            vyo::ReportLauncherStartedWhenShown();
            frmMain.show();
            result = QApplication::exec();
        }
        if (frmMain.launchError())
            vyo::Prompt().showError(*frmMain.launchError());
    }
    vyo::log::Info(QStringLiteral("Launcher closed"));
    return result;
}
