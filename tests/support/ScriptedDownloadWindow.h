#pragma once

#include "download/DownloadWindow.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vyo::test {

// A DownloadWindow for tests: shows nothing, records the caption of every
// download and the status texts a window would show (DownloadProgress's
// statusText at the first block, whenever it changed at a display tick, and
// the final one; "Waiting for connection" only after something else), and
// cancels where the test says. Like a real window it
// stops showing anything once it has cancelled, and ends the download when
// the application is asked to terminate.
class ScriptedDownloadWindow : public DownloadWindow
{
public:
    void showProgress(const QString &caption, DownloadProgress &download) override;

    // Cancels every download titled `caption` (any download for an empty
    // caption) `afterMs` after it is shown.
    void cancelWhenShown(const QString &caption = QString(), int afterMs = 0);
    // Called with every status text as it is recorded; returning true
    // cancels that download there.
    std::function<bool(const QString &status)> cancelOnStatus;

    const QStringList &captions() const { return captions_; }
    // The status texts of every download, in order.
    const QStringList &statuses() const { return statuses_; }
    // How many downloads this script cancelled (a terminate request not counted).
    int cancels() const { return cancels_; }

private:
    struct CancelPlan
    {
        QString caption;
        int afterMs;
    };
    std::optional<CancelPlan> plan_;
    QStringList captions_;
    QStringList statuses_;
    int cancels_ = 0;
};

} // namespace vyo::test
