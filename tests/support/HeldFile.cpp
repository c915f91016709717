/*
 * Keeps a file open from a second process, with a ready file as the signal between the two. The
 * constructor blocks until that file appears or the holder ends, and the destructor ends a holder
 * that still runs.
 */
#include "HeldFile.h"

#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vyo::test {

HeldFile::HeldFile(const QString &path, int holdMs)
{
    const QString ready = work_.filePath(QStringLiteral("ready"));
    holder_.start(QStringLiteral(VYO_HOLD_FILE_PROGRAM),
                  {QDir::toNativeSeparators(path), QDir::toNativeSeparators(ready),
                   holdMs < 0 ? QStringLiteral("forever") : QString::number(holdMs)});
    if (!holder_.waitForStarted()) {
        ADD_FAILURE() << "the file holder did not start: " << holder_.errorString().toStdString();
        return;
    }
    // The holder creates the ready file once it has the file open, or ends.
    const bool held =
        WaitUntil([&] { return QFileInfo::exists(ready) || holder_.state() == QProcess::NotRunning; }, 60000);
    // The wait also succeeds when the holder ends early, so only the ready file proves that the
    // file is open.
    ok_ = held && QFileInfo::exists(ready);
    if (!ok_)
        ADD_FAILURE() << "the file holder could not open " << path.toStdString() << " (exit code " << holder_.exitCode()
                      << ")";
}

HeldFile::~HeldFile()
{
    if (holder_.state() != QProcess::NotRunning) {
        holder_.kill();
        holder_.waitForFinished();
    }
}

bool HeldFile::waitForRelease()
{
    return holder_.waitForFinished(60000) && holder_.exitStatus() == QProcess::NormalExit && holder_.exitCode() == 0;
}

} // namespace vyo::test
