// The reads, seeks and writes of the streams handed to 7-Zip's library.

#include "SevenZipStreams.h"

#include <QDir>

namespace vyo::sevenzip {

HRESULT VYO_7Z_CALL InFileStream::Read(void *data, std::uint32_t size, std::uint32_t *processed)
{
    // Cleared before anything can fail, so every early return below leaves a count of 0.
    if (processed)
        *processed = 0;
    if (size == 0)
        return S_OK;
    const qint64 got = file_.read(static_cast<char *>(data), size);
    if (got < 0)
        return E_FAIL;
    // The count may be below size; at the end of the file it is 0 with S_OK, which tells the
    // library that no data is left.
    if (processed)
        *processed = static_cast<std::uint32_t>(got);
    return S_OK;
}

HRESULT VYO_7Z_CALL InFileStream::Seek(std::int64_t offset, std::uint32_t origin, std::uint64_t *newPosition)
{
    qint64 base = 0;
    switch (origin) {
    case 0:
        break;
    case 1:
        base = file_.pos();
        break;
    case 2:
        base = file_.size();
        break;
    default:
        return E_INVALIDARG;
    }
    // In a file of 100 bytes, origin 2 with offset -10 gives 90; offset -101 gives -1, which is
    // refused before the file position changes.
    const qint64 target = base + offset;
    if (target < 0)
        return E_INVALIDARG;
    if (!file_.seek(target))
        return E_FAIL;
    if (newPosition)
        *newPosition = static_cast<std::uint64_t>(target);
    return S_OK;
}

HRESULT VYO_7Z_CALL OutFileStream::Write(const void *data, std::uint32_t size, std::uint32_t *processed)
{
    if (processed)
        *processed = 0;
    if (size == 0)
        return S_OK;
    const qint64 written = file_->write(static_cast<const char *>(data), size);
    // A partial write counts as a failure too, so processed holds either the full size or 0.
    if (written != static_cast<qint64>(size)) {
        note_->set(QStringLiteral("Unable to write \"%1\": %2")
                       .arg(QDir::toNativeSeparators(file_->fileName()), file_->errorString()),
                   true);
        return E_FAIL;
    }
    if (processed)
        *processed = size;
    return S_OK;
}

} // namespace vyo::sevenzip
