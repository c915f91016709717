#pragma once

// A throwaway minisign key pair made by Debian's `minisign`, and signatures
// made with it, for the tests of the launcher's own updates.

#include "support/HostTool.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vyo::test {

class SigningKey
{
public:
    SigningKey()
    {
        const ToolRun run = RunHostTool(QStringLiteral("minisign"),
                                        {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                                         QStringLiteral("-p"), publicFile(), QStringLiteral("-s"), secretFile()},
                                        dir_.path());
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    }

    // The base64 line of the ".pub" file: what the build setting holds.
    QString publicKeyLine() const
    {
        const QList<QByteArray> lines = ReadFile(publicFile()).trimmed().split('\n');
        return lines.size() == 2 ? QString::fromLatin1(lines[1].trimmed()) : QString();
    }

    // Signs `file` with minisign: its default (the BLAKE2b-512 hash of the
    // file signed) or, `legacy`, the file itself. Returns the ".minisig"
    // text.
    QByteArray sign(const QString &file, bool legacy = false,
                    const QString &trustedComment = QStringLiteral("veyra-launcher test release")) const
    {
        const QString signature = dir_.filePath(QStringLiteral("signature.minisig"));
        QFile::remove(signature);
        QStringList arguments{QStringLiteral("-S"),
                              QStringLiteral("-s"),
                              secretFile(),
                              QStringLiteral("-x"),
                              signature,
                              QStringLiteral("-t"),
                              trustedComment,
                              QStringLiteral("-m"),
                              file};
        if (legacy)
            arguments.prepend(QStringLiteral("-l"));
        const ToolRun run = RunHostTool(QStringLiteral("minisign"), arguments, dir_.path());
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
        return ReadFile(signature);
    }

private:
    QString publicFile() const { return dir_.filePath(QStringLiteral("test.pub")); }
    QString secretFile() const { return dir_.filePath(QStringLiteral("test.key")); }

    QTemporaryDir dir_;
};

} // namespace vyo::test
