// The launcher's run from its command line to its exit.
#include "LauncherMain.h"

#include "BringToFront.h"
#include "BuiltInIcons.h"
#include "CommandLine.h"
#include "DarkLook.h"
#include "Forms.Main.h"
#include "HttpDownloaderWindow.h"
#include "LauncherUpdateStage.h"
#include "LogoImage.h"
#include "NetworkConfig.h"
#include "NetworkWaitWindow.h"
#include "QtPrompt.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "StartLog.h"
#include "Startup.h"
#include "UnpackProgressWindow.h"
#include "download/EarlyOnlineProbe.h"
#include "platform/Log.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/process/ParentConsole.h"
#include "platform/program/FontWarmUp.h"
#include "platform/program/Identity.h"
#include "platform/program/LibrarySearch.h"
#include "platform/program/Version.h"
#include "releases/EarlyListings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <future>
#include <optional>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyo {

namespace {

// Linux: a session without a runtime folder ($XDG_RUNTIME_DIR; root through
// su or sudo, a login without systemd's) gets the one Qt would fall back to,
// "runtime-<user>" in the temporary folder, private to the user, made here
// so that Qt does not print its warning at every start.
void EnsureRuntimeFolder()
{
#ifndef Q_OS_WIN
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const passwd *user = ::getpwuid(::geteuid());
    if (!user || !user->pw_name)
        return;
    const QByteArray folder =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat info = {};
    // Qt's own conditions: a folder of this user's, for this user only.
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
#endif
}

} // namespace

int RunLauncher(int argc, char **argv)
{
    QtPrompt prompt;
    return RunLauncher(argc, argv, prompt, LauncherUpdateSettings{});
}

int RunLauncher(int argc, char **argv, UserPrompt &prompt, const LauncherUpdateSettings &update)
{
    // Before anything loads a library: none from the program's folder.
    const bool searchRestricted = RestrictLibrarySearchToSystem();
    // The options are answered before QApplication exists, so they work
    // without a display.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        const CommandLine commandLine = ParseCommandLine(arguments);
        if (commandLine.action != CommandLine::Action::Run) {
            // Started from cmd or PowerShell, the answer goes to their console.
            UseParentConsoleForOutput();
            // The name the player typed: Windows adds ".exe" to it.
            const QFileInfo typed(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("veyra-launcher"));
#ifdef Q_OS_WIN
            const QString program = typed.completeBaseName();
#else
            const QString program = typed.fileName();
#endif
            return AnswerCommandLine(commandLine, program, log::DefaultFile(VendorFolderName, ApplicationFolderName));
        }
    }

    // The font configuration loads on a second thread while Qt starts on
    // this one; the first text finds it ready. Without a thread to spare,
    // Qt loads it itself when the first text needs it.
    EnsureRuntimeFolder();
    const std::future<void> fontWarmUp =
        std::async(std::launch::async | std::launch::deferred, WarmUpFontConfiguration);
    QApplication app(argc, argv);
    const LogoDecoding logoDecoding;
    QApplication::setApplicationName(QStringLiteral("Veyra Online Launcher"));
    QApplication::setApplicationVersion(FileVersion());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    ApplyDarkModeFollowingSystem(app);
    UseBuiltInIcons();

    const log::LogSession logSession(log::DefaultFile(VendorFolderName, ApplicationFolderName));
    log::Info(StartLogLine());
    if (!searchRestricted)
        log::Warning(QStringLiteral("Could not restrict where libraries are loaded from to the system folder"));

    ScopedPrompt promptGuard(prompt);
    LauncherUpdateStage updateStage(update);
    ScopedLauncherUpdateStage updateStageGuard(updateStage);
    QtDownloadWindow downloadWindow;
    ScopedDownloadWindow downloadWindowGuard(downloadWindow);
    // Past a second of waiting on the network before the main window shows,
    // "Checking for updates..." shows.
    QtNetworkWaitWindow networkWaitWindow;
    ScopedNetworkWaitWindow networkWaitWindowGuard(networkWaitWindow);

    // A launcher started by an update runs beside the one it replaces until
    // its first window or box shows; it takes the lock then, as the old one
    // ends.
    std::optional<SingleInstance> instance;
    if (StartedByUpdate()) {
        updateStage.setAfterStartedReport([&instance, &updateStage] {
            instance.emplace(DefaultLockFile(), 90000);
            if (instance->isOnlyInstance()) {
                log::Info(QStringLiteral("The launcher before the update has ended; this one holds the lock"));
                updateStage.finish();
                instance->listenForLaterStarts(BringLauncherToFront);
            } else {
                log::Warning(QStringLiteral("The launcher before the update still runs after 90 s"));
            }
        });
    } else {
        instance.emplace(DefaultLockFile());
        if (!instance->isOnlyInstance()) {
            // The running launcher's window comes to the front; this box then
            // opens over it, and when it is closed the running one is in front.
            instance->bringRunningToFront();
            const QString text = QStringLiteral("The launcher is already running.");
            std::fprintf(stderr, "%s\n", qPrintable(text));
            Prompt().showMessage(text);
            // Handed over: the running launcher goes on.
            return 0;
        }
        instance->listenForLaterStarts(BringLauncherToFront);
    }
    // The player's [Network] settings hold from the first request on.
    UseNetworkSettings(ReadNetworkSettings(ConfigFilePath(), NetworkLimitsFromEnvironment(CurrentNetworkSettings())));
    // The connectivity check's round trip, and those of the release
    // listings, overlap the building of the window and each other; the
    // stages take the answers when they reach them. Unused answers go
    // with the start-up (the "Update" buttons use the lists it kept).
    const EarlyOnlineProbe onlineProbe;
    std::optional<EarlyListings> earlyListings(std::in_place, StartupListings());
    QtUnpackWindow unpackWindow;
    ScopedUnpackWindow unpackWindowGuard(unpackWindow);

    // 0 for a normal close or a start-up that handed over to another
    // launcher; 1 for a start-up that ended on an error (no game folder, a
    // component that is needed and not installed) or a game that could not
    // be started, after the box that says so.
    int result = 0;
    {
        TfrmMain frmMain;
        frmMain.FormCreate();
        earlyListings.reset();
        if (!TerminateRequested()) {
            ReportLauncherStartedWhenShown();
            frmMain.show();
            result = QApplication::exec();
        } else if (!frmMain.handedOver()) {
            result = 1;
        }
        if (frmMain.launchError()) {
            Prompt().showError(*frmMain.launchError());
            result = 1;
        }
    }
    log::Info(QStringLiteral("Launcher closed, exit status %1").arg(result));
    return result;
}

} // namespace vyo
