// Feeds arbitrary bytes as the record of a launcher update under way (a
// file in the program folder, which any program of the player can write):
// its readers must never crash or throw, and never name anything but a file
// of that folder.
#include "update/LauncherSwap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    if (!folder.isValid())
        std::abort();
    const vyo::LauncherSwapFiles files(folder.path());
    {
        QFile record(files.record);
        if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            record.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const std::optional<QString> program = vyo::SwapTargetProgram(folder.path());
    if (!program || QFileInfo(*program).absolutePath() != QFileInfo(folder.path()).absoluteFilePath())
        std::abort();
    const QString name = QFileInfo(*program).fileName();
    if (name.isEmpty() || name == QFileInfo(files.staged).fileName() || name == QFileInfo(files.record).fileName())
        std::abort();
    for (const QString &runtime : vyo::SwapRuntimeFiles(folder.path()))
        if (runtime.isEmpty() || runtime.contains(u'/') || runtime.contains(u'\\') || runtime == u".." ||
            runtime == u".")
            std::abort();
    return 0;
}
