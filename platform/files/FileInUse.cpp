#include "FileInUse.h"

#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>

namespace vyo {

namespace {

constexpr int DefaultTimeoutMs = 10000;
constexpr int FirstPauseMs = 50;
constexpr int LongestPauseMs = 1000;

// Windows' codes, here so that its rule is the same on every system.
constexpr SystemErrorCode WindowsAccessDenied = 5;
constexpr SystemErrorCode WindowsSharingViolation = 32;
constexpr SystemErrorCode WindowsLockViolation = 33;

// Whether access denied on `path` can mean a program holds it: it exists,
// and is not a read-only file (which is refused for good).
bool CouldBeHeld(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() || (info.exists() && info.isWritable());
}

} // namespace

bool IsWindowsFileInUse(SystemErrorCode code, bool fileExists)
{
    if (code == WindowsSharingViolation || code == WindowsLockViolation)
        return true;
    return code == WindowsAccessDenied && fileExists;
}

bool IsLinuxFileInUse(SystemErrorCode code, bool fileExists)
{
    return (code == SystemErrorCode(ETXTBSY) || code == SystemErrorCode(EBUSY)) && fileExists;
}

bool IsFileInUse(SystemErrorCode code, bool fileExists)
{
#ifdef Q_OS_WIN
    return IsWindowsFileInUse(code, fileExists);
#else
    return IsLinuxFileInUse(code, fileExists);
#endif
}

int FileInUseTimeoutMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VYO_FILE_IN_USE_TIMEOUT_MS", &ok);
    return ok && ms >= 0 ? ms : DefaultTimeoutMs;
}

int FileInUsePause(int retry)
{
    int pause = FirstPauseMs;
    for (int i = 1; i < retry && pause < LongestPauseMs; ++i)
        pause *= 2;
    return std::min(pause, LongestPauseMs);
}

QString FileInUseMessage(const QString &path)
{
    return QStringLiteral("%1 is in use by another program (for example the game or an antivirus scan). Close it "
                          "and try again.")
        .arg(QFileInfo(path).fileName());
}

RetryResult RetryWhileInUse(const QString &path, const std::function<SystemErrorCode()> &operation, int timeoutMs,
                            const PauseFunction &pause)
{
    int waited = 0;
    for (int retry = 1;; ++retry) {
        const SystemErrorCode code = operation();
        if (code == 0 || !IsFileInUse(code, CouldBeHeld(path)))
            return {code, false};
        const int next = FileInUsePause(retry);
        if (waited + next > timeoutMs) {
            // The rest of the time, if any, for one last try.
            const int rest = timeoutMs - waited;
            if (rest <= 0)
                return {code, true};
            waited = timeoutMs;
            pause ? pause(rest) : QThread::msleep(rest);
            continue;
        }
        waited += next;
        pause ? pause(next) : QThread::msleep(next);
    }
}

} // namespace vyo
