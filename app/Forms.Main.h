#pragma once

#include "components/Releases.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace vyo {

// The launcher's one window. FormCreate runs the start-up sequence; after
// it the window only reacts to the player.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The start-up sequence. An error raised by a stage is shown with its
    // text and ends the sequence there; the window then opens as it is.
    void FormCreate();

    // A failure of the game start, shown after the window has closed.
    const std::optional<QString> &launchError() const { return launchError_; }

    // Window state, readable for tests.
    const QString &configFilePath() const { return configFile; }
    const QString &gameDir() const { return rtwDir; }
    const QString &executablePath() const { return exePath; }
    int engineIndex() const { return engine; }
    int modeIndex() const { return mode; }
    std::uint32_t optionBits() const { return options; }
    const QString &modFolder() const { return modDir; }
    bool isOnline() const { return online; }

    void LoadConfig();
    void SaveConfig();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    void FitToContent();
    void RunCreateStages();
    void SetDerivedFolders();
    QString ExePathFor(int engineIndex) const;

    void FormClose();
    void FormDestroy();
    void rgEngineSelectionChanged();
    void rgGameModeSelectionChanged();
    void cgOptionsItemClick(int index);
    void btnLaunchClick();
    void btnUpdateEDUClick();
    void btnUpdateRexClick();

    // Runs one networked start-up stage. An error it raises is shown, and the
    // start-up goes on, so that the folders PLAY needs are still set.
    void NetworkStage(const std::function<void()> &stage);

    // Runs a handler; an error it raises is shown with its text.
    void Guarded(const std::function<void()> &handler);

    // Controls (owned by the window).
    QLabel *lblTitle = nullptr;
    QLabel *lblEduVersions = nullptr;
    QListWidget *lbEduVersions = nullptr;
    QPushButton *btnUpdateEDU = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblRexVersions = nullptr;
    QListWidget *lbRexVersions = nullptr;
    QPushButton *btnUpdateRex = nullptr;
    QGroupBox *rgEngine = nullptr;
    QButtonGroup *rgEngineItems = nullptr;
    QGroupBox *rgGameMode = nullptr;
    QButtonGroup *rgGameModeItems = nullptr;
    QGroupBox *cgOptions = nullptr;
    QCheckBox *cgOptionsItems[4] = {};
    QPushButton *btnLaunch = nullptr;

    // Window state.
    bool online = false;
    QString configFile;
    QString exePath;
    int engine = 0;
    int mode = 0;
    std::uint32_t options = 0;
    QString rtwDir;
    QString modDir;
    QString dataDir;
    QString spBackupDir;
    QString mpBackupDir;
    QString vyoBackupDir;
    QString censoredDataDir;
    QString defaultDataDir;
    std::optional<ReleaseList> rexVersions;
    std::optional<ReleaseList> eduVersions;

    std::optional<QString> launchError_;
};

} // namespace vyo
