/*
 * Runs tools of the build machine and translates paths for them. Elsewhere than Windows,
 * RunHostTool is a plain QProcess run. On Windows it starts a Python script that cannot be waited
 * for as a process, then polls for the status file in a temporary folder and reads the results
 * from there. Whether Wine is present is decided in one place, WineToUnix, on which
 * RunningUnderWine and HostPath both rest.
 */
#include "HostTool.h"

#include "platform/process/WindowsCommandLine.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vyo::test {

bool BodyUnreadableUnderWine(const char *path)
{
    return QByteArray(path).contains("close=1") && RunningUnderWine();
}

QString SupportScript(const char *name)
{
    QString server = qEnvironmentVariable("VYO_TEST_SERVER");
    if (server.isEmpty())
        server = QStringLiteral(VYO_TEST_SERVER_DEFAULT);
    return QFileInfo(server).absolutePath() + u'/' + QString::fromLatin1(name);
}

QString HostPython()
{
    const QString python = qEnvironmentVariable("VYO_TEST_PYTHON");
    return python.isEmpty() ? QStringLiteral(VYO_TEST_PYTHON_DEFAULT) : python;
}

#ifdef Q_OS_WIN

namespace {

[[noreturn]] void Fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

using ToUnix = char *(__cdecl *)(const wchar_t *);

ToUnix WineToUnix()
{
    // Only Wine's kernel32 exports this function, so a null result means real Windows. The lookup
    // is done once and kept for the life of the process.
    static const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return toUnix;
}

bool IsAbsoluteWindowsPath(const QString &argument)
{
    // Matches C:/x and C:\x, but neither C:x nor an option with a path inside it such as -oC:\out,
    // which therefore reaches the tool untranslated.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    return drive.match(argument).hasMatch();
}

} // namespace

bool RunningUnderWine()
{
    return WineToUnix() != nullptr;
}

QString HostPath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    const ToUnix toUnix = WineToUnix();
    if (!toUnix)
        return native;
    const std::wstring wide = native.toStdWString();
    if (char *unix = toUnix(wide.c_str())) {
        const QString result = QString::fromUtf8(unix);
        // Wine allocates the name on the process heap, so it must be freed there and only after
        // the copy into result.
        HeapFree(GetProcessHeap(), 0, unix);
        return result;
    }
    // Wine names only paths whose folders exist: name the parent and append.
    const QFileInfo info(native);
    // For C:\new\sub\f with C:\new missing, the calls go up to C:\new, whose own folder exists,
    // and "/sub" and "/f" are appended on the way back. A drive's root is its own parent, which
    // ends the recursion with an error.
    const QString parent = info.absolutePath();
    if (parent == info.absoluteFilePath() || info.fileName().isEmpty())
        Fail(QStringLiteral("no Unix path for ") + native);
    return HostPath(parent) + u'/' + info.fileName();
}

void StartHostScript(const QString &script, const QStringList &arguments)
{
    QString line = QuoteWindowsArgumentExactly(HostPython()) + u' ' + QuoteWindowsArgumentExactly(HostPath(script));
    for (const QString &argument : arguments)
        line += u' ' + QuoteWindowsArgumentExactly(argument);
    // CreateProcessW may write to its command line, so it needs a buffer of its own that can be
    // changed.
    std::wstring commandLine = line.toStdWString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        Fail(QStringLiteral("cannot start %1 (set VYO_TEST_PYTHON): error %2").arg(HostPython()).arg(GetLastError()));
    // Closing the handles does not end the process; it only gives up the means to wait for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void WaitForFile(const QString &file, const QString &failedFile, const QString &what, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(file)) {
        if (!failedFile.isEmpty() && QFileInfo::exists(failedFile)) {
            QFile f(failedFile);
            (void)f.open(QIODevice::ReadOnly);
            Fail(what + QStringLiteral(" failed: ") + QString::fromUtf8(f.readAll()));
        }
        if (deadline.hasExpired())
            Fail(what + QStringLiteral(" did not finish in time"));
        QThread::msleep(20);
    }
}

ToolRun RunHostTool(const QString &program, const QStringList &arguments, const QString &folder, int timeoutMs)
{
    QTemporaryDir work;
    if (!work.isValid())
        Fail(QStringLiteral("cannot create a temporary folder"));
    const QString status = work.filePath(QStringLiteral("status"));
    // The script takes its arguments by position: status file, working folder, program, then the
    // program's own arguments.
    QStringList all{HostPath(status), HostPath(folder), program};
    for (const QString &argument : arguments)
        all.append(IsAbsoluteWindowsPath(argument) ? HostPath(argument) : argument);
    StartHostScript(SupportScript("run_tool.py"), all);
    ToolRun run;
    try {
        // Only a time-out can be caught here, since no failure file is passed. It becomes a result
        // with finished false, while a failure to start the script, raised above, reaches the
        // caller.
        WaitForFile(status, {}, program, timeoutMs);
    } catch (const std::runtime_error &) {
        return run;
    }
    QFile code(status);
    // Read only after the status file exists, so the script must have written the output
    // completely before it creates the status file.
    QFile output(status + QStringLiteral(".out"));
    if (!code.open(QIODevice::ReadOnly) || !output.open(QIODevice::ReadOnly))
        return run;
    run.finished = true;
    run.exitCode = code.readAll().trimmed().toInt();
    run.output = output.readAll();
    return run;
}

#else

bool RunningUnderWine()
{
    return false;
}

QString HostPath(const QString &path)
{
    return path;
}

ToolRun RunHostTool(const QString &program, const QStringList &arguments, const QString &folder, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program == QLatin1String("python3") ? HostPython() : program, arguments);
    ToolRun run;
    // Also false for a program that crashed, so exitCode means something only when finished is
    // true. After a time-out the QProcess destructor kills the program.
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.output = process.readAll();
    return run;
}

#endif

} // namespace vyo::test
