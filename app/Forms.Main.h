#pragma once

#include "app/InstalledVersions.h"
#include "app/Startup.h"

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
    // The start-up ended to let another launcher go on (StartupState).
    bool handedOver() const { return state_.handedOver; }

    // Window state, readable for tests.
    const QString &configFilePath() const { return state_.configFile; }
    const QString &gameDir() const { return state_.choices.gameDir; }
    QString executablePath() const;
    int engineIndex() const { return int(state_.choices.engine); }
    int modeIndex() const { return int(state_.choices.mode); }
    std::uint32_t optionBits() const { return state_.choices.options; }
    QString modFolder() const;
    bool isOnline() const { return state_.online; }

    void LoadConfig();
    void SaveConfig();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void FitToContent();
    // The logo, scaled to its label for the screen the window is on.
    void ShowLogo();
    // Shows what the start-up settled: the choices, the release lists and
    // whether the update buttons can be used.
    void ShowStartupState();
    void ShowChoices();
    // After an update: marks `release` as installed in its list, says so,
    // and records it in the settings file.
    void ShowInstalled(Component component, const QString &release);

    void FormClose();
    void FormDestroy();
    void rgEngineSelectionChanged();
    void rgGameModeSelectionChanged();
    void cgOptionsItemClick(int index);
    void btnLaunchClick();
    void btnUpdateEDUClick();
    void btnUpdateRexClick();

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

    // What the start-up settled; `state_.choices` is the one record of the
    // player's choices, which the controls show and change.
    StartupState state_;

    std::optional<QString> launchError_;
    bool screenWatched_ = false;
};

} // namespace vyo
