#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace vyo {

// A forward-only source of bytes.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Fills `data` with up to `size` bytes; fewer only at the end of the
    // source. Raises vyo::Error when the bytes cannot be had.
    virtual qint64 read(char *data, qint64 size) = 0;
};

struct TarEntry
{
    QByteArray path; // the 100-byte name field up to its first NUL, as stored
    char type = 0;   // the type flag
    qint64 size = 0; // bytes of data that follow the header
};

// Walks a tar stream one 512-byte header after another, in archive order.
// Only the name, type and size fields are read: the ustar prefix, GNU
// long-name records and pax headers are entries like any other, and the
// header checksum is not checked. The walk ends without error at a header
// whose first byte is 0 or at a header (or the padding before it) that the
// stream does not hold in full. Links, directories, FIFOs and volume
// headers carry no data.
class TarReader
{
public:
    // `name` names the archive in error messages.
    TarReader(ByteSource &source, QString name);

    // Moves to the next entry, passing over whatever is left of the
    // current one. False at the end of the archive.
    bool next(TarEntry &entry);
    // Reads up to `size` bytes of the current entry's data; 0 at its end.
    // Raises when the stream ends before the entry's data does.
    qint64 read(char *data, qint64 size);

private:
    bool skipPadding();

    ByteSource &source_;
    QString name_;
    qint64 remaining_ = 0; // data bytes of the current entry not yet read
    qint64 padding_ = 0;   // bytes from the end of its data to the next header
    bool ended_ = false;
};

} // namespace vyo
