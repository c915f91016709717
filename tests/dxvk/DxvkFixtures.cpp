/*
 * Builds the input archives for the DXVK tests and gives them repeatable data and folder listings.
 * MakeTar writes the file contents and a JSON recipe into a temporary folder, then has a Python
 * script make the archive from them. The folder goes away when MakeTar returns, so only the
 * archive at output remains.
 */
#include "DxvkFixtures.h"

#include "support/HostTool.h"
#include "support/TempHome.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo::test {

// A failed ASSERT leaves only this function: the calling test is marked as failed but runs on,
// perhaps without an archive.
void MakeTar(const QString &output, const std::vector<TarMember> &members, const TarOptions &options)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QJsonArray list;
    int index = 0;
    for (const TarMember &m : members) {
        QJsonObject o{{QStringLiteral("name"), m.name}};
        switch (m.kind) {
        case TarMember::Kind::Dir:
            o.insert(QStringLiteral("type"), QStringLiteral("dir"));
            break;
        case TarMember::Kind::Symlink:
        case TarMember::Kind::Hardlink:
            o.insert(QStringLiteral("type"),
                     m.kind == TarMember::Kind::Symlink ? QStringLiteral("symlink") : QStringLiteral("hardlink"));
            o.insert(QStringLiteral("target"), m.linkTarget);
            break;
        case TarMember::Kind::File: {
            // Sources are numbered 0, 1, 2 and so on, so member names with folders in them, or the
            // same name twice, cannot clash on disk.
            const QString source = work.filePath(QString::number(index++));
            WriteFile(source, m.data);
            o.insert(QStringLiteral("source"), HostPath(source));
            break;
        }
        }
        list.append(o);
    }
    QJsonObject recipe{{QStringLiteral("output"), HostPath(output)},
                       {QStringLiteral("format"), options.format},
                       {QStringLiteral("members"), list},
                       {QStringLiteral("gzip"), options.gzip},
                       {QStringLiteral("members_split"), options.gzipMembers}};
    // The key is left out when no cut is asked for, which keeps a cut at 0 bytes distinct from
    // none.
    if (options.cut)
        recipe.insert(QStringLiteral("cut"), *options.cut);
    const QString recipePath = work.filePath(QStringLiteral("recipe.json"));
    WriteFile(recipePath, QJsonDocument(recipe).toJson());

    const ToolRun python =
        RunHostTool(QStringLiteral("python3"), {QStringLiteral(VYO_DXVK_TEST_DIR "/make_tar.py"), recipePath},
                    QDir::currentPath(), 60000);
    ASSERT_TRUE(python.finished);
    ASSERT_EQ(python.exitCode, 0) << python.output.toStdString();
}

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    // The generator depends on the seed alone, so a failing test meets the same bytes again.
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

// Lists one level only; names inside subfolders do not appear.
QStringList FilesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace vyo::test
