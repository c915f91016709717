#include "PeVersionResource.h"

#include <algorithm>
#include <vector>

namespace vyo {

namespace {

constexpr quint32 ResourceTypeVersion = 16; // RT_VERSION
constexpr quint32 FixedInfoSignature = 0xFEEF04BDu;
constexpr quint32 SubdirectoryBit = 0x80000000u;

// Little-endian reads that fail, instead of reading past the end, when the
// field does not lie wholly inside the bytes.
class Bytes
{
public:
    explicit Bytes(QByteArrayView bytes)
        : bytes_(bytes)
    {
    }

    std::optional<quint32> read(quint64 at, int width) const
    {
        if (at > quint64(bytes_.size()) || quint64(bytes_.size()) - at < quint64(width))
            return std::nullopt;
        quint32 value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = value << 8 | quint8(bytes_[qsizetype(at) + i]);
        return value;
    }
    std::optional<quint32> u16(quint64 at) const { return read(at, 2); }
    std::optional<quint32> u32(quint64 at) const { return read(at, 4); }

private:
    QByteArrayView bytes_;
};

struct Section
{
    quint32 address = 0;
    quint32 size = 0;
    quint32 fileOffset = 0;
    quint32 fileSize = 0;
};

class PeFile
{
public:
    explicit PeFile(QByteArrayView program)
        : bytes_(program)
    {
        parse();
    }

    bool valid() const { return valid_; }
    quint32 resourceTable() const { return resourceTable_; }

    // The file offset of the `length` bytes at relative virtual address
    // `rva`, when they lie wholly inside one section's bytes in the file.
    std::optional<quint64> fileOffset(quint32 rva, quint32 length) const
    {
        for (const Section &s : sections_) {
            const quint64 inFile = std::min(s.size == 0 ? s.fileSize : s.size, s.fileSize);
            if (rva >= s.address && quint64(rva) - s.address + length <= inFile)
                return quint64(s.fileOffset) + (rva - s.address);
        }
        return std::nullopt;
    }

    const Bytes &bytes() const { return bytes_; }

private:
    void parse()
    {
        if (bytes_.u16(0) != 0x5A4Du) // "MZ"
            return;
        const std::optional<quint32> header = bytes_.u32(0x3C);
        if (!header || bytes_.u32(*header) != 0x00004550u) // "PE\0\0"
            return;
        const quint64 coff = quint64(*header) + 4;
        const std::optional<quint32> sectionCount = bytes_.u16(coff + 2);
        const std::optional<quint32> optionalSize = bytes_.u16(coff + 16);
        const quint64 optional = coff + 20;
        const std::optional<quint32> magic = bytes_.u16(optional);
        if (!sectionCount || !optionalSize || !magic)
            return;
        // PE32 and PE32+ differ in where the data directories begin.
        quint64 directories = 0;
        if (*magic == 0x10B)
            directories = optional + 96;
        else if (*magic == 0x20B)
            directories = optional + 112;
        else
            return;
        const std::optional<quint32> directoryCount = bytes_.u32(directories - 4);
        if (!directoryCount)
            return;
        valid_ = true;
        // Directory 2 is the resource table; a program without one has no
        // version resource.
        if (*directoryCount > 2 && directories + 3 * 8 <= optional + *optionalSize)
            resourceTable_ = bytes_.u32(directories + 2 * 8).value_or(0);
        const quint64 table = optional + *optionalSize;
        for (quint32 i = 0; i < *sectionCount; ++i) {
            const quint64 at = table + quint64(i) * 40;
            const auto size = bytes_.u32(at + 8), address = bytes_.u32(at + 12), fileSize = bytes_.u32(at + 16),
                       fileOffset = bytes_.u32(at + 20);
            if (!size || !address || !fileSize || !fileOffset)
                break;
            sections_.push_back({*address, *size, *fileOffset, *fileSize});
        }
    }

    Bytes bytes_;
    bool valid_ = false;
    quint32 resourceTable_ = 0;
    std::vector<Section> sections_;
};

// Walks the resource tree under RT_VERSION (type → name → language → data)
// and reads the fixed part of each version block it leads to.
class VersionWalk
{
public:
    explicit VersionWalk(const PeFile &pe)
        : pe_(pe)
        , bytes_(pe.bytes())
    {
    }

    PeVersionResource run()
    {
        PeVersionResource result;
        result.isProgram = pe_.valid();
        if (!pe_.valid() || pe_.resourceTable() == 0)
            return result;
        const std::optional<quint64> root = pe_.fileOffset(pe_.resourceTable(), 16);
        if (!root)
            return result;
        root_ = *root;
        const std::optional<quint32> types = entryOf(root_, ResourceTypeVersion);
        if (types && (*types & SubdirectoryBit))
            walk(*types & ~SubdirectoryBit, 1);
        result.version = conflict_ ? std::nullopt : found_;
        result.conflict = conflict_;
        return result;
    }

private:
    // The offset word of the entry with id `id` in the directory at file
    // offset `directory`.
    std::optional<quint32> entryOf(quint64 directory, quint32 id) const
    {
        const auto named = bytes_.u16(directory + 12), ids = bytes_.u16(directory + 14);
        if (!named || !ids)
            return std::nullopt;
        for (quint32 i = 0; i < *named + *ids; ++i) {
            const quint64 entry = directory + 16 + quint64(i) * 8;
            if (bytes_.u32(entry) == id)
                return bytes_.u32(entry + 4);
        }
        return std::nullopt;
    }

    // The directory at `offset` from the table's start, `depth` levels
    // below the root: names, then languages, then data entries.
    void walk(quint32 offset, int depth)
    {
        // A tree is three levels deep; a deeper one loops.
        if (depth > 2 || ++visited_ > 4096)
            return;
        const quint64 directory = root_ + offset;
        const auto named = bytes_.u16(directory + 12), ids = bytes_.u16(directory + 14);
        if (!named || !ids)
            return;
        for (quint32 i = 0; i < *named + *ids; ++i) {
            const std::optional<quint32> target = bytes_.u32(directory + 16 + quint64(i) * 8 + 4);
            if (!target)
                return;
            if (*target & SubdirectoryBit)
                walk(*target & ~SubdirectoryBit, depth + 1);
            else if (depth == 2)
                readData(root_ + *target);
        }
    }

    // A data entry: the block's address and size; the block is
    // VS_VERSIONINFO: length, value length, type, "VS_VERSION_INFO",
    // padding to four bytes, then VS_FIXEDFILEINFO.
    void readData(quint64 entry)
    {
        const auto address = bytes_.u32(entry), size = bytes_.u32(entry + 4);
        if (!address || !size)
            return;
        constexpr quint32 KeyEnd = 6 + 32; // header and the key with its terminator
        constexpr quint32 FixedStart = 40; // KeyEnd padded to four bytes
        if (*size < FixedStart + 16)
            return;
        const std::optional<quint64> block = pe_.fileOffset(*address, FixedStart + 16);
        if (!block)
            return;
        static const char16_t key[] = u"VS_VERSION_INFO";
        for (quint32 i = 0; i < 16; ++i)
            if (bytes_.u16(*block + 6 + quint64(i) * 2) != quint32(key[i]))
                return;
        static_assert(KeyEnd <= FixedStart);
        if (bytes_.u32(*block + FixedStart) != FixedInfoSignature)
            return;
        // A section may claim more bytes than the file has: read checked.
        const auto high = bytes_.u32(*block + FixedStart + 8), low = bytes_.u32(*block + FixedStart + 12);
        if (!high || !low)
            return;
        const QString version =
            QStringLiteral("%1.%2.%3.%4").arg(*high >> 16).arg(*high & 0xFFFF).arg(*low >> 16).arg(*low & 0xFFFF);
        if (found_ && *found_ != version)
            conflict_ = true;
        found_ = version;
    }

    const PeFile &pe_;
    const Bytes &bytes_;
    quint64 root_ = 0;
    int visited_ = 0;
    std::optional<QString> found_;
    bool conflict_ = false;
};

} // namespace

PeVersionResource ReadPeVersionResource(QByteArrayView program)
{
    const PeFile pe(program);
    return VersionWalk(pe).run();
}

} // namespace vyo
