#pragma once

#include "download/DownloadSpeed.h"
#include "download/DownloadStatus.h"
#include "download/DownloadWindow.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <optional>

class QLabel;
class QProgressBar;

namespace vyo {

class DownloadProgress;

// The progress window of one download: 512 x 128, fixed border, only a close
// box, centred. From top to bottom: StatusPanel, SpeedPanel, ProgressBar,
// the button row with Cancel. Cancel, Escape and the close box end the modal
// run and cancel the download. It refreshes from the published counts at
// most 10 times a second, at once when the first block arrives, and once
// more when the download ends, then closes.
class THttpDownloader : public QDialog
{
    Q_OBJECT

public:
    THttpDownloader(const QString &caption, DownloadProgress &download, QWidget *owner = nullptr);

    QLabel *StatusPanel;       // "Waiting for connection" until the first block
    QLabel *SpeedPanel;        // DownloadSpeedText once the first block is in; empty before
    QProgressBar *ProgressBar; // indeterminate until the first block

    // Shows the window modally until the download ends or the player
    // cancels. A pending request to terminate the application ends the run
    // (and cancels) after each batch of events; Qt's quit() does not reach a
    // modal run that starts after it was called.
    void ShowModal();

    // Refreshes StatusPanel, SpeedPanel and ProgressBar from the published
    // counts. The first refresh switches the bar to its determinate style and
    // shows it only for a known size.
    void UpdateProgress();

Q_SIGNALS:
    // Emitted with every text UpdateProgress puts into StatusPanel.
    void statusShown(const QString &text);

private:
    // UpdateProgress when the window is up and there is something new.
    void refresh();
    // The download has ended: the final count, then close.
    void CloseWindow();

    DownloadProgress &download_;
    QTimer displayTimer_;
    qint64 shownBytes_ = 0;                 // the count on screen
    QString shownStatus_;                   // the status text on screen
    QString limitSuffix_;                   // the speed line's end while a cap holds
    std::optional<ProgressBarScale> scale_; // set by the first refresh
    qint64 scaleTotal_ = 0;                 // the total scale_ was made for
    SpeedMeter speed_;
    QElapsedTimer clock_;
};

// The download window of the program: a THttpDownloader for every download.
class QtDownloadWindow : public DownloadWindow
{
public:
    void showProgress(const QString &caption, DownloadProgress &download) override;
};

} // namespace vyo
