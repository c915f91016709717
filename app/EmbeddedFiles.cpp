#include "EmbeddedFiles.h"

#include "app/LauncherUpdateStage.h"
#include "components/SevenZip.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/files/FileInUse.h"
#include "platform/files/FileOperations.h"
#include "platform/files/WholeFile.h"
#include "platform/process/Elevation.h"
#include "platform/program/Paths.h"
#include "platform/program/RuntimeFolder.h"
#include "update/LauncherSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRandomGenerator>
#include <QResource>

#include <algorithm>
#include <cstring>

// Resources compiled into a static library need an explicit initialisation
// (outside any namespace), or the linker may leave them out.
static void InitEmbeddedResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(embedded);
        Q_INIT_RESOURCE(embedded_libs);
        return true;
    }();
    (void)done;
}

namespace vyo {

namespace {

const QString FontFileName = QStringLiteral("JosefinSans.ttf");

// The application font id of the registered "JosefinSans.ttf", -1 for none.
int registeredFontId = -1;

// The embedded bytes of `file`. A resource stored as it is (7-Zip's
// library: 2.7 MB) is handed out straight from the program's own pages,
// without a copy.
QByteArray ResourceContent(const EmbeddedFile &file)
{
    const QResource resource(QStringLiteral(":/") + file.resourceType + u'/' + file.resourceName);
    if (!resource.isValid())
        throw Error(QStringLiteral("Resource %1 not found").arg(file.resourceName));
    return resource.compressionAlgorithm() == QResource::NoCompression
               ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()))
               : resource.uncompressedData();
}

// Whether the file at `path` holds exactly `content`.
bool HoldsExactly(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (QFileInfo(path).isSymLink() || !file.open(QIODevice::ReadOnly) || file.size() != content.size())
        return false;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    qsizetype at = 0;
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        if (got < 0)
            return false;
        if (got == 0)
            return at == content.size();
        if (at + got > content.size() || std::memcmp(block.constData(), content.constData() + at, size_t(got)) != 0)
            return false;
        at += qsizetype(got);
    }
}

// Moves the file at `path` aside under a leftover name of its own
// ("<name>.<six letters and digits>"), which the next start removes.
void MoveAside(const QString &path)
{
    static constexpr char Characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString aside = path + u'.';
        for (int i = 0; i < 6; ++i)
            aside += QLatin1Char(Characters[QRandomGenerator::global()->bounded(int(sizeof Characters) - 1)]);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink())
            continue;
        // A library the launcher before this one still has loaded can be
        // renamed, not replaced; one held otherwise is waited for.
        const RetryResult result = RetryWhileInUse(path, [&] { return TryRename(path, aside); });
        if (result.code == 0)
            return;
        if (result.inUse)
            throw Error(FileInUseMessage(path));
        throw Error(QStringLiteral("Unable to move \"%1\" aside: %2")
                        .arg(QDir::toNativeSeparators(path), SystemErrorText(result.code)));
    }
    throw Error(QStringLiteral("Unable to move \"%1\" aside").arg(QDir::toNativeSeparators(path)));
}

void WriteResource(const EmbeddedFile &file, const QString &path)
{
    const QByteArray content = ResourceContent(file);

    // Written under a temporary name and renamed at the end, so that a failed
    // write never leaves a partial file that a later start would keep.
    QString error;
    if (!WriteNewFile(path, content, &error))
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), error));
}

bool IsAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Whether `name` is what an earlier start cut short left: a temporary copy
// of a runtime file ("7z.so.Ab12Cd", six random letters and digits, as
// WriteNewFile names them) or a file of the write test (".write-test-<process
// id>").
bool IsRuntimeLeftoverName(const QString &name)
{
    const QString writeTest = QStringLiteral(".write-test-");
    if (name.startsWith(writeTest)) {
        const QStringView id = QStringView(name).mid(writeTest.size());
        return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    }
    for (const EmbeddedFile &file : EmbeddedFiles()) {
        if (name.size() != file.fileName.size() + 7 || !name.startsWith(file.fileName) ||
            name[file.fileName.size()] != u'.')
            continue;
        const QStringView suffix = QStringView(name).right(6);
        if (std::all_of(suffix.begin(), suffix.end(), IsAsciiLetterOrDigit))
            return true;
    }
    return false;
}

// Removes what an earlier start cut short left in `folder` (see
// IsRuntimeLeftoverName). Regular files only; a link is the player's. Only
// names are read: the folder may hold many other files (a launcher unpacked
// into the player's downloads).
void RemoveRuntimeLeftovers(const QString &folder)
{
    QStringList patterns{QStringLiteral(".write-test-*")};
    for (const EmbeddedFile &file : EmbeddedFiles())
        patterns.append(file.fileName + QStringLiteral(".??????"));
    const QDir dir(folder);
    for (const QString &name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = dir.filePath(name);
        if (!IsRuntimeLeftoverName(name) || QFileInfo(path).isSymLink())
            continue;
        if (QFile::remove(path))
            log::Info(QStringLiteral("Removed %1, left by an earlier start").arg(QDir::toNativeSeparators(path)));
        else
            log::Warning(QStringLiteral("Could not remove %1; trying again at the next start")
                             .arg(QDir::toNativeSeparators(path)));
    }
}

// Registers the font file at `path` as an application font (a failed
// registration is ignored).
void RegisterFont(const QString &path)
{
    RemoveFontRegistration();
    // Registered from the file's bytes, not its name: Windows' font database
    // keeps a font file open while it is registered, and the file has to go
    // at exit.
    QFile font(path);
    if (font.open(QIODevice::ReadOnly))
        registeredFontId = QFontDatabase::addApplicationFontFromData(font.readAll());
}

// Writes each of `files` into `folder` unless a file of its name is there,
// after removing what an earlier start cut short; registers the font. A file
// named in `mustBeOwn` that holds other bytes than this launcher's is moved
// aside and replaced; any other existing file is kept whatever it holds.
void WriteInto(const QString &folder, const std::vector<EmbeddedFile> &files, const QStringList &mustBeOwn)
{
    InitEmbeddedResources();
    RemoveRuntimeLeftovers(folder);
    for (const EmbeddedFile &file : files) {
        const QString path = JoinPath(folder, file.fileName);
        const bool exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        if (exists && mustBeOwn.contains(file.fileName) && !HoldsExactly(path, ResourceContent(file))) {
            MoveAside(path);
            WriteResource(file, path);
            log::Info(QStringLiteral("Replaced %1 with this launcher's own: it held other bytes")
                          .arg(QDir::toNativeSeparators(path)));
        } else if (!exists) {
            WriteResource(file, path);
        }
        if (file.fileName == FontFileName)
            RegisterFont(path);
    }
}

// Linux, a launcher installed with its package: the copy of `file` the
// system holds, used where it is: the font the package installs
// (PackagedFilesDir()) and 7-Zip's library of p7zip-full, on which the
// package depends. Empty text otherwise, and when that copy is missing.
QString InstalledCopy([[maybe_unused]] const EmbeddedFile &file)
{
#ifdef Q_OS_WIN
    return {};
#else
    const QString packagedFont = JoinPath(PackagedFilesDir(), FontFileName);
    if (!QFileInfo(packagedFont).isFile())
        return {};
    const QString path = file.fileName == FontFileName ? packagedFont : QStringLiteral(VYO_PACKAGE_SEVENZIP_LIBRARY);
    return QFileInfo(path).isFile() ? path : QString();
#endif
}

} // namespace

const std::vector<EmbeddedFile> &EmbeddedFiles()
{
    static const std::vector<EmbeddedFile> files = {
        {QStringLiteral("RT_FONT"), QStringLiteral("JOSEFIN_SANS"), FontFileName},
#ifdef Q_OS_WIN
        // No OpenSSL DLLs: libcurl speaks TLS through Schannel, and a
        // libcurl linked to OpenSSL would need them before this runs.
        {QStringLiteral("RT_RCDATA"), QStringLiteral("SEVENZIP_DLL"), QStringLiteral("7z.dll")},
#else
        {QStringLiteral("RT_RCDATA"), QStringLiteral("SEVENZIP_DLL"), QStringLiteral("7z.so")},
#endif
    };
    return files;
}

void ExtractEmbeddedFiles()
{
    std::vector<EmbeddedFile> toWrite;
    for (const EmbeddedFile &file : EmbeddedFiles()) {
        const QString installed = InstalledCopy(file);
        if (installed.isEmpty()) {
            toWrite.push_back(file);
            continue;
        }
        log::Info(QStringLiteral("Runtime file %1 as installed: %2").arg(file.fileName, installed));
        if (file.fileName == FontFileName)
            RegisterFont(installed);
        else
            SetSevenZipLibraryPath(installed);
    }
    if (toWrite.empty())
        return;
    const QString folder = RuntimeFilesDir();
    // The program folder exists; a private per-user folder may not yet.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    log::Info(QStringLiteral("Runtime files in %1").arg(QDir::toNativeSeparators(folder)));
    WriteInto(folder, toWrite, RuntimeFilesThatMustBeOwn());
}

QStringList RuntimeFilesThatMustBeOwn()
{
    QStringList names;
    if (RunsElevated()) {
        for (const EmbeddedFile &file : EmbeddedFiles())
            names.append(file.fileName);
        log::Info(QStringLiteral("Running as administrator: only this launcher's own runtime files are used"));
        return names;
    }
    if (StartedByUpdate()) {
        for (const QString &name : SwapRuntimeFiles(ProgramDir())) {
            const bool embedded = std::any_of(EmbeddedFiles().begin(), EmbeddedFiles().end(),
                                              [&name](const EmbeddedFile &file) { return file.fileName == name; });
            if (embedded)
                names.append(name);
        }
    }
    return names;
}

void ExtractEmbeddedFiles(const QString &folder, const QStringList &mustBeOwn)
{
    WriteInto(folder, EmbeddedFiles(), mustBeOwn);
}

void RemoveFontRegistration()
{
    if (registeredFontId >= 0)
        QFontDatabase::removeApplicationFont(registeredFontId);
    registeredFontId = -1;
}

void DeleteEmbeddedFiles()
{
    DeleteEmbeddedFiles(RuntimeFilesDir());
}

void DeleteEmbeddedFiles(const QString &folder)
{
    for (const EmbeddedFile &file : EmbeddedFiles())
        QFile::remove(JoinPath(folder, file.fileName));
}

} // namespace vyo
