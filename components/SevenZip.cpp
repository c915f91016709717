// Extract7z: opens an archive with 7-Zip's library, checks it (format,
// damage, links, free space) and walks its items into the target folder,
// telling the first failure in the player's words.

#include "SevenZip.h"

#include "SevenZipInterface.h"
#include "SevenZipLibrary.h"
#include "SevenZipStreams.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PathJoin.h"
#include "platform/files/FreeSpace.h"
#include "platform/program/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstring>

#include <memory>
#include <optional>
#include <utility>

namespace vyo {

using namespace sevenzip;

namespace {

QMutex &LibraryPathMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &LibraryPathOverride()
{
    static QString path;
    return path;
}

QString DamagedText(const QString &archiveName, const QString &what)
{
    return QStringLiteral("%1 is damaged (%2). Please try again.").arg(archiveName, what);
}

QString NotAnArchiveText(const QString &archiveName, ArchiveFormat format)
{
    return format == ArchiveFormat::Zip ? QStringLiteral("%1 is not a Zip archive").arg(archiveName)
                                        : QStringLiteral("%1 is not a 7z archive").arg(archiveName);
}

// What an item's result says went wrong with it; empty for success.
QString ItemFailure(std::int32_t result, const QString &item)
{
    switch (result) {
    case kOperationOk:
        return {};
    case kOperationUnsupportedMethod:
        return QStringLiteral("unsupported compression method in %1").arg(item);
    case kOperationDataError:
        return QStringLiteral("data error in %1").arg(item);
    case kOperationCrcError:
        return QStringLiteral("CRC error in %1").arg(item);
    case kOperationUnavailable:
        return QStringLiteral("data missing for %1").arg(item);
    case kOperationUnexpectedEnd:
        return QStringLiteral("unexpected end of data in %1").arg(item);
    case kOperationDataAfterEnd:
        return QStringLiteral("data after the end of %1").arg(item);
    case kOperationIsNotArc:
        return QStringLiteral("unreadable data in %1").arg(item);
    case kOperationHeadersError:
        return QStringLiteral("headers error in %1").arg(item);
    case kOperationWrongPassword:
        return QStringLiteral("encrypted data in %1").arg(item);
    default:
        return QStringLiteral("error %1 in %2").arg(result).arg(item);
    }
}

// What the archive's error flags say went wrong, the gravest first; empty
// when they name no error. kErrorFlagIsNotArc is the caller's to look at.
QString ArchiveFailure(std::uint32_t flags)
{
    const struct
    {
        std::uint32_t flag;
        const char16_t *text;
    } known[] = {
        {kErrorFlagCrcError, u"CRC error"},
        {kErrorFlagDataError, u"data error"},
        {kErrorFlagUnsupportedMethod, u"unsupported compression method"},
        {kErrorFlagUnsupportedFeature, u"unsupported feature"},
        {kErrorFlagHeadersError, u"headers error"},
        {kErrorFlagEncryptedHeadersError, u"encrypted headers"},
        {kErrorFlagUnexpectedEnd, u"unexpected end of the archive"},
        {kErrorFlagUnavailableStart, u"the start of the archive is missing"},
        {kErrorFlagUnconfirmedStart, u"the start of the archive is missing"},
        {kErrorFlagDataAfterEnd, u"data after the end of the archive"},
    };
    for (const auto &k : known) {
        if (flags & k.flag)
            return QString::fromUtf16(k.text);
    }
    flags &= ~kErrorFlagIsNotArc;
    return flags ? QStringLiteral("error flags 0x%1").arg(flags, 0, 16) : QString();
}

// Where an item's file goes: the target folder followed by the item's path,
// or nothing when that path is empty, absolute or leads out of the target.
std::optional<QString> Destination(const QString &cleanTarget, const QString &itemPath)
{
    if (itemPath.isEmpty())
        return std::nullopt;
#ifdef Q_OS_WIN
    // Both separators count on Windows; a drive or stream name is never ours.
    if (QDir::isAbsolutePath(itemPath) || itemPath.startsWith(u'\\') || itemPath.contains(u':'))
        return std::nullopt;
    const QString relative = QDir::fromNativeSeparators(itemPath);
#else
    if (itemPath.startsWith(u'/'))
        return std::nullopt;
    const QString &relative = itemPath;
#endif
    int depth = 0;
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == u"..") {
            if (--depth < 0)
                return std::nullopt;
        } else if (part != u".") {
            ++depth;
        }
    }
    if (depth == 0)
        return std::nullopt; // the target folder itself
    const QString prefix = cleanTarget.endsWith(u'/') ? cleanTarget : cleanTarget + u'/';
    const QString destination = QDir::cleanPath(prefix + relative);
    if (!destination.startsWith(prefix))
        return std::nullopt;
    return destination;
}

// Hands the library an output file for every file item, checks every
// item's result and passes the library's progress on.
class ExtractCallback final : public IArchiveExtractCallback, private RefCounted
{
public:
    ExtractCallback(const Library &library, Handler &handler, QString targetFolder, QString archiveName,
                    UnpackObserver *observer, std::shared_ptr<FailureNote> note)
        : library_(library)
        , handler_(handler)
        , target_(std::move(targetFolder))
        , archiveName_(std::move(archiveName))
        , observer_(observer)
        , note_(std::move(note))
    {
    }

    HRESULT VYO_7Z_CALL QueryInterface(const GUID &iid, void **object) override
    {
        if (iid == IID_IUnknown || iid == IID_IProgress || iid == IID_IArchiveExtractCallback) {
            *object = static_cast<IArchiveExtractCallback *>(this);
            addRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG VYO_7Z_CALL AddRef() override { return addRef(); }
    ULONG VYO_7Z_CALL Release() override { return release(); }

    HRESULT VYO_7Z_CALL SetTotal(std::uint64_t total) override
    {
        if (observer_)
            observer_->unpackTotal(total);
        return S_OK;
    }
    HRESULT VYO_7Z_CALL SetCompleted(const std::uint64_t *completed) override
    {
        if (observer_ && completed)
            observer_->unpackCompleted(*completed);
        return S_OK;
    }

    HRESULT VYO_7Z_CALL GetStream(std::uint32_t index, ISequentialOutStream **stream,
                                  std::int32_t askExtractMode) override
    {
        *stream = nullptr;
        file_.reset();
        // The item's path names it in messages, whatever is done with it.
        PropValue path(library_);
        HRESULT result = handler_.property(index, kpidPath, path.get());
        if (result != S_OK)
            return result;
        item_ = path.text();
        if (askExtractMode != kExtractModeExtract)
            return S_OK;

        PropValue isDir(library_);
        result = handler_.property(index, kpidIsDir, isDir.get());
        if (result != S_OK)
            return result;
        if (isDir.isTrue())
            return S_OK;

        const std::optional<QString> destination = Destination(target_, item_);
        if (!destination)
            return S_OK;
        if (observer_)
            observer_->unpackFile(item_);

        const QString folder = QFileInfo(*destination).path();
        if (!QDir().mkpath(folder)) {
            note_->set(QStringLiteral("Cannot create folder \"%1\"").arg(QDir::toNativeSeparators(folder)), true);
            return E_FAIL;
        }
        auto file = std::make_shared<QFile>(*destination);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            note_->set(QStringLiteral("Cannot create file \"%1\". %2")
                           .arg(QDir::toNativeSeparators(*destination), file->errorString()),
                       true);
            return E_FAIL;
        }
        file_ = file;
        *stream = new OutFileStream(std::move(file), note_);
        return S_OK;
    }

    HRESULT VYO_7Z_CALL PrepareOperation(std::int32_t) override { return S_OK; }

    // The end of an item: its file is closed here, so that what the system
    // says about the last of its data is heard.
    HRESULT VYO_7Z_CALL SetOperationResult(std::int32_t result) override
    {
        const std::shared_ptr<QFile> file = std::exchange(file_, nullptr);
        if (file) {
            file->close();
            if (file->error() != QFileDevice::NoError) {
                note_->set(QStringLiteral("Unable to write \"%1\": %2")
                               .arg(QDir::toNativeSeparators(file->fileName()), file->errorString()),
                           true);
                return E_FAIL;
            }
        }
        const QString failure = ItemFailure(result, item_.isEmpty() ? QStringLiteral("an item") : item_);
        if (failure.isEmpty())
            return S_OK;
        note_->set(DamagedText(archiveName_, failure));
        return E_ABORT;
    }

private:
    const Library &library_;
    Handler &handler_;
    QString target_;
    QString archiveName_;
    UnpackObserver *observer_;
    std::shared_ptr<FailureNote> note_;
    std::shared_ptr<QFile> file_; // the file of the item under way
    QString item_;                // its path in the archive
};

// Closes the archive on every path once opening has been tried, before the
// handler is released.
class OpenedArchive
{
public:
    explicit OpenedArchive(Handler &handler)
        : handler_(handler)
    {
    }
    ~OpenedArchive() { handler_.close(); }
    OpenedArchive(const OpenedArchive &) = delete;
    OpenedArchive &operator=(const OpenedArchive &) = delete;

private:
    Handler &handler_;
};

} // namespace

QString SevenZipLibraryName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("7z.dll");
#else
    return QStringLiteral("7z.so");
#endif
}

QString SevenZipLibraryPath()
{
    {
        QMutexLocker lock(&LibraryPathMutex());
        if (!LibraryPathOverride().isEmpty())
            return LibraryPathOverride();
    }
    return JoinPath(RuntimeFilesDir(), SevenZipLibraryName());
}

void SetSevenZipLibraryPath(const QString &path)
{
    QMutexLocker lock(&LibraryPathMutex());
    LibraryPathOverride() = path;
}

namespace {

// The archive's error flags; 0 when the handler has none to tell.
std::uint32_t ErrorFlags(const Library &library, Handler &handler)
{
    PropValue flags(library);
    if (handler.archiveProperty(kpidErrorFlags, flags.get()) != S_OK)
        return 0;
    return static_cast<std::uint32_t>(flags.number().value_or(0));
}

// The bytes the archive's files take once unpacked.
std::uint64_t UnpackedSize(const Library &library, Handler &handler)
{
    std::uint32_t count = 0;
    if (handler.itemCount(&count) != S_OK)
        return 0;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        PropValue size(library);
        if (handler.property(i, kpidSize, size.get()) == S_OK)
            total += size.number().value_or(0);
    }
    return total;
}

// Whether an item is a link of some kind: a symbolic or hard link in the
// Unix mode or the link properties, or a Windows reparse point.
bool IsLink(const Library &library, Handler &handler, std::uint32_t index)
{
    constexpr std::uint32_t kReparsePoint = 0x400;   // FILE_ATTRIBUTE_REPARSE_POINT
    constexpr std::uint32_t kUnixExtension = 0x8000; // the high 16 bits hold the Unix mode
    constexpr std::uint32_t kTypeMask = 0170000;
    constexpr std::uint32_t kSymbolicLink = 0120000;
    {
        PropValue attrib(library);
        if (handler.property(index, kpidAttrib, attrib.get()) == S_OK) {
            if (const std::optional<std::uint64_t> value = attrib.number()) {
                const auto bits = static_cast<std::uint32_t>(*value);
                if ((bits & kReparsePoint) || ((bits & kUnixExtension) && ((bits >> 16) & kTypeMask) == kSymbolicLink))
                    return true;
            }
        }
    }
    {
        PropValue mode(library);
        if (handler.property(index, kpidPosixAttrib, mode.get()) == S_OK) {
            if (const std::optional<std::uint64_t> value = mode.number();
                value && (*value & kTypeMask) == kSymbolicLink)
                return true;
        }
    }
    for (const PROPID id : {kpidSymLink, kpidHardLink}) {
        PropValue target(library);
        if (handler.property(index, id, target.get()) == S_OK && !target.text().isEmpty())
            return true;
    }
    return false;
}

// Refuses an archive that holds a link before anything is written: what a
// link points at is not the archive's to decide.
void RefuseLinks(const Library &library, Handler &handler, const QString &archiveName)
{
    std::uint32_t count = 0;
    if (const HRESULT result = handler.itemCount(&count); result != S_OK)
        throw Error(ResultText(result));
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!IsLink(library, handler, i))
            continue;
        PropValue path(library);
        const QString item = handler.property(i, kpidPath, path.get()) == S_OK ? path.text() : QString();
        throw Error(QStringLiteral("%1 holds a link (\"%2\"); archives with links are not installed.")
                        .arg(archiveName, item.isEmpty() ? QStringLiteral("item %1").arg(i + 1) : item));
    }
}

// 7-Zip's multi-threaded decoder of a solid 7z runs ahead of the writes
// and keeps what it has decoded, so by default its memory grows with the
// archive (about 1.4 GiB for a 1 GiB one). The base installation is the
// largest archive a player unpacks, on machines that run a 2004 game: the
// decoder gets at most DecoderThreads threads, and no more of them than
// DecoderMemoryLimit holds (an LZMA2 thread keeps an input and an output
// block of about four times the dictionary each; the library does that
// count). The rest of the process stays well under 32 MiB.
constexpr std::uint32_t DecoderThreads = 2;
constexpr std::uint64_t DecoderMemoryLimit = 224ull << 20;

void BoundDecoderMemory(Handler &handler)
{
    const wchar_t *const names[] = {L"mt", L"memuse"};
    PROPVARIANT values[2];
    std::memset(values, 0, sizeof values);
    values[0].vt = VT_UI4;
    values[0].ulVal = DecoderThreads;
    values[1].vt = VT_UI8;
    values[1].uhVal = DecoderMemoryLimit;
    if (handler.setProperties(names, values, 2) == S_OK)
        return;
    // A library that does not know the memory setting (7-Zip before its
    // version 23, the Windows build's among them) refuses both: the thread
    // count alone still bounds the decoder's blocks.
    const HRESULT threadsOnly = handler.setProperties(names, values, 1);
    if (threadsOnly == S_OK)
        log::Info(
            QStringLiteral("7-Zip's library takes no decoder memory limit; %1 decoder threads").arg(DecoderThreads));
    else
        log::Warning(QStringLiteral("7-Zip's library takes no decoder settings (%1); its defaults are used")
                         .arg(ResultText(threadsOnly)));
}

} // namespace

void Extract7z(const QString &archivePath, ArchiveFormat format, const QString &targetFolder,
               const ExtractOptions &options)
{
    const QString archiveName = options.archiveName.isEmpty() ? QFileInfo(archivePath).fileName() : options.archiveName;
    // Declaration order is release order in reverse: files and interfaces go
    // before the library that implements them is unloaded.
    const Library library(options.libraryPath.isEmpty() ? SevenZipLibraryPath() : options.libraryPath);
    Handler handler(library.createHandler(format == ArchiveFormat::Zip ? CLSID_FormatZip : CLSID_Format7z));
    if (format == ArchiveFormat::SevenZip)
        BoundDecoderMemory(handler);

    ComPtr<InFileStream> input(new InFileStream(archivePath));
    if (!input->open()) {
        throw Error(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(archivePath), input->errorString()));
    }

    const ComPtr<OpenCallback> openCallback(new OpenCallback);
    const std::uint64_t maxCheckStartPosition = 1u << 20;
    const OpenedArchive opened(handler);
    HRESULT result = handler.open(input.get(), &maxCheckStartPosition, openCallback.get());
    // Open answers S_FALSE for a file that is not in the chosen format; the
    // error flags tell a damaged archive of that format apart.
    const std::uint32_t openFlags = ErrorFlags(library, handler);
    if (result == S_FALSE || (result == S_OK && (openFlags & kErrorFlagIsNotArc))) {
        const QString damage = ArchiveFailure(openFlags);
        throw Error(damage.isEmpty() ? NotAnArchiveText(archiveName, format) : DamagedText(archiveName, damage));
    }
    if (result != S_OK)
        throw Error(ResultText(result));
    if (const QString damage = ArchiveFailure(openFlags); !damage.isEmpty())
        throw Error(DamagedText(archiveName, damage));

    // An empty target means the current folder, never the root.
    const QString folder = targetFolder.isEmpty() ? QDir::currentPath() : QDir::fromNativeSeparators(targetFolder);
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    RefuseLinks(library, handler, archiveName);
    const auto targetFailure = [&options] {
        if (options.failedInTarget)
            *options.failedInTarget = true;
    };
    try {
        RequireFreeSpace(target, UnpackedSize(library, handler));
    } catch (const Error &) {
        targetFailure();
        throw;
    }

    auto note = std::make_shared<FailureNote>();
    const ComPtr<ExtractCallback> extractCallback(
        new ExtractCallback(library, handler, target, archiveName, options.observer, note));
    result = handler.extractAll(extractCallback.get());
    // A disk that filled up while unpacking is told as such, whatever the
    // write that met it.
    if (note->inTarget) {
        targetFailure();
        throw Error(WithDiskFullNote(target, archiveName, note->message));
    }
    if (result != S_OK)
        throw Error(note->message.isEmpty() ? ResultText(result) : note->message);
    if (!note->message.isEmpty())
        throw Error(note->message);
    if (const QString damage = ArchiveFailure(ErrorFlags(library, handler)); !damage.isEmpty())
        throw Error(DamagedText(archiveName, damage));
}

} // namespace vyo
