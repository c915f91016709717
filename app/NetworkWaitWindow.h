#pragma once

#include "download/NetworkWait.h"

#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vyo {

// The small window "Checking for updates..." shown while the start-up waits
// on the network: an indeterminate bar and one button, "Skip" while only
// answers the start can do without are awaited, "Cancel" while a required
// install waits. The button is the default; Escape and the close box do the
// same. It closes by itself when the answer comes.
class TfrmNetworkWait : public QDialog
{
    Q_OBJECT

public:
    TfrmNetworkWait(NetworkWaitKind kind, std::function<bool()> answered, QWidget *owner = nullptr);

    // Runs the window until the answer comes (Answered) or the player ends
    // the wait.
    NetworkWaitEnd ShowModal();

private:
    void poll();

    NetworkWaitKind kind_;
    std::function<bool()> answered_;
    QLabel *StatusPanel = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *btnEnd = nullptr;
    QTimer pollTimer_;
};

// The program's wait window: a TfrmNetworkWait for each wait.
class QtNetworkWaitWindow : public NetworkWaitWindow
{
public:
    NetworkWaitEnd showWait(NetworkWaitKind kind, const std::function<bool()> &answered) override;
};

} // namespace vyo
