#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace vyo {

// A place to unpack an archive before anything in the target folder changes.
//
// The staging folder is a fresh folder with a unique hidden name
// (".vyo-staging-XXXXXX") inside the target folder, so moving out of it is a
// rename on the same file system. It holds contentPath(), where the archive
// is unpacked, and a folder for the entries of the target that commit()
// replaces. The staging folder is removed with everything left in it when the
// object goes, on every path; the one exception is a commit whose undo failed
// (see commit()).
class StagingFolder
{
public:
    // Renames `from` to `to` (which does not exist) or raises vyo::Error.
    using RenameFunction = std::function<void(const QString &from, const QString &to)>;

    struct CommitOptions
    {
        // Top-level entries of the target that are replaced as a whole: the
        // old one is removed even when the staged content lacks it, and none
        // of its files survive. Other folders are merged file by file.
        QStringList replaceWhole;
        // A top-level entry moved after all others: the one whose presence
        // tells that the installation is complete.
        QString moveLast;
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

    // Moves everything in contentPath() into the target folder, as if the
    // archive had been unpacked there: a missing entry is moved over whole,
    // a folder that exists on both sides is merged, and any other existing
    // entry (a file, or an entry of another kind than the staged one) is
    // replaced. Replaced entries are moved into the staging folder and go
    // with it.
    //
    // All or nothing: when a move fails, every move already made is undone
    // in reverse order and the error is raised. Should an undo step fail as
    // well, the staging folder is kept (it then still holds the replaced
    // entries) and the error's text names it.
    void commit(const CommitOptions &options);

    // Test seam: the rename used by commit(); defaults to RenameEntry.
    void setRenameFunction(RenameFunction rename) { rename_ = std::move(rename); }

    // Renames a file or folder without replacing anything; raises vyo::Error
    // "Unable to move "<from>" to "<to>": <reason>".
    static void RenameEntry(const QString &from, const QString &to);

private:
    struct Move
    {
        QString from;
        QString to;
    };
    void move(const QString &from, const QString &to);
    void putAside(const QString &entry);
    void merge(const QString &source, const QString &destination, const QString &last);
    bool undo(); // false when a step could not be undone

    QString target_;
    QTemporaryDir dir_;
    QString content_;
    QString replaced_;
    int replacedCount_ = 0;
    std::vector<Move> done_;
    RenameFunction rename_;
};

} // namespace vyo
