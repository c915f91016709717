#include "GzipReader.h"

#include "platform/Error.h"

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vyo {
namespace {

constexpr qsizetype kInputBlock = 256 * 1024;
// inflate() counts in 32-bit units.
constexpr qint64 kLargestOutput = 1 << 30;

} // namespace

struct GzipReader::Stream
{
    z_stream z{};
    bool initialised = false;
    ~Stream()
    {
        if (initialised)
            inflateEnd(&z);
    }
};

GzipReader::GzipReader(QIODevice &compressed, QString name)
    : compressed_(compressed)
    , name_(std::move(name))
    , stream_(std::make_unique<Stream>())
    , input_(kInputBlock, Qt::Uninitialized)
{
    // 16 + MAX_WBITS: gzip wrapper, checked header and trailer.
    if (inflateInit2(&stream_->z, 16 + MAX_WBITS) != Z_OK)
        throw Error(QStringLiteral("Unable to unpack \"%1\": out of memory.").arg(name_));
    stream_->initialised = true;
}

GzipReader::~GzipReader() = default;

qint64 GzipReader::read(char *data, qint64 size)
{
    z_stream &z = stream_->z;
    qint64 produced = 0;
    while (produced < size && !ended_) {
        if (z.avail_in == 0 && !refill())
            cutShort();
        const qint64 chunk = std::min(size - produced, kLargestOutput);
        z.next_out = reinterpret_cast<Bytef *>(data + produced);
        z.avail_out = static_cast<uInt>(chunk);
        const int rc = inflate(&z, Z_NO_FLUSH);
        produced += chunk - z.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = !startNextMember();
        } else if (rc == Z_BUF_ERROR && z.avail_in == 0) {
            continue; // all input taken in; the loop fetches more
        } else if (rc != Z_OK) {
            damaged(z.msg);
        }
    }
    return produced;
}

void GzipReader::readToEnd()
{
    char scratch[16 * 1024];
    while (read(scratch, sizeof scratch) == qint64(sizeof scratch)) {
    }
}

// Moves the compressed bytes not yet taken to the front of the buffer and
// reads more behind them. False when the device has no more.
bool GzipReader::refill()
{
    z_stream &z = stream_->z;
    if (z.avail_in > 0 && z.next_in != reinterpret_cast<Bytef *>(input_.data()))
        std::memmove(input_.data(), z.next_in, z.avail_in);
    const qint64 n = compressed_.read(input_.data() + z.avail_in, input_.size() - z.avail_in);
    if (n < 0)
        throw Error(QStringLiteral("Unable to read file \"%1\": %2").arg(name_, compressed_.errorString()));
    z.next_in = reinterpret_cast<Bytef *>(input_.data());
    z.avail_in += static_cast<uInt>(n);
    return n > 0;
}

// After a member's trailer: true when another gzip member follows (and the
// stream is ready for it), false when the data ends here.
bool GzipReader::startNextMember()
{
    z_stream &z = stream_->z;
    while (z.avail_in < 2 && refill()) {
    }
    if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b)
        return false;
    if (inflateReset(&z) != Z_OK)
        damaged(z.msg);
    return true;
}

void GzipReader::damaged(const char *detail) const
{
    throw Error(QStringLiteral("The archive \"%1\" is damaged: %2.")
                    .arg(name_, detail ? QString::fromUtf8(detail) : QStringLiteral("invalid gzip data")));
}

void GzipReader::cutShort() const
{
    throw Error(QStringLiteral("The archive \"%1\" is cut short.").arg(name_));
}

} // namespace vyo
