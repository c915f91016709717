#pragma once

#include "platform/process/ProcessLauncher.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vyo {

// The files of a launcher update in the program folder.
struct LauncherSwapFiles
{
    explicit LauncherSwapFiles(const QString &folder);
    QString program;     // "veyra-launcher.exe", the launcher players start (the
                         // swap replaces the program under the name it was
                         // started from, which the record names)
    QString staged;      // "veyra-launcher.new.exe", the verified update, unpacked
    QString record;      // "veyra-launcher.exe.update", written before the update is started
    QString startedMark; // "veyra-launcher.exe.started", written by the new program
};

// The name of the launcher's program file in a program folder that updates
// itself: "veyra-launcher.exe".
QString LauncherProgramName();

// The environment variable that tells a launcher it was started by an
// update, naming the file it creates once its first window or box shows.
inline constexpr char StartedMarkVariable[] = "VYO_UPDATE_STARTED_MARK";

// An update of the launcher, in the order a killed process can leave it:
//   1. the record (the two versions) is written;
//   2. the staged update is started from where it was unpacked, with
//      `arguments` and StartedMarkVariable set;
//   3. it creates the started mark once its first window or box shows; the
//      old launcher, which has watched it for up to `waitMs`, ends;
//   4. the new program, once the old one has ended, puts itself into the
//      program's name in one step, replacing the old program
//      (FinishLauncherSwap), and removes the record. The program's name is
//      the one the old launcher runs under (a renamed copy, "Veyra.exe",
//      updates in place): `programName`, written in the record.
// The program's name holds a launcher that starts at every instant: the old
// one until step 4, the new one after it. The new program takes that name
// only once it has shown a window, so a program that fails to start never
// replaces the one that works. A start that finds the update stopped before
// step 4 runs from the old program, which nothing can replace while it runs
// on Windows: it removes the update, which is offered again
// (RecoverLauncherSwap).
//
// SwapLauncher runs steps 1–3 in the old launcher. When the new program does
// not report in time, or ends first, it is ended, the staged update and the
// record removed, and the result is false (nothing of the old launcher was
// touched). True when the new program runs and has reported. Raises
// vyo::Error when there is no staged update or the record cannot be written.
struct LauncherSwapOptions
{
    QStringList arguments;
    QString fromVersion;
    QString toVersion;
    int waitMs = 60000;
    // The file name the old launcher runs under; empty: LauncherProgramName().
    QString programName;
    // The runtime files (file names in the runtime folder) the old launcher
    // leaves in place for the new one, which replaces them with its own.
    QStringList runtimeFiles;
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

// Step 4, run by the new program once the old one has ended: the staged
// program (this one) replaces the old one under the program's name, and the
// record goes (the mark, which the old launcher may still be looking for,
// goes at the next start). False when there is no update to finish. Raises
// vyo::Error when the program cannot be replaced (the old one still held by
// another program after the in-use wait); the next start then removes the
// update, and it is offered again.
// `program`, when given, is set to the program's path the update took.
bool FinishLauncherSwap(const QString &folder, QString *program = nullptr);

// The program's path an update under way (its record) replaces: the name
// the old launcher ran under, or "veyra-launcher.exe" when the record names
// none, or none that is a plain file name of the folder. Nothing when no
// record can be read.
std::optional<QString> SwapTargetProgram(const QString &folder);

// The runtime files the record of an update under way names (plain file
// names; anything else is left out). Empty when there is no record.
QStringList SwapRuntimeFiles(const QString &folder);

// What RecoverLauncherSwap found.
enum class LauncherSwapRecovery {
    Nothing,  // no update under way
    Finished, // the new program had taken the program's name: it stays
    Undone,   // it had not: the staged update is gone, the old program stays
};

// At start: puts right an update that a killed launcher left, from its
// record and the files present (see SwapLauncher), and removes a staged
// update whose swap never began and a mark left behind. A file a running
// program still holds on Windows is logged and tried again at the next
// start. `startedByUpdate`: this process is the new program under
// watch of the old one, which finishes the update itself; nothing is
// touched then. Raises vyo::Error when a file that must go cannot.
LauncherSwapRecovery RecoverLauncherSwap(const QString &folder, bool startedByUpdate);

} // namespace vyo
