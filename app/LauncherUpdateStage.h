#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace vyo {

// How this launcher takes an update: a Windows launcher swaps its program
// file; a Linux launcher (from its package, or built by the player) has no
// portable build to swap, and only tells the player where the new package
// is.
enum class LauncherUpdateMode { Swap, Notice };

// The start-up stage that keeps the launcher current, run after the
// settings stage. Online, it reads the newest published release of the
// launcher's own repository; when it is newer than this program:
//   - Swap: the box "Veyra Online Launcher 1.2.3 is available (this is
//     1.0.0). Update now?" (Yes/No). No is remembered for that version in
//     [Launcher] "Declined Version" of config.ini and not asked again. Yes
//     prepares the update (PrepareLauncherUpdate, with the publisher's key
//     and the build's next key VYO_LAUNCHER_NEXT_PUBLIC_KEY when set) and
//     swaps it in (SwapLauncher); once the new program runs, this one is
//     asked to terminate and [Launcher] "Highest Version" records the
//     version. A release up to that version is never offered again. A refusal is shown and the start goes on; an update
//     whose new program does not start is rolled back with "The launcher could not be updated to 1.2.3; version 1.0.0
//     stays.".
//   - Notice: "Veyra Online Launcher 1.2.3 is available (this is 1.0.0).
//     Download the new package from <release page>." once per version
//     ([Launcher] "Notified Version"); nothing is downloaded.
// Offline, rate-limited or failing: logged, never a box, the start goes on.
// Every outcome is logged as "Stage launcher update: <outcome>".
void RunLauncherUpdateStage(const QString &configFile, bool online);

// At start: finishes or undoes an update a killed launcher left in the
// program folder (RecoverLauncherSwap), and removes the staging folder of an
// unpacking cut short. Swap mode only, and not in a launcher started by an
// update (the old one is still at work); logged.
void RecoverLauncherUpdate();

// Called when the first window or box of this launcher shows: a launcher
// started by an update tells the old one that it runs (the started mark).
// Only the first call does anything.
void ReportLauncherStarted();

// For a box or window about to show: ReportLauncherStarted() once the event
// loop that shows it runs (a launcher not started by an update: nothing).
void ReportLauncherStartedWhenShown();

// What ReportLauncherStarted does after telling: main() takes the
// single-instance lock then, waiting for the old launcher to end.
void SetAfterStartedReport(std::function<void()> then);

// In a launcher started by an update, once the launcher before it has
// ended: this program takes the program's name (FinishLauncherSwap). A
// failure is logged; the next start finishes the update then.
void FinishLauncherUpdate();

// The file this launcher is started from: its own (`ownFile`, the file the
// process was started from), or, in a launcher started by an update that
// has since put itself in the old one's place (its own file renamed), the
// program's name.
QString LauncherProgramFile(const QString &ownFile);

// Whether this launcher handed over to its update: the files beside the
// program are the new launcher's now, and this one leaves them at its end.
bool HandedOverToUpdate();

// Whether this launcher was started by an update of the one before it.
bool StartedByUpdate();

// Test seams: the update mode (default: Swap on Windows, Notice elsewhere),
// the publisher's key (default: the build setting), the version this
// program takes itself for (default: its file version), and the program
// folder's arguments for the new program. Empty text restores a default.
void SetLauncherUpdateModeForTesting(LauncherUpdateMode mode);
void ResetLauncherUpdateModeForTesting();
void OverrideLauncherPublicKeyForTesting(const QString &key);
void OverrideRunningVersionForTesting(const QString &version);
// The build's next key (nothing: the build setting).
void OverrideLauncherNextPublicKeyForTesting(const std::optional<QString> &key);

} // namespace vyo
