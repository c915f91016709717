#pragma once

// Base of the main-window tests: a private home with the launcher's log open
// in it, a private program folder,
// a scripted prompt, no network (the probe points at a closed loopback
// port), and a game folder that already holds REX, DXVK and the
// modification, so that start-up needs nothing from outside.

#include "app/Forms.Main.h"
#include "platform/Log.h"
#include "platform/Terminate.h"
#include "platform/program/Identity.h"
#include "platform/program/Paths.h"
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vyo::test {

inline const QString OfflineNote =
    QStringLiteral("message: Note: No internet connection detected.\r\nUnable to update EDU and REX versions.");

class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetTerminateRequest();
        ASSERT_TRUE(programDir.isValid());
        OverrideProgramDirForTesting(programDir.path());
        qputenv("VYO_PROBE_URL", "https://127.0.0.1:9/");
        gameDir = home.file(QStringLiteral("games/Rome Total War"));
        WriteFile(gameDir + QStringLiteral("/REX.exe"), "#!/bin/sh\n");
        WriteFile(gameDir + QStringLiteral("/d3d9.dll"), QByteArray("MZ\0\0dxvk v2.3.1\0", 17));
        ASSERT_TRUE(QDir().mkpath(gameDir + QStringLiteral("/veyra")));
    }

    void TearDown() override
    {
        window.reset();
        OverrideProgramDirForTesting({});
        qunsetenv("VYO_PROBE_URL");
        ResetTerminateRequest();
    }

    QString configPath() const
    {
        return home.configHome() + QStringLiteral("/Veyra Online Team/Veyra Online Launcher/config.ini");
    }

    // Settings naming the game folder, with more lines for "Main" and an
    // optional further section.
    void writeConfig(const QByteArray &extraMain, const QByteArray &moreSections = {})
    {
        WriteFile(configPath(), "[Main]\nRTW Directory=" + gameDir.toUtf8() + "\n" + extraMain + "\n" + moreSections);
    }

    TfrmMain &start()
    {
        window = std::make_unique<TfrmMain>();
        window->FormCreate();
        return *window;
    }

    template <typename T> T *child(const char *name) { return window->findChild<T *>(QString::fromUtf8(name)); }

    TempHome home;
    // The log the launcher keeps in that home, open as in main().
    log::LogSession logSession{log::DefaultFile(VendorFolderName, ApplicationFolderName)};
    QTemporaryDir programDir;
    ScriptedPrompt prompt;
    ScopedPrompt promptGuard{prompt};
    QString gameDir;
    std::unique_ptr<TfrmMain> window;
};

} // namespace vyo::test
