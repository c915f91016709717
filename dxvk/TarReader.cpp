#include "TarReader.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace vyo {
namespace {

constexpr qint64 kBlock = 512;
constexpr int kNameOffset = 0;
constexpr int kNameSize = 100;
constexpr int kSizeOffset = 124;
constexpr int kSizeSize = 12;
constexpr int kTypeOffset = 156;
// Beyond this a size field is not a size: 2^62 bytes.
constexpr qint64 kLargestSize = qint64(1) << 62;

// The size field: octal digits after optional spaces, ended by anything
// else; or GNU's base-256 form (first byte 0x80) for large sizes.
// Nothing when the field cannot be a size.
std::optional<qint64> ParseSize(const unsigned char *field)
{
    qint64 value = 0;
    if (field[0] & 0x80) {
        if (field[0] != 0x80)
            return std::nullopt; // negative or not a base-256 number
        for (int i = 1; i < kSizeSize; ++i) {
            if (value >= kLargestSize >> 8)
                return std::nullopt;
            value = (value << 8) | field[i];
        }
        return value;
    }
    int i = 0;
    while (i < kSizeSize && field[i] == ' ')
        ++i;
    for (; i < kSizeSize && field[i] >= '0' && field[i] <= '7'; ++i)
        value = value * 8 + (field[i] - '0'); // at most 12 digits: 2^36
    return value;
}

bool CarriesNoData(char type)
{
    switch (type) {
    case '1': // hard link
    case '2': // symbolic link
    case '5': // directory
    case '6': // FIFO
    case 'V': // volume header
        return true;
    default:
        return false;
    }
}

} // namespace

TarReader::TarReader(ByteSource &source, QString name)
    : source_(source)
    , name_(std::move(name))
{
}

bool TarReader::next(TarEntry &entry)
{
    if (ended_)
        return false;
    char scratch[16 * 1024];
    while (read(scratch, sizeof scratch) > 0) {
        // the rest of the current entry's data is not wanted
    }
    if (!skipPadding()) {
        ended_ = true;
        return false;
    }
    unsigned char header[kBlock];
    if (source_.read(reinterpret_cast<char *>(header), kBlock) < kBlock || header[0] == 0) {
        ended_ = true;
        return false;
    }
    const auto *name = header + kNameOffset;
    const auto *nul = static_cast<const unsigned char *>(std::memchr(name, 0, kNameSize));
    entry.path = QByteArray(reinterpret_cast<const char *>(name), nul ? nul - name : kNameSize);
    entry.type = static_cast<char>(header[kTypeOffset]);
    const std::optional<qint64> size = ParseSize(header + kSizeOffset);
    if (!size)
        throw Error(QStringLiteral("The archive \"%1\" is damaged: an entry has an invalid size.").arg(name_));
    entry.size = CarriesNoData(entry.type) ? 0 : *size;
    remaining_ = entry.size;
    padding_ = (kBlock - entry.size % kBlock) % kBlock;
    return true;
}

qint64 TarReader::read(char *data, qint64 size)
{
    const qint64 wanted = std::min(size, remaining_);
    if (wanted <= 0)
        return 0;
    const qint64 got = source_.read(data, wanted);
    if (got < wanted)
        throw Error(QStringLiteral("The archive \"%1\" is cut short.").arg(name_));
    remaining_ -= got;
    return got;
}

// Passes over the bytes between the end of an entry's data and the next
// header. False when the stream ends first.
bool TarReader::skipPadding()
{
    char scratch[kBlock];
    const qint64 count = std::exchange(padding_, 0);
    return count == 0 || source_.read(scratch, count) == count;
}

} // namespace vyo
