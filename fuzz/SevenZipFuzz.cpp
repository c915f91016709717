// Feeds arbitrary bytes to Extract7z, once as a 7z archive and once as a Zip
// archive, through the real archive library. The unpack must end or raise
// vyo::Error, never crash, and never write outside its target folder.
#include "components/SevenZip.h"
#include "platform/Error.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <sys/resource.h>

namespace {

struct Workspace
{
    Workspace()
    {
        if (!dir.isValid())
            std::abort();
        // A file larger than this fails its write (EFBIG) instead of filling
        // the disk: archives that unpack to gigabytes are easy to make.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16 * 1024 * 1024, 16 * 1024 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        vyo::SetSevenZipLibraryPath(QStringLiteral(VYO_FUZZ_7Z_LIBRARY));
        QDir().mkpath(dir.filePath(QStringLiteral("box/target")));
    }
    QTemporaryDir dir;
};

// Whatever the archive says, nothing may appear in "box" beside "target".
void CheckNothingEscaped(const QString &box)
{
    const QStringList entries =
        QDir(box).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries != QStringList{QStringLiteral("target")})
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Workspace workspace;
    const QString archive = workspace.dir.filePath(QStringLiteral("input"));
    const QString box = workspace.dir.filePath(QStringLiteral("box"));
    const QString target = workspace.dir.filePath(QStringLiteral("box/target"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    for (const vyo::ArchiveFormat format : {vyo::ArchiveFormat::SevenZip, vyo::ArchiveFormat::Zip}) {
        vyo::ExtractOptions options;
        options.archiveName = QStringLiteral("fuzz");
        try {
            vyo::Extract7z(archive, format, target, options);
        } catch (const vyo::Error &) {
        }
        CheckNothingEscaped(box);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
    }
    return 0;
}
