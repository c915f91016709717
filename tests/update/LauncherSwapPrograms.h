#pragma once

// Stand-in launchers for the tests of the launcher's own update, each saying
// which version it is: shell scripts on Linux, copies of a small program
// (LauncherStandIn.cpp) on Windows.

#include "support/TempHome.h"
#include "update/LauncherSwap.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vyo::test {

// What a stand-in does once started.
enum class StandIn : int {
    // Each first writes its process id to "<arguments file>.pid".
    Reports,      // records its arguments, creates the started mark, ends
    EndsAtOnce,   // ends without a word, as a program that fails to start
    NeverReports, // runs on without reporting (until it is killed)
};

inline QByteArray StandInLauncher(const QString &version, StandIn behaviour, const QString &argumentsFile)
{
#ifdef Q_OS_WIN
    // A copy of the stand-in program with what it does appended
    // (LauncherStandIn.cpp).
    return ReadFile(QStringLiteral(VYO_LAUNCHER_STANDIN)) + "\n# veyra-launcher-file-version: " + version.toUtf8() +
           "\n#STANDIN " + QByteArray::number(static_cast<int>(behaviour)) + ' ' + argumentsFile.toUtf8() + '\n';
#else
    QByteArray script = "#!/bin/sh\n# veyra-launcher-file-version: " + version.toUtf8() + "\necho $$ > '" +
                        argumentsFile.toUtf8() + ".pid'\n";
    switch (behaviour) {
    case StandIn::Reports:
        script += "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argumentsFile.toUtf8() + "'\n";
        script += ": > \"$" + QByteArray(StartedMarkVariable) + "\"\n";
        break;
    case StandIn::EndsAtOnce:
        script += "exit 3\n";
        break;
    case StandIn::NeverReports:
        script += "exec sleep 600\n";
        break;
    }
    return script;
#endif
}

inline void WriteStandIn(const QString &path, const QByteArray &script)
{
    WriteFile(path, script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace vyo::test
