// Program entry of the Veyra Online Launcher.
#include "Forms.Main.h"
#include "QtPrompt.h"
#include "UnpackProgressWindow.h"
#include "platform/DarkMode.h"
#include "platform/Terminate.h"
#include "platform/UserPrompt.h"
#include "platform/Version.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Veyra Online Launcher %s\n", qPrintable(vyo::FileVersion()));
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veyra Online Launcher"));
    QApplication::setApplicationVersion(vyo::FileVersion());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));
    vyo::ApplyDarkModeFollowingSystem(app);

    vyo::QtPrompt prompt;
    vyo::ScopedPrompt promptGuard(prompt);
    vyo::QtUnpackWindow unpackWindow;
    vyo::ScopedUnpackWindow unpackWindowGuard(unpackWindow);

    int result = 0;
    {
        vyo::TfrmMain frmMain;
        frmMain.FormCreate();
        if (!vyo::TerminateRequested()) {
            frmMain.show();
            result = QApplication::exec();
        }
        if (frmMain.launchError())
            prompt.showError(*frmMain.launchError());
    }
    return result;
}
