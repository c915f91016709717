#pragma once

// Programs of the build machine that tests run: 7z, tar, python3 and the
// scripts under tests/server/.
//
// On Linux they are started directly. A Windows build of the tests starts
// them through Python (HostPython()): under Wine
// that is the build machine's python3 ("Z:\usr\bin\python3"), which Wine runs
// as a Unix program that cannot be waited for, so the scripts write a file
// last and the tests wait for that file.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vyo::test {

// A script under tests/server/ (beside the test server).
QString SupportScript(const char *name);

// The build machine's Python interpreter as the test program starts it: an
// absolute path found when the build was configured (VYO_TEST_PYTHON wins).
QString HostPython();

// `path` as the build machine's programs name it: under Wine its Unix path,
// otherwise `path` itself.
QString HostPath(const QString &path);

// True when this Windows program runs under Wine.
bool RunningUnderWine();

// Wine's Schannel fails the read that meets the server's TLS close (libcurl
// error 56, checked with curl.exe of the same build), so a test server path
// whose body ends at the connection's close ("close=1") cannot be read under
// Wine. True for such a path under Wine.
bool BodyUnreadableUnderWine(const char *path);
inline constexpr const char *WineCloseReason =
    "Wine's Schannel fails the read that meets the server's TLS close (libcurl error 56)";

struct ToolRun
{
    bool finished = false; // false: it did not end within the time-out
    int exitCode = -1;
    QByteArray output; // standard output and error output together
};

// Runs `program` with `arguments` in `folder` (LC_ALL=C.UTF-8) to its end,
// at most `timeoutMs`. The program "python3" is HostPython(). On Windows every argument that is an absolute path
// ("C:/..." or "C:\...") is handed over as HostPath() of it.
ToolRun RunHostTool(const QString &program, const QStringList &arguments, const QString &folder,
                    int timeoutMs = 120000);

#ifdef Q_OS_WIN
// Starts a Python script with `arguments` (used as they are) and lets it run
// on its own.
void StartHostScript(const QString &script, const QStringList &arguments);

// Waits at most `timeoutMs` until `file` exists; raises std::runtime_error
// naming `what` when it does not, or when `failedFile` (if not empty)
// appears first, with that file's content.
void WaitForFile(const QString &file, const QString &failedFile, const QString &what, int timeoutMs = 60000);
#endif

} // namespace vyo::test
