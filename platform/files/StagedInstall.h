#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace vyo {

// A place to unpack an archive before anything in the target folder changes,
// and the commit that moves the unpacked content into place so that a process
// killed at any instant leaves the target either as it was or as it will be.
//
// The staging folder is a fresh folder with a unique hidden name
// (".vyo-staging-XXXXXX") inside the target folder, so moving out of it is a
// rename on the same file system. It holds contentPath(), where the archive
// is unpacked, and a folder for the entries of the target that commit()
// replaces. The staging folder is removed with everything left in it when the
// object goes, on every path; the exception is a commit that could not be put
// right (see commit()), whose staging folder and commit record stay for
// RecoverStagedInstalls.
class StagingFolder
{
public:
    // Renames `from` to `to` (which does not exist) or raises vyo::Error.
    using RenameFunction = std::function<void(const QString &from, const QString &to)>;
    // Test seam, called after every step of a commit with the number of
    // steps done: 1 once the commit record is written, 1 + k once the k-th
    // move is done, and one more once the record is removed. Returning false
    // stops the commit dead there, as a killed process would: nothing is
    // undone or removed, now or when this object goes, and commit() raises
    // Stopped.
    using StepHook = std::function<bool(int stepsDone)>;
    struct Stopped
    {
    };

    struct CommitOptions
    {
        // Top-level entries of the target that are replaced as a whole: the
        // old one is removed even when the staged content lacks it, and none
        // of its files survive. Other folders are merged file by file.
        QStringList replaceWhole;
        // A top-level entry moved after all others: the one whose presence
        // tells that the installation is complete.
        QString moveLast;
        // What is installed, for the commit record ("REX", "EDU 1.3").
        QString component;
    };

    // Creates the staging folder inside `targetFolder`; raises vyo::Error
    // "Unable to create a staging folder in "<folder>": <reason>".
    explicit StagingFolder(const QString &targetFolder);
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const QString &targetFolder() const { return target_; }
    // The staging folder itself.
    QString path() const;
    // The folder to unpack into.
    QString contentPath() const;
    // The commit record beside the staging folder: its name followed by
    // ".commit".
    QString recordPath() const;

    // Moves everything in contentPath() into the target folder, as if the
    // archive had been unpacked there: a missing entry is moved over whole,
    // a folder that exists on both sides is merged, and any other existing
    // entry (a file, or an entry of another kind than the staged one) is
    // replaced. Replaced entries are moved into the staging folder and go
    // with it.
    //
    // Every move is planned first and written to the commit record
    // (recordPath(), a small JSON file that lists the moves in order) before
    // the first one is made; the record is removed once the last one is
    // done. A process that dies in between leaves the record, and the next
    // RecoverStagedInstalls finishes the moves.
    //
    // All or nothing: when a move fails, every move already made is undone
    // in reverse order, the record removed and the error raised. Should an
    // undo step fail as well, the staging folder and the record are kept
    // (the former then still holds the replaced entries) and the error's
    // text names the folder; the next start tries again.
    void commit(const CommitOptions &options);

    // Test seams: the rename used by commit() (defaults to RenameEntry), and
    // the step hook.
    void setRenameFunction(RenameFunction rename) { rename_ = std::move(rename); }
    void setStepHook(StepHook hook) { stepHook_ = std::move(hook); }
    // Test seam: leaves the staging folder and any commit record where they
    // are when this object goes, as a process killed before the commit would.
    void abandon();

    // Renames a file or folder without replacing anything; raises vyo::Error
    // "Unable to move "<from>" to "<to>": <reason>". While another program
    // holds `from`, tries again as RetryWhileInUse does (FileInUse.h); when
    // it is still held, raises FileInUseMessage(from).
    static void RenameEntry(const QString &from, const QString &to);

private:
    struct Move
    {
        QString from;
        QString to;
    };
    void plan(const QString &source, const QString &destination, const QString &last, std::vector<Move> &moves,
              const QStringList &goneAside);
    void step();

    QString target_;
    QTemporaryDir dir_;
    QString content_;
    QString replaced_;
    RenameFunction rename_;
    StepHook stepHook_;
    int steps_ = 0;
    bool keepRecord_ = false;
};

// What RecoverStagedInstalls did with one interrupted commit.
struct RecoveredInstall
{
    QString component; // as the record names it
    bool finished;     // true: the moves were finished; false: they were undone
};

struct StagedInstallRecovery
{
    std::vector<RecoveredInstall> recovered;
    // Leftovers that could not be removed (a file in use, a read-only
    // folder); they are tried again at the next start.
    QStringList notRemoved;
};

// Puts right what earlier runs left in `folder`: a commit that was
// interrupted (a staging folder with its record) is finished, or undone when
// finishing fails; then every staging folder, record and temporary record
// there (".vyo-staging-*") is removed. A folder that does not exist holds
// nothing to do. Raises vyo::Error when an interrupted commit can be neither
// finished nor undone, or its record cannot be read; its staging folder and
// record then stay, and the rest is still done.
StagedInstallRecovery RecoverStagedInstalls(const QString &folder);

} // namespace vyo
