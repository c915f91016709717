#pragma once

#include "dxvk/TarReader.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace vyo {

// The decompressed bytes of gzip data read from a device, in one pass.
// Members written one after another are read as one stream, as gzip does;
// bytes after the last member that do not start another member are
// ignored. Damaged data (including a wrong CRC or length in a member's
// trailer) and data that ends inside a member raise vyo::Error naming
// `name`.
class GzipReader : public ByteSource
{
public:
    GzipReader(QIODevice &compressed, QString name);
    ~GzipReader() override;
    GzipReader(const GzipReader &) = delete;
    GzipReader &operator=(const GzipReader &) = delete;

    // Fills `data` with up to `size` bytes; fewer only at the end of the
    // gzip data.
    qint64 read(char *data, qint64 size) override;
    // Decompresses and drops the rest, so that every trailer is checked.
    void readToEnd();

private:
    struct Stream;
    bool refill();
    bool startNextMember();
    [[noreturn]] void damaged(const char *detail) const;
    [[noreturn]] void cutShort() const;

    QIODevice &compressed_;
    QString name_;
    std::unique_ptr<Stream> stream_;
    QByteArray input_;
    bool inputEnded_ = false;
    bool ended_ = false;
};

} // namespace vyo
