/*
 * Moves an unpacked tree into a target folder by renames, and plays the renames backwards when one
 * fails. The constructor creates a content and a replaced folder in a temporary folder under the
 * target. Once the caller has filled content, commit() walks it with merge(), shifting target
 * entries that are in the way into replaced. Both kinds of move go through move(), whose log in
 * done_ is what undo() works from.
 */
#include "StagedInstall.h"

#include "platform/Error.h"
#include "platform/PathJoin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vyo {

namespace {

std::filesystem::path FsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Whether anything, a dangling link included, has this name.
bool EntryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A folder, or a link to one: its content is merged rather than replaced.
bool IsFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

// Without System, Qt leaves dangling links out of the list on Unix, and they would not be moved.
QStringList EntriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

StagingFolder::StagingFolder(const QString &targetFolder)
    : target_(targetFolder)
    , dir_(JoinPath(targetFolder, QStringLiteral(".vyo-staging-XXXXXX")))
    , rename_(&StagingFolder::RenameEntry)
{
    if (!dir_.isValid())
        throw Error(QStringLiteral("Unable to create a staging folder in \"%1\": %2")
                        .arg(QDir::toNativeSeparators(targetFolder), dir_.errorString()));
    content_ = JoinPath(dir_.path(), QStringLiteral("content"));
    replaced_ = JoinPath(dir_.path(), QStringLiteral("replaced"));
    QDir staging(dir_.path());
    if (!staging.mkdir(QStringLiteral("content")) || !staging.mkdir(QStringLiteral("replaced")))
        throw Error(
            QStringLiteral("Unable to create a staging folder in \"%1\"").arg(QDir::toNativeSeparators(targetFolder)));
}

StagingFolder::~StagingFolder() = default; // QTemporaryDir removes the folder

QString StagingFolder::path() const
{
    return dir_.path();
}

QString StagingFolder::contentPath() const
{
    return content_;
}

void StagingFolder::RenameEntry(const QString &from, const QString &to)
{
    QString reason;
    // Tested first because a POSIX rename silently replaces an existing file.
    if (EntryExists(to)) {
        reason = QStringLiteral("the target already exists");
    } else {
        std::error_code error;
        std::filesystem::rename(FsPath(from), FsPath(to), error);
        if (!error)
            return;
        reason = QString::fromLocal8Bit(error.message());
    }
    throw Error(QStringLiteral("Unable to move \"%1\" to \"%2\": %3")
                    .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), reason));
}

void StagingFolder::move(const QString &from, const QString &to)
{
    rename_(from, to);
    // Logged only after the rename succeeded, so undo() does not try to reverse a move that never
    // happened.
    done_.push_back(Move{from, to});
}

void StagingFolder::putAside(const QString &entry)
{
    // A running number keeps equal names from different folders apart: a/x and b/x become 0 and 1.
    move(entry, JoinPath(replaced_, QString::number(replacedCount_++)));
}

void StagingFolder::merge(const QString &source, const QString &destination, const QString &last)
{
    QStringList names = EntriesOf(source);
    // Appended only if it was staged: a, b, c with last a gives b, c, a.
    if (!last.isEmpty() && names.removeAll(last) > 0)
        names.append(last);
    for (const QString &name : names) {
        const QString from = JoinPath(source, name);
        const QString to = JoinPath(destination, name);
        if (!EntryExists(to)) {
            move(from, to);
        } else if (IsFolder(from) && IsFolder(to)) {
            // The last name applies to the top level only, so nested folders keep plain name
            // order.
            merge(from, to, QString());
        } else {
            putAside(to);
            move(from, to);
        }
    }
}

bool StagingFolder::undo()
{
    bool complete = true;
    // Newest first: a replaced entry was logged as put aside, then as overwritten by the staged
    // one, so the staged one must leave the name before the old one can return. A failed step does
    // not stop the others.
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        try {
            rename_(it->to, it->from);
        } catch (const Error &) {
            complete = false;
        }
    }
    done_.clear();
    return complete;
}

void StagingFolder::commit(const CommitOptions &options)
{
    done_.clear();
    try {
        // Put aside before the merge, so that merge() finds these names free and moves the staged
        // folders over whole.
        for (const QString &name : options.replaceWhole) {
            const QString entry = JoinPath(target_, name);
            if (EntryExists(entry))
                putAside(entry);
        }
        merge(content_, target_, options.moveLast);
    } catch (const Error &failure) {
        if (undo())
            throw;
        // Replaced entries may still be in the staging folder: keep them.
        dir_.setAutoRemove(false);
        throw Error(failure.message() +
                    QStringLiteral("\r\nThe previous files could not all be put back; they are kept in \"%1\".")
                        .arg(QDir::toNativeSeparators(dir_.path())));
    }
    done_.clear();
}

} // namespace vyo
