/*
 * Watches and ends processes by their id, and cleans up and searches the text they leave.
 * EndProcess on Linux relies on ProcessAlive both to see the end and to reap a child of this
 * process.
 */
#include "Processes.h"

#include "support/TempHome.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#endif

namespace vyo::test {

bool ProcessAlive(qint64 pid)
{
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    // A zero time-out only asks for the state: a process handle is signalled once the process has
    // ended.
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    if (::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == static_cast<pid_t>(pid))
        return false;
    const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return false;
    // The state follows the command's name in parentheses; "Z": ended.
    const qsizetype close = stat.lastIndexOf(')');
    // The name may itself hold parentheses, hence the last one. In "42 (a) b) Z 1" it is at 8, and
    // the state two further on, at 10, is "Z": ended.
    return close < 0 || stat.mid(close + 2, 1) != "Z";
#endif
}

void EndProcess(qint64 pid)
{
    // On Linux, kill() with zero or a negative id would signal whole process groups, the test's
    // own among them.
    ASSERT_GT(pid, 0);
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "process " << pid;
        return; // already gone
    }
    // Refused only for a process that is ending already.
    TerminateProcess(process, 1);
    // TerminateProcess returns before the process is gone, so the end has to be waited for.
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0) << "process " << pid;
    CloseHandle(process);
#else
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        EXPECT_EQ(errno, ESRCH) << "process " << pid;
        return; // already gone
    }
    EXPECT_TRUE(WaitUntil([pid] { return !ProcessAlive(pid); }, 30000)) << "process " << pid;
#endif
}

QString TextOutput(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QStringList LogLines(const QString &path)
{
    // Line ends are unified before the split; otherwise a blank "\r\n" line would leave a "\r" and
    // not be removed as empty.
    QStringList lines =
        QString::fromUtf8(ReadFile(path)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    lines.removeAll(QString());
    return lines;
}

qsizetype CountContaining(const QStringList &lines, const QString &text)
{
    return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); });
}

qsizetype IndexContaining(const QStringList &lines, const QString &text, qsizetype from)
{
    for (qsizetype i = from; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i;
    return -1;
}

} // namespace vyo::test
