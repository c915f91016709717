// The options answered on the console of the shell that started the
// launcher: this test program stands for cmd or PowerShell. It has a console
// of its own, starts the real veyra-launcher.exe with no standard handles
// (as a shell starts a windowed program) and reads the answer back from its
// console's screen.
#include "platform/program/Version.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <windows.h>

namespace vyo {
namespace {

class OwnedHandle
{
public:
    explicit OwnedHandle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~OwnedHandle()
    {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Starts the launcher with `arguments` and no standard handles, waits for
// its end and returns its exit code.
DWORD RunWithoutHandles(const QString &arguments)
{
    const QString program = QDir::toNativeSeparators(QString::fromUtf8(VYO_LAUNCHER));
    std::wstring line = QString(QStringLiteral("\"") + program + QStringLiteral("\" ") + arguments).toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES; // all three left empty
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "CreateProcessW: " << GetLastError();
        return DWORD(-1);
    }
    const OwnedHandle thread(process.hThread);
    const OwnedHandle child(process.hProcess);
    if (WaitForSingleObject(child.get(), 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the launcher did not end";
        TerminateProcess(child.get(), 1);
        return DWORD(-1);
    }
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    return code;
}

// Everything on this console's screen, one line per row, trailing blanks
// dropped.
QString ConsoleText()
{
    const OwnedHandle screen(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen.get() == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen.get(), &info))
        return QStringLiteral("(no console screen: error %1)").arg(GetLastError());
    QString text;
    std::wstring row(size_t(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(screen.get(), row.data(), DWORD(row.size()), COORD{0, y}, &read))
            break;
        text += QString::fromWCharArray(row.data(), int(read)).trimmed() + u'\n';
    }
    return text;
}

TEST(LauncherConsole, OptionsAnswerOnTheConsoleOfTheShellThatStartedIt)
{
    // A console of this program's own, as cmd has one.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();

    EXPECT_EQ(RunWithoutHandles(QStringLiteral("--version")), 0u);
    EXPECT_EQ(RunWithoutHandles(QStringLiteral("--frobnicate")), 2u);
    const QString screen = ConsoleText();
    EXPECT_TRUE(screen.contains(QStringLiteral("Veyra Online Launcher ") + FileVersion() + u'\n'))
        << screen.toStdString();
    // Standard error goes there too.
    EXPECT_TRUE(screen.contains(QStringLiteral("veyra-launcher: Unknown option \"--frobnicate\".")))
        << screen.toStdString();
    FreeConsole();
}

} // namespace
} // namespace vyo
