// Feeds arbitrary bytes to the tar walk, once as a raw tar stream and once
// as gzip data. The walk must end or raise vyo::Error, never crash, and
// never hand out more data than an entry declares.
#include "dxvk/GzipReader.h"
#include "dxvk/TarReader.h"
#include "platform/Error.h"

#include <QBuffer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class MemorySource : public vyo::ByteSource
{
public:
    MemorySource(const char *data, qint64 size)
        : data_(data)
        , size_(size)
    {
    }
    qint64 read(char *out, qint64 size) override
    {
        const qint64 n = std::min(size, size_ - at_);
        std::memcpy(out, data_ + at_, std::size_t(n));
        at_ += n;
        return n;
    }

private:
    const char *data_;
    qint64 size_;
    qint64 at_ = 0;
};

void Walk(vyo::ByteSource &source)
{
    vyo::TarReader tar(source, QStringLiteral("fuzz.tar.gz"));
    vyo::TarEntry entry;
    char buffer[700]; // not a multiple of 512 on purpose
    int entries = 0;
    while (tar.next(entry) && ++entries < 10000) {
        if (entry.size < 0 || entry.path.size() > 100 || entry.path.contains('\0'))
            std::abort();
        if (entries % 2 == 0)
            continue; // every other entry is passed over unread
        qint64 total = 0;
        for (qint64 n; (n = tar.read(buffer, sizeof buffer)) > 0;)
            total += n;
        if (total != entry.size)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    try {
        MemorySource raw(bytes, qint64(size));
        Walk(raw);
    } catch (const vyo::Error &) {
    }
    try {
        QByteArray compressed = QByteArray::fromRawData(bytes, qsizetype(size));
        QBuffer device(&compressed);
        device.open(QIODevice::ReadOnly);
        vyo::GzipReader gzip(device, QStringLiteral("fuzz.tar.gz"));
        Walk(gzip);
        gzip.readToEnd();
    } catch (const vyo::Error &) {
    }
    return 0;
}
