// The Windows form of the tests' fake game program (support/FakeProgram.h).
// A copy of this program stands for REX.exe, RomeTW.exe and the like. It
// reads "<its own file>.fake": the record file on the first line,
// optionally a gate file on the second, and the names of environment
// variables to record on the lines after that. It waits (at most 20 s) for
// the gate file when one is named, then writes into the record file the
// program name and the arguments exactly as Windows parses its command line,
// and its working folder, each ended by a NUL byte, in UTF-8; the named
// variables go to "<record>.env" as "NAME=value" (or "NAME" when unset), each
// ended by a NUL byte; then it creates "<record>.done". Without the gate in
// time, its only argument is "gave-up".
//
// Without a ".fake" file it is the sample mirror's stand-in game
// (tests/server/mirror.py --standin-exe): it writes the lines "program:
// <file name>", "folder: <working folder, with />", "arguments: <n>" and
// "argument: <text>" for each, into the file named by VYO_DEMO_RECORD, else
// ".\standin-game.log".
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring Wide(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

bool ReadAll(const std::wstring &path, std::string &content)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    return true;
}

bool WriteAll(const std::wstring &path, const std::string &content)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) && written == content.size();
    return CloseHandle(file) && ok;
}

bool Exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

// The sample mirror's record of a run.
int RecordForTheMirror(const std::wstring &self)
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return 3;
    std::vector<wchar_t> buffer(32768);
    std::wstring folder(buffer.data(), GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data()));
    for (wchar_t &c : folder) {
        if (c == L'\\')
            c = L'/';
    }
    std::string text = "program: " + Utf8(self.substr(self.find_last_of(L"\\/") + 1)) + "\n";
    text += "folder: " + Utf8(folder) + "\n";
    text += "arguments: " + std::to_string(count - 1) + "\n";
    for (int i = 1; i < count; ++i)
        text += "argument: " + Utf8(argv[i]) + "\n";
    LocalFree(argv);
    std::vector<wchar_t> record(32768);
    const DWORD length = GetEnvironmentVariableW(L"VYO_DEMO_RECORD", record.data(), DWORD(record.size()));
    const std::wstring path = length > 0 ? std::wstring(record.data(), length) : L"standin-game.log";
    return WriteAll(path, text) ? 0 : 4;
}

int main()
{
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    if (length == 0)
        return 2;
    const std::wstring selfPath(self.data(), length);
    std::string settings;
    if (!Exists(selfPath + L".fake"))
        return RecordForTheMirror(selfPath);
    if (!ReadAll(selfPath + L".fake", settings))
        return 2;
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < settings.size()) {
        size_t end = settings.find('\n', start);
        if (end == std::string::npos)
            end = settings.size();
        lines.push_back(Wide(settings.substr(start, end - start)));
        start = end + 1;
    }
    if (lines.empty() || lines[0].empty())
        return 2;
    const std::wstring record = lines[0];

    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return 3;
    std::vector<std::wstring> fields{argv[0]};
    std::vector<wchar_t> folder(32768);
    fields.emplace_back(folder.data(), GetCurrentDirectoryW(DWORD(folder.size()), folder.data()));
    for (int i = 1; i < count; ++i)
        fields.emplace_back(argv[i]);
    LocalFree(argv);

    if (lines.size() > 1 && !lines[1].empty()) {
        int waited = 0;
        while (!Exists(lines[1]) && waited < 400) {
            Sleep(50);
            ++waited;
        }
        if (!Exists(lines[1]))
            fields.resize(2), fields.emplace_back(L"gave-up");
    }

    if (lines.size() > 2) {
        std::string variables;
        for (size_t i = 2; i < lines.size(); ++i) {
            if (lines[i].empty())
                continue;
            std::vector<wchar_t> value(32768);
            SetLastError(ERROR_SUCCESS);
            const DWORD size = GetEnvironmentVariableW(lines[i].c_str(), value.data(), DWORD(value.size()));
            if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                variables += Utf8(lines[i]);
            else
                variables += Utf8(lines[i] + L"=" + std::wstring(value.data(), size));
            variables += '\0';
        }
        if (!WriteAll(record + L".env", variables))
            return 4;
    }

    std::string content;
    for (const std::wstring &field : fields) {
        content += Utf8(field);
        content += '\0';
    }
    if (!WriteAll(record, content) || !WriteAll(record + L".done", {}))
        return 4;
    return 0;
}
