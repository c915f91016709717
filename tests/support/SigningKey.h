#pragma once

// A throwaway minisign key pair made by Debian's `minisign`, and signatures
// made with it, for the tests of the launcher's own updates. The fixed pair
// in tests/support/launcher-test-key (unencrypted, for tests only) is the one
// the test builds of the launcher trust (TestLauncherKey()).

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
    // A new key pair.
    SigningKey()
        : publicFile_(dir_.filePath(QStringLiteral("test.pub")))
        , secretFile_(dir_.filePath(QStringLiteral("test.key")))
    {
        const ToolRun run = RunHostTool(QStringLiteral("minisign"),
                                        {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"),
                                         QStringLiteral("-p"), publicFile(), QStringLiteral("-s"), secretFile()},
                                        dir_.path());
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.output.toStdString();
    }

    // The pair in `folder`, as "test.pub" and "test.key" (unencrypted).
    explicit SigningKey(const QString &folder)
        : publicFile_(folder + QStringLiteral("/test.pub"))
        , secretFile_(folder + QStringLiteral("/test.key"))
    {
        EXPECT_FALSE(publicKeyLine().isEmpty()) << "no key pair in " << folder.toStdString();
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
    const QString &publicFile() const { return publicFile_; }
    const QString &secretFile() const { return secretFile_; }

    // Also where signatures are made.
    QTemporaryDir dir_;
    QString publicFile_;
    QString secretFile_;
};

} // namespace vyo::test
