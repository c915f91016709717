#include "StagedInstall.h"

#include "platform/Error.h"
#include "platform/PathJoin.h"
#include "platform/files/FileInUse.h"
#include "platform/files/FileOperations.h"
#include "platform/files/RemoveTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <exception>

namespace vyo {

namespace {

const QString StagingPrefix = QStringLiteral(".vyo-staging-");
const QString RecordSuffix = QStringLiteral(".commit");
// A record is a few lines per moved entry; anything larger is not ours.
constexpr qint64 MaxRecordSize = 16 * 1024 * 1024;

// Whether anything, a dangling link included, has this name.
bool EntryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QStringList EntriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A folder, or a link to one: its content is merged rather than replaced.
// (An entry replaced whole is moved aside as the entry it is, a link as the
// link, and removed by RemoveTree, which never follows it.)
bool IsFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

struct PlannedMove
{
    QString from; // relative to the folder that holds the record
    QString to;
};

// A path read from a record: relative, with no step out of the folder.
bool IsSafeRelativePath(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(u'/') || path.startsWith(u'\\'))
        return false;
    const QStringList parts = path.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(u'\\') || part.contains(u':'))
            return false;
    }
    return true;
}

QByteArray RecordJson(const QString &component, const QString &stagingName, const std::vector<PlannedMove> &moves)
{
    QJsonArray list;
    for (const PlannedMove &move : moves)
        list.append(QJsonObject{{QStringLiteral("from"), move.from}, {QStringLiteral("to"), move.to}});
    const QJsonObject record{
        {QStringLiteral("about"),
         QStringLiteral("Veyra Online Launcher: an installation being moved into place. Each move renames "
                        "\"from\" to \"to\" (paths relative to this folder), in this order. The launcher "
                        "finishes the moves at its next start, or puts back what it moved when it cannot.")},
        {QStringLiteral("component"), component},
        {QStringLiteral("staging"), stagingName},
        {QStringLiteral("moves"), list},
    };
    return QJsonDocument(record).toJson(QJsonDocument::Indented);
}

struct Record
{
    QString component;
    std::vector<PlannedMove> moves;
};

Record ReadRecord(const QString &path, const QString &stagingName)
{
    const auto broken = [&path](const QString &reason) {
        return Error(QStringLiteral("The installation record \"%1\" cannot be read: %2")
                         .arg(QDir::toNativeSeparators(path), reason));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw broken(file.errorString());
    if (file.size() > MaxRecordSize)
        throw broken(QStringLiteral("it is too large"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw broken(file.errorString());
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject())
        throw broken(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("it is not an object"));
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("staging")).toString() != stagingName)
        throw broken(QStringLiteral("it belongs to another staging folder"));
    Record record;
    record.component = object.value(QStringLiteral("component")).toString();
    const QJsonValue moves = object.value(QStringLiteral("moves"));
    if (!moves.isArray())
        throw broken(QStringLiteral("it lists no moves"));
    for (const QJsonValue &value : moves.toArray()) {
        const QString from = value.toObject().value(QStringLiteral("from")).toString();
        const QString to = value.toObject().value(QStringLiteral("to")).toString();
        if (!IsSafeRelativePath(from) || !IsSafeRelativePath(to))
            throw broken(QStringLiteral("a move leads outside its folder"));
        // Every move goes into or out of the staging folder.
        const QString inside = stagingName + u'/';
        if (from.startsWith(inside) == to.startsWith(inside))
            throw broken(QStringLiteral("a move does not touch the staging folder"));
        record.moves.push_back({from, to});
    }
    return record;
}

// Finishes the moves of `record` in `folder`; when one fails, undoes those
// made and raises. A move whose target exists is done already (a target
// inside the staging folder is made only by its own move, and a target in the
// folder is set aside by the move before it); one whose source and target
// are both gone has nothing left to move.
bool FinishOrUndo(const QString &folder, const Record &record, QString *failure)
{
    std::size_t reached = 0;
    try {
        for (; reached < record.moves.size(); ++reached) {
            const QString from = JoinPath(folder, record.moves[reached].from);
            const QString to = JoinPath(folder, record.moves[reached].to);
            if (EntryExists(to) || !EntryExists(from))
                continue;
            StagingFolder::RenameEntry(from, to);
        }
        return true;
    } catch (const Error &error) {
        *failure = error.message();
    }
    for (std::size_t i = reached; i-- > 0;) {
        const QString from = JoinPath(folder, record.moves[i].from);
        const QString to = JoinPath(folder, record.moves[i].to);
        if (EntryExists(to) && !EntryExists(from))
            StagingFolder::RenameEntry(to, from); // a failure here leaves the record for the next start
    }
    return false;
}

} // namespace

StagingFolder::StagingFolder(const QString &targetFolder)
    : target_(targetFolder)
    , dir_(JoinPath(targetFolder, StagingPrefix + QStringLiteral("XXXXXX")))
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
    // Removed by RemoveTree, not by QTemporaryDir: "replaced" may hold links
    // the commit set aside, which are removed, never followed.
    dir_.setAutoRemove(false);
}

StagingFolder::~StagingFolder()
{
    if (keepRecord_)
        return;
    RemoveTree(dir_.path()); // what stays is removed at the next start
    QFile::remove(recordPath());
}

QString StagingFolder::path() const
{
    return dir_.path();
}

QString StagingFolder::contentPath() const
{
    return content_;
}

QString StagingFolder::recordPath() const
{
    return dir_.path() + RecordSuffix;
}

void StagingFolder::abandon()
{
    dir_.setAutoRemove(false);
    keepRecord_ = true;
}

void StagingFolder::RenameEntry(const QString &from, const QString &to)
{
    QString reason;
    if (EntryExists(to)) {
        reason = QStringLiteral("the target already exists");
    } else {
        const RetryResult result = RetryWhileInUse(from, [&] { return TryRename(from, to); });
        if (result.code == 0)
            return;
        if (result.inUse)
            throw Error(FileInUseMessage(from));
        reason = SystemErrorText(result.code);
    }
    throw Error(QStringLiteral("Unable to move \"%1\" to \"%2\": %3")
                    .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), reason));
}

void StagingFolder::plan(const QString &source, const QString &destination, const QString &last,
                         std::vector<Move> &moves, const QStringList &goneAside)
{
    QStringList names = EntriesOf(source);
    if (!last.isEmpty() && names.removeAll(last) > 0)
        names.append(last);
    for (const QString &name : names) {
        const QString from = JoinPath(source, name);
        const QString to = JoinPath(destination, name);
        if (!EntryExists(to) || goneAside.contains(name)) {
            moves.push_back({from, to});
        } else if (IsFolder(from) && IsFolder(to)) {
            plan(from, to, QString(), moves, {});
        } else {
            moves.push_back({to, JoinPath(replaced_, QString::number(moves.size()))});
            moves.push_back({from, to});
        }
    }
}

void StagingFolder::step()
{
    ++steps_;
    if (stepHook_ && !stepHook_(steps_)) {
        abandon();
        throw Stopped{};
    }
}

void StagingFolder::commit(const CommitOptions &options)
{
    steps_ = 0;
    std::vector<Move> moves;
    QStringList goneAside;
    for (const QString &name : options.replaceWhole) {
        const QString entry = JoinPath(target_, name);
        if (EntryExists(entry)) {
            moves.push_back({entry, JoinPath(replaced_, QString::number(moves.size()))});
            goneAside.append(name);
        }
    }
    plan(content_, target_, options.moveLast, moves, goneAside);

    // The record first: from the moment it exists, a later start can finish
    // what this one began.
    const QDir target(target_);
    std::vector<PlannedMove> planned;
    planned.reserve(moves.size());
    for (const Move &move : moves)
        planned.push_back({target.relativeFilePath(move.from), target.relativeFilePath(move.to)});
    {
        QSaveFile record(recordPath());
        const QByteArray json = RecordJson(options.component, QFileInfo(dir_.path()).fileName(), planned);
        if (!record.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || record.write(json) != json.size() ||
            !record.commit())
            throw Error(QStringLiteral("Unable to write \"%1\": %2")
                            .arg(QDir::toNativeSeparators(recordPath()), record.errorString()));
    }

    std::size_t done = 0;
    try {
        step();
        for (; done < moves.size(); ++done) {
            rename_(moves[done].from, moves[done].to);
            step();
        }
    } catch (...) {
        if (keepRecord_) // abandoned: stop dead, as a killed process would
            throw;
        bool complete = true;
        for (std::size_t i = done; i-- > 0;) {
            try {
                rename_(moves[i].to, moves[i].from);
            } catch (const Error &) {
                complete = false;
            }
        }
        if (complete)
            throw; // the destructor removes the record and the staging folder
        // Replaced entries may still be in the staging folder: keep them,
        // and the record that tells the next start how to finish.
        abandon();
        try {
            throw;
        } catch (const Error &failure) {
            throw Error(failure.message() +
                        QStringLiteral("\r\nThe previous files could not all be put back; they are kept in \"%1\".")
                            .arg(QDir::toNativeSeparators(dir_.path())));
        }
    }
    // Every move is made. A record that cannot be removed now is found at the
    // next start with nothing left to do, and removed then.
    QFile::remove(recordPath());
    step();
}

StagedInstallRecovery RecoverStagedInstalls(const QString &folder)
{
    StagedInstallRecovery result;
    if (!QFileInfo(folder).isDir())
        return result;
    const QDir dir(folder);
    const auto leftovers = [&dir] {
        return dir.entryList({StagingPrefix + u'*'},
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };

    QStringList keep;
    QString failures;
    for (const QString &name : leftovers()) {
        const QString recordPath = dir.filePath(name);
        const QFileInfo info(recordPath);
        if (!name.endsWith(RecordSuffix) || !info.isFile() || info.isSymLink())
            continue;
        const QString stagingName = name.chopped(RecordSuffix.size());
        Record record;
        try {
            record = ReadRecord(recordPath, stagingName);
        } catch (const Error &error) {
            keep << name << stagingName;
            failures += (failures.isEmpty() ? QString() : QStringLiteral("\r\n")) + error.message();
            continue;
        }
        QString failure;
        bool finished = false;
        try {
            finished = FinishOrUndo(folder, record, &failure);
        } catch (const Error &error) {
            // Neither finished nor put back: the record stays for the next try.
            keep << name << stagingName;
            failures += (failures.isEmpty() ? QString() : QStringLiteral("\r\n")) +
                        QStringLiteral("An interrupted installation of %1 in \"%2\" could not be finished (%3) "
                                       "nor undone (%4).")
                            .arg(record.component, QDir::toNativeSeparators(folder), failure, error.message());
            continue;
        }
        result.recovered.push_back({record.component, finished});
    }

    // What is left of earlier runs goes: staging folders (with the old
    // entries a finished commit set aside), records, temporary records.
    for (const QString &name : leftovers()) {
        if (!keep.contains(name) && !RemoveTree(dir.filePath(name)))
            result.notRemoved.append(dir.filePath(name));
    }
    if (!failures.isEmpty())
        throw Error(failures);
    return result;
}

} // namespace vyo
