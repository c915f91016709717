#pragma once

#include "platform/ProcessLauncher.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vyo {

// The files of a launcher update in the program folder.
struct LauncherSwapFiles
{
    explicit LauncherSwapFiles(const QString &folder);
    QString program;     // "veyra-launcher.exe", the launcher players start
    QString staged;      // "veyra-launcher.exe.new", the verified update, unpacked
    QString old;         // "veyra-launcher.exe.old", the program replaced
    QString record;      // "veyra-launcher.exe.update", written before the first rename
    QString startedMark; // "veyra-launcher.exe.started", written by the new program
};

// The name of the launcher's program file in a program folder that updates
// itself: "veyra-launcher.exe".
QString LauncherProgramName();

// The environment variable that tells a launcher it was started by an
// update, naming the file it creates once its first window or box shows.
inline constexpr char StartedMarkVariable[] = "VYO_UPDATE_STARTED_MARK";

// Replaces the launcher in `folder` by the update staged beside it, as a
// commit that a process killed at any instant leaves to be finished or
// undone by RecoverLauncherSwap at the next start:
//   1. the record (the two versions) is written;
//   2. the program is renamed to ".old" (Windows allows renaming a running
//      program);
//   3. the staged update is moved into the program's name;
//   4. it is started with `arguments` and StartedMarkVariable set, and
//      watched for up to `waitMs`: it must create the started mark before
//      it ends;
//   5. once it has, the record is removed: the update is done (".old" stays
//      until the next start can remove it).
// When the new program does not report in time or ends first, it is ended,
// the update moved back to ".new", the old program back into its name, the
// record removed, and the result is false. True when the new program runs.
// Raises vyo::Error when a rename or the start fails before step 4 (what was
// done is undone first).
struct LauncherSwapOptions
{
    QStringList arguments;
    QString fromVersion;
    QString toVersion;
    int waitMs = 60000;
    // Variables the new program gets on top of this one's environment.
    EnvironmentChanges environment;
    // Test seam: called after step k with k; returning false stops there
    // as a killed process would, and SwapLauncher raises
    // LauncherSwapStopped.
    std::function<bool(int step)> stepHook;
};
struct LauncherSwapStopped
{
};
bool SwapLauncher(const QString &folder, const LauncherSwapOptions &options);

// What RecoverLauncherSwap found.
enum class LauncherSwapRecovery {
    Nothing,  // no update under way
    Finished, // the update had been swapped in: it stays
    Undone,   // the update had not been swapped in whole: the old program is back
};

// At start: puts right an update that a killed launcher left, from its
// record and the files present (see SwapLauncher), removes a staged update
// that was never swapped in, and removes ".old" when it can (a program still
// running cannot be removed on Windows: logged, tried at the next start).
// `startedByUpdate`: this process is the new program under watch of the
// old one, which finishes the update itself; only what is not its business
// is touched then (nothing). Raises vyo::Error when a rename fails.
LauncherSwapRecovery RecoverLauncherSwap(const QString &folder, bool startedByUpdate);

} // namespace vyo
