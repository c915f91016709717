#pragma once

// The whole launcher against a sample mirror on the local HTTPS server:
// every asset is a real archive made by tests/server/mirror.py (once per
// build, into the build folder's test-mirror), the player's
// home holds a Steam library that names a stand-in game folder, and `wine`
// on PATH is a stand-in that runs the stand-in game scripts.

#include "app/Forms.Main.h"
#include "app/HttpDownloaderWindow.h"
#include "platform/Log.h"
#include "platform/program/Identity.h"
#include "support/ScriptedPrompt.h"
#include "support/TempHome.h"
#ifdef Q_OS_WIN
#include "app/SteamGameDir.h"
#include "support/WindowsRegistry.h"
#endif
#include "support/TestServer.h"

#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vyo::test {

// The program's download window, as main installs it, noting the caption of
// every download in order.
class RecordingDownloadWindow : public QtDownloadWindow
{
public:
    void showProgress(const QString &caption, DownloadProgress &download) override
    {
        captions.append(caption);
        QtDownloadWindow::showProgress(caption, download);
    }

    QStringList captions;
};
// The texts of the rows of `list`, in order.
inline QStringList Items(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

// The rows of `list` shown as installed: bold, with an icon. The item texts
// stay the release names.
inline QList<int> MarkedRows(const QListWidget *list)
{
    QList<int> rows;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        const bool bold = item->font().bold();
        EXPECT_EQ(bold, !item->icon().isNull()) << "row " << row << " half marked";
        if (bold)
            rows.append(row);
    }
    return rows;
}

// Serves the sample mirror's files and routes (its listings, whose asset
// addresses name `target` itself, and the base archive) on `target`.
void ServeSampleMirror(TestServer &target);

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TfrmMain &start();
    // Serves the listing at `repository` ("rex", "edu" or "dxvk") with this
    // status and body instead of the mirror's.
    void replaceListing(const QString &repository, int status, const QByteArray &body,
                        const TestServer::Headers &headers = {});

    // The route of the listing of `repository` ("rex", "edu", "dxvk" or "launcher").
    QString listingRoute(const char *repository) const;
    // The release names of the mirror's listing of `repository`, in order.
    QStringList names(const char *repository) const;
    QListWidget *list(const char *name) { return window->findChild<QListWidget *>(QString::fromUtf8(name)); }
    QPushButton *button(const char *name) { return window->findChild<QPushButton *>(QString::fromUtf8(name)); }

    QString configPath() const;
    QString gamePath(const QString &relative) const;
    QString mirrorFile(const QString &relative) const;
    // The manifest's text at a path of keys, e.g. {"listings", "edu", ...}.
    QJsonObject manifest;

    // How SetUp starts the server (e.g. reachable only through a proxy).
    TestServer::Options serverOptions;
    TempHome home;
    // The log the launcher keeps in that home, open as in main().
    log::LogSession logSession{log::DefaultFile(VendorFolderName, ApplicationFolderName)};
    QTemporaryDir programDir;
    ScriptedPrompt prompt;
    std::unique_ptr<ScopedPrompt> promptGuard;
    RecordingDownloadWindow downloadWindow;
    ScopedDownloadWindow downloadWindowGuard{downloadWindow};
    std::unique_ptr<TestServer> server;
    ScopedEnvironment environment;
#ifdef Q_OS_WIN
    ScratchRegistryKey machineKey{HKEY_LOCAL_MACHINE};
    ScratchRegistryKey userKey{HKEY_CURRENT_USER};
#endif
    QString gameDir;
    QString record;
    std::unique_ptr<TfrmMain> window;
};

} // namespace vyo::test
