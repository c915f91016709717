#pragma once

// Fake programs for launch tests: programs that write their name, working
// folder and arguments to a record file. On Linux small shell scripts; on
// Windows copies of a small program of the tests (FakeProgramMain.cpp),
// each with a "<program>.fake" file beside it that names its record file.

#include "support/TempHome.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace vyo::test {

// What a fake program saw when it ran.
struct ProgramRun
{
    QString program; // $0
    QString folder;  // working folder
    QStringList arguments;
    // The recorded variables: name to value, nothing when it was unset.
    std::map<QString, std::optional<QString>> environment;
};

inline QByteArray ShellQuoted(const QString &text)
{
    QByteArray quoted = text.toUtf8();
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

#ifdef Q_OS_WIN

// Puts a copy of the fake program at `path` that records its run into
// `record`; with a `gate`, it first waits for that file (at most 20 s) and
// records the single argument "gave-up" when it does not appear. The
// environment variables named in `variables` are recorded in "<record>.env".
inline void WriteFakeProgramRecording(const QString &path, const QString &record, const QString &gate,
                                      const QStringList &variables)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VYO_FAKE_PROGRAM), path)) << path.toStdString();
    QByteArray settings = QDir::toNativeSeparators(record).toUtf8() + '\n';
    settings += QDir::toNativeSeparators(gate).toUtf8() + '\n';
    for (const QString &variable : variables)
        settings += variable.toUtf8() + '\n';
    WriteFile(path + QStringLiteral(".fake"), settings);
}

inline void WriteFakeProgramWaitingFor(const QString &path, const QString &record, const QString &gate)
{
    WriteFakeProgramRecording(path, record, gate, {});
}

// The Windows form takes no shell prelude, and every file may be run, so
// `prelude` must be empty and `executable` has no effect.
inline void WriteFakeProgram(const QString &path, const QString &record, const QByteArray &prelude = {},
                             bool executable = true, const QStringList &variables = {})
{
    (void)executable;
    ASSERT_TRUE(prelude.isEmpty()) << "the Windows fake program runs no shell prelude";
    WriteFakeProgramRecording(path, record, {}, variables);
}

#else

// Writes an executable script at `path` that records its run into `record`
// ($0, the physical working folder and every argument, each ended by a NUL
// byte) and then creates "<record>.done". It uses shell built-ins only, so it
// runs with any PATH. `prelude` runs first (e.g. to wait for the test). The
// environment variables named in `variables` (plain identifiers) are
// recorded in "<record>.env".
inline void WriteFakeProgram(const QString &path, const QString &record, const QByteArray &prelude = {},
                             bool executable = true, const QStringList &variables = {})
{
    QByteArray environment;
    if (!variables.isEmpty())
        environment = ": > " + ShellQuoted(record + QStringLiteral(".env")) + "\n";
    for (const QString &variable : variables) {
        const QByteArray name = variable.toUtf8();
        environment += "if [ \"${" + name + "+set}\" = set ]; then printf '%s=%s\\000' " + name + " \"$" + name +
                       "\"; else printf '%s\\000' " + name + "; fi >> " + ShellQuoted(record + QStringLiteral(".env")) +
                       "\n";
    }
    const QByteArray script = "#!/bin/sh\n" + prelude + "\n" + environment +
                              "printf '%s\\000' \"$0\" \"$(pwd -P)\" \"$@\" > " + ShellQuoted(record) + "\n: > " +
                              ShellQuoted(record + QStringLiteral(".done")) + "\n";
    WriteFile(path, script);
    QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    if (executable)
        perms |= QFileDevice::ExeOwner | QFileDevice::ExeGroup;
    ASSERT_TRUE(QFile::setPermissions(path, perms));
}

// A fake program that first waits for `gate` (at most about 20 s) and
// records the single argument "gave-up" when it does not appear.
inline void WriteFakeProgramWaitingFor(const QString &path, const QString &record, const QString &gate)
{
    const QByteArray prelude = "i=0; while [ ! -e " + ShellQuoted(gate) +
                               " ]; do i=$((i+1)); if [ $i -gt 400 ]; then set -- gave-up; break; fi; sleep 0.05; "
                               "done";
    WriteFakeProgram(path, record, prelude);
}

#endif

// Waits (at most `seconds`) for the run recorded in `record`.
inline std::optional<ProgramRun> WaitForRun(const QString &record, int seconds = 20)
{
    const QDeadlineTimer deadline(seconds * 1000);
    while (!QFileInfo::exists(record + QStringLiteral(".done"))) {
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(20);
    }
    QList<QByteArray> fields = ReadFile(record).split('\0');
    if (fields.size() < 3 || !fields.back().isEmpty())
        return std::nullopt;
    fields.removeLast();
    // The working folder in the form Qt gives paths (Windows: "C:/...").
    ProgramRun run{QString::fromUtf8(fields[0]), QDir::fromNativeSeparators(QString::fromUtf8(fields[1])), {}, {}};
    for (qsizetype i = 2; i < fields.size(); ++i)
        run.arguments.append(QString::fromUtf8(fields[i]));
    const QList<QByteArray> variables = ReadFile(record + QStringLiteral(".env")).split('\0');
    for (const QByteArray &variable : variables) {
        if (variable.isEmpty())
            continue;
        const qsizetype equals = variable.indexOf('=');
        if (equals < 0)
            run.environment[QString::fromUtf8(variable)] = std::nullopt;
        else
            run.environment[QString::fromUtf8(variable.left(equals))] = QString::fromUtf8(variable.mid(equals + 1));
    }
    return run;
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            saved_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (saved_)
            qputenv(name_, *saved_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    std::optional<QByteArray> saved_;
};

} // namespace vyo::test
