#pragma once

#include "download/Endpoints.h"

#include <QString>

#include <functional>

namespace vyo {

// How this launcher takes an update: a Windows launcher swaps its program
// file; a Linux launcher (from its package, or built by the player) has no
// portable build to swap, and only tells the player where the new package
// is.
enum class LauncherUpdateMode { Swap, Notice };

// What the update stage goes by. The shipped program takes these defaults;
// tests and the test builds of the launcher construct their own and hand
// them to the stage they make.
struct LauncherUpdateSettings
{
#ifdef Q_OS_WIN
    LauncherUpdateMode mode = LauncherUpdateMode::Swap;
#else
    LauncherUpdateMode mode = LauncherUpdateMode::Notice;
#endif
    // The publisher's key, the base64 line of its ".pub" file; empty: this
    // build has none, and no update is offered.
    QString publicKey = endpoints::LauncherPublicKey();
    // A second key taken as well (the build's next key); empty: none.
    QString nextPublicKey = endpoints::LauncherNextPublicKey();
    // The version this program takes itself for ("1.0.0"); empty: its file
    // version without the last part.
    QString runningVersion;
};

// The launcher's own update as the start-up and the launcher's run meet it:
// one object, owned by the launcher's run (RunLauncher) and installed for
// its duration (ScopedLauncherUpdateStage), that the start-up sequence, the
// windows and boxes, and main() consult.
class LauncherUpdateStage
{
public:
    explicit LauncherUpdateStage(LauncherUpdateSettings settings = {});

    // The start-up stage that keeps the launcher current, run after the
    // settings stage. Online, it reads the newest published release of the
    // launcher's own repository; when it is newer than this program:
    //   - Swap: the box "Veyra Online Launcher 1.2.3 is available (this is
    //     1.0.0). Update now?" (Yes/No). No is remembered for that version in
    //     [Launcher] "Declined Version" of config.ini and not asked again. Yes
    //     prepares the update (PrepareLauncherUpdate, with the publisher's key
    //     and the next key when set) and swaps it in (SwapLauncher); once the
    //     new program runs, this one is asked to terminate and [Launcher]
    //     "Highest Version" records the version. A release up to that version
    //     is never offered again. A refusal is shown and the start goes on; an
    //     update whose new program does not start is rolled back with "The
    //     launcher could not be updated to 1.2.3; version 1.0.0 stays.".
    //   - Notice: "Veyra Online Launcher 1.2.3 is available (this is 1.0.0).
    //     Download the new package from <release page>." once per version
    //     ([Launcher] "Notified Version"); nothing is downloaded.
    // Offline, rate-limited or failing: logged, never a box, the start goes
    // on. Every outcome is logged as "Stage launcher update: <outcome>".
    void run(const QString &configFile, bool online);

    // At start: finishes or undoes an update a killed launcher left in the
    // program folder (RecoverLauncherSwap), and removes the staging folder of
    // an unpacking cut short. Swap mode only, and not in a launcher started
    // by an update (the old one is still at work); logged.
    void recover();

    // In a launcher started by an update, once the launcher before it has
    // ended: this program takes the program's name (FinishLauncherSwap). A
    // failure is logged; the next start finishes the update then.
    void finish();

    // Called when the first window or box of this launcher shows: a launcher
    // started by an update tells the old one that it runs (the started mark),
    // then runs what setAfterStartedReport handed in. Only the first call
    // does anything.
    void reportStarted();
    // What reportStarted does after telling: main() takes the single-instance
    // lock then, waiting for the old launcher to end.
    void setAfterStartedReport(std::function<void()> then);

    // The file this launcher is started from: its own (`ownFile`, the file
    // the process was started from), or, in a launcher started by an update
    // that has since put itself in the old one's place (its own file
    // renamed), the program's name.
    QString programFile(const QString &ownFile) const;

    // Whether this launcher handed over to its update: the files beside the
    // program are the new launcher's now, and this one leaves them at its end.
    bool handedOver() const { return handedOver_; }

private:
    LauncherUpdateSettings settings_;
    bool reported_ = false;
    bool handedOver_ = false;
    std::function<void()> afterReport_;
    // The program's path this launcher, started by an update, took.
    QString swappedInto_;
};

// Installs `stage` for the lifetime of this object (the launcher's run, or a
// test) and restores the one before afterwards.
class ScopedLauncherUpdateStage
{
public:
    explicit ScopedLauncherUpdateStage(LauncherUpdateStage &stage);
    ~ScopedLauncherUpdateStage();
    ScopedLauncherUpdateStage(const ScopedLauncherUpdateStage &) = delete;
    ScopedLauncherUpdateStage &operator=(const ScopedLauncherUpdateStage &) = delete;

private:
    LauncherUpdateStage *previous_;
};

// The installed stage; nothing installed (a test of the window alone): null.
LauncherUpdateStage *InstalledLauncherUpdateStage();

// reportStarted() of the installed stage, if any.
void ReportLauncherStarted();

// For a box or window about to show: ReportLauncherStarted() once the event
// loop that shows it runs (a launcher not started by an update: nothing).
void ReportLauncherStartedWhenShown();

// Whether this launcher was started by an update of the one before it.
bool StartedByUpdate();

} // namespace vyo
