#include "EmbeddedFiles.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/RuntimeFolder.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QResource>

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

void WriteResource(const EmbeddedFile &file, const QString &path)
{
    const QResource resource(QStringLiteral(":/") + file.resourceType + u'/' + file.resourceName);
    if (!resource.isValid())
        throw Error(QStringLiteral("Resource %1 not found").arg(file.resourceName));
    // A resource stored as it is (7-Zip's library: 2.7 MB) is written
    // straight from the program's own pages, without a copy.
    const QByteArray content =
        resource.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()))
            : resource.uncompressedData();

    // Written under a temporary name and renamed at the end, so that a failed
    // write never leaves a partial file that a later start would keep.
    QString error;
    if (!WriteNewFile(path, content, &error))
        throw Error(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), error));
}

// Removes what an earlier start cut short left in `folder`: temporary
// copies of the runtime files ("7z.so.Ab12Cd", six random letters and
// digits, as WriteNewFile names them) and the files of the write test
// (".write-test-<process id>"). Regular files only; a link is the player's.
void RemoveRuntimeLeftovers(const QString &folder)
{
    QStringList names;
    for (const EmbeddedFile &file : EmbeddedFiles())
        names.append(QRegularExpression::escape(file.fileName));
    const QRegularExpression leftover(
        QStringLiteral(R"(^(?:(?:%1)\.[A-Za-z0-9]{6}|\.write-test-[0-9]+)$)").arg(names.join(u'|')));
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !leftover.match(entry.fileName()).hasMatch())
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            log::Info(QStringLiteral("Removed %1, left by an earlier start")
                          .arg(QDir::toNativeSeparators(entry.absoluteFilePath())));
        else
            log::Warning(QStringLiteral("Could not remove %1; trying again at the next start")
                             .arg(QDir::toNativeSeparators(entry.absoluteFilePath())));
    }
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
    const QString folder = RuntimeFilesDir();
    // The program folder exists; a private per-user folder may not yet.
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    log::Info(QStringLiteral("Runtime files in %1").arg(QDir::toNativeSeparators(folder)));
    ExtractEmbeddedFiles(folder);
}

void ExtractEmbeddedFiles(const QString &folder)
{
    InitEmbeddedResources();
    RemoveRuntimeLeftovers(folder);
    for (const EmbeddedFile &file : EmbeddedFiles()) {
        const QString path = JoinPath(folder, file.fileName);
        // Only the name is tested: an existing file is kept whatever it holds.
        if (!QFileInfo::exists(path))
            WriteResource(file, path);
        if (file.fileName == FontFileName) {
            RemoveFontRegistration();
            // Registered from the file's bytes, not its name: Windows' font
            // database keeps a font file open while it is registered, and
            // the file has to go at exit.
            QFile font(path);
            if (font.open(QIODevice::ReadOnly))
                registeredFontId = QFontDatabase::addApplicationFontFromData(font.readAll());
        }
    }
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
