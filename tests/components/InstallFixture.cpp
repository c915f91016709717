/*
 * Makes the inputs of the installer tests and records how the code under test reports its work. A
 * tree of files is written to a temporary folder, packed by the host's 7z command and returned as
 * bytes, which a test can serve and describe with a digest and a listing. The window helpers stand
 * in for the user and the real unpack window. The test base sets the 7-Zip library path and clears
 * the terminate request before each test, and resets both afterwards.
 */
#include "InstallFixture.h"

#include "support/FileLinks.h"

#include "support/HostTool.h"

#include "components/SevenZip.h"
#include "platform/Terminate.h"
#include "support/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>
#include <QWidget>

namespace vyo::test {

QByteArray MakeArchive(const Tree &files, const QString &type, const QStringList &switches)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    WriteTree(source, files);
    // The archive lies beside the source folder, not in it, so that 7z does not pack its own
    // output.
    const QString archive = work.filePath(QStringLiteral("archive.") + type);
    // Running inside the source folder on "." keeps the names in the archive relative to the tree,
    // without a leading source/.
    const ToolRun run = RunHostTool(QStringLiteral("7z"),
                                    QStringList{QStringLiteral("a"), QStringLiteral("-t") + type} + switches +
                                        QStringList{archive, QStringLiteral(".")},
                                    source, 60000);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    return ReadFile(archive);
}

QByteArray MakeArchiveWithLink(const Tree &files, const QString &link, const QString &target, const QString &type)
{
    QTemporaryDir work;
    const QString source = work.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    WriteTree(source, files);
    const QString linkPath = QDir(source).filePath(link);
    // The link may lie in a folder that none of the files created.
    QDir().mkpath(QFileInfo(linkPath).path());
    MakeSymbolicLink(target, linkPath);
    const QString archive = work.filePath(QStringLiteral("archive.") + type);
    const ToolRun run = RunHostTool(
        QStringLiteral("7z"),
        {QStringLiteral("a"), QStringLiteral("-t") + type, QStringLiteral("-snl"), archive, QStringLiteral(".")},
        source, 60000);
    EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    return ReadFile(archive);
}

QByteArray NoiseBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Each byte takes the low 8 bits of a draw of its own, and every uninitialized byte is
    // overwritten.
    for (char &byte : bytes)
        byte = static_cast<char>(generator.generate() & 0xFF);
    return bytes;
}

QString DigestOf(const QByteArray &data)
{
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QByteArray ListingJson(const std::vector<Release> &releases)
{
    QJsonArray list;
    for (const Release &release : releases) {
        // The asset's name is what follows the last slash: "/download/1.3/edu.zip" gives
        // "edu.zip".
        QJsonObject asset{{QStringLiteral("name"), release.url.section(u'/', -1)},
                          {QStringLiteral("browser_download_url"), release.url}};
        // A missing digest is written as JSON null, not left out.
        asset[QStringLiteral("digest")] = release.digest ? QJsonValue(*release.digest) : QJsonValue();
        list.append(QJsonObject{{QStringLiteral("name"), release.name},
                                {QStringLiteral("tag_name"), release.name},
                                {QStringLiteral("assets"), QJsonArray{asset}}});
    }
    return QJsonDocument(list).toJson();
}

CancelDownload::CancelDownload(const QString &caption)
{
    // The window is already installed here, since members are initialized before the constructor's
    // body runs.
    window_.cancelWhenShown(caption);
}

// Polls until the unpack ends, so a file written between two polls can be missing from `files`.
void RecordingUnpackWindow::showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs)
{
    Shown entry{caption, showAfterMs, {}, {}};
    for (;;) {
        const UnpackProgress::State state = progress.state();
        // Done before the check for the end, so that a file named only in the last state is still
        // recorded.
        if (!state.file.isEmpty() && !entry.files.contains(state.file))
            entry.files.append(state.file);
        if (state.ended) {
            entry.last = state;
            break;
        }
        QThread::msleep(1);
    }
    shown.push_back(entry);
}

QStringList StagingLeftovers(const QString &folder)
{
    // The names start with a dot, which makes them hidden on Unix; without QDir::Hidden they would
    // not be listed.
    return QDir(folder).entryList({QStringLiteral(".vyo-staging-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

InstallTest::InstallTest()
{
    EXPECT_TRUE(game_.isValid());
    SetSevenZipLibraryPath(QStringLiteral(VYO_SYSTEM_7Z_LIBRARY));
    ResetTerminateRequest();
}

InstallTest::~InstallTest()
{
    ResetTerminateRequest();
    SetSevenZipLibraryPath(QString());
}

QString InstallTest::gamePath(const QString &relative) const
{
    return QDir(game_.path()).filePath(relative);
}

} // namespace vyo::test
