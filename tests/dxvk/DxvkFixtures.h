#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace vyo::test {

// One member of a tar archive made by tests/dxvk/make_tar.py.
struct TarMember
{
    enum class Kind { File, Dir, Symlink, Hardlink };
    TarMember(QString name, QByteArray data)
        : name(std::move(name))
        , data(std::move(data))
    {
    }
    static TarMember Dir(QString name)
    {
        TarMember m(std::move(name), {});
        m.kind = Kind::Dir;
        return m;
    }
    static TarMember Symlink(QString name, QString target)
    {
        TarMember m(std::move(name), {});
        m.kind = Kind::Symlink;
        m.linkTarget = std::move(target);
        return m;
    }
    static TarMember Hardlink(QString name, QString target)
    {
        TarMember m = Symlink(std::move(name), std::move(target));
        m.kind = Kind::Hardlink;
        return m;
    }

    QString name;
    QByteArray data;
    Kind kind = Kind::File;
    QString linkTarget;
};

struct TarOptions
{
    QString format = QStringLiteral("gnu"); // "gnu", "pax" or "ustar"
    bool gzip = true;
    std::optional<qint64> cut; // keep only this many bytes of the tar stream
    int gzipMembers = 1;       // split the stream into this many gzip members

    TarOptions &withFormat(const char *f)
    {
        format = QString::fromLatin1(f);
        return *this;
    }
    TarOptions &withoutGzip()
    {
        gzip = false;
        return *this;
    }
    TarOptions &cutAt(qint64 bytes)
    {
        cut = bytes;
        return *this;
    }
    TarOptions &inGzipMembers(int count)
    {
        gzipMembers = count;
        return *this;
    }
};

// Writes an archive with Python's tarfile module; fails the test when the
// tool fails.
void MakeTar(const QString &output, const std::vector<TarMember> &members, const TarOptions &options = {});

// The bytes of a string literal, NUL bytes inside it included.
template <std::size_t N> QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

// `size` reproducible bytes that do not compress.
QByteArray RandomBytes(qsizetype size, quint32 seed);

// The names in `dir` (hidden ones included), sorted.
QStringList FilesIn(const QString &dir);

} // namespace vyo::test
