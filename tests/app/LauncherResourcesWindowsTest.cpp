// What Windows reads from veyra-launcher.exe itself: the icon images, the
// manifest and the version, read back from the built program with the
// system's own resource functions.
#include "platform/program/ProgramVersion.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace vyo {
namespace {

class ProgramResources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::wstring program = QDir::toNativeSeparators(QString::fromUtf8(VYO_LAUNCHER)).toStdWString();
        module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }

    QByteArray resource(LPCWSTR name, LPCWSTR type) const
    {
        const HRSRC found = FindResourceW(module, name, type);
        if (!found)
            return {};
        const HGLOBAL loaded = LoadResource(module, found);
        const void *data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return {};
        return QByteArray(static_cast<const char *>(data), int(SizeofResource(module, found)));
    }

    HMODULE module = nullptr;
};

// The name of a resource, kept beyond the enumeration that hands it out.
struct ResourceName
{
    bool found = false;
    WORD id = 0;       // a numbered resource
    std::wstring text; // a named one
    LPCWSTR get() const { return text.empty() ? MAKEINTRESOURCEW(id) : text.c_str(); }
};

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found)
{
    auto *result = reinterpret_cast<ResourceName *>(found);
    result->found = true;
    if (IS_INTRESOURCE(name))
        result->id = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    else
        result->text = name;
    return FALSE;
}

// Explorer and the taskbar ask for the image of the size they draw; each
// size must find an image of exactly that size.
TEST_F(ProgramResources, TheIconHasAnImageForEverySizeWindowsDraws)
{
    ResourceName group;
    EnumResourceNamesW(module, RT_GROUP_ICON, FirstName, reinterpret_cast<LONG_PTR>(&group));
    ASSERT_TRUE(group.found) << "no icon in the program";
    QByteArray directory = resource(group.get(), RT_GROUP_ICON);
    ASSERT_FALSE(directory.isEmpty());
    for (const int size : {16, 24, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const int id =
            LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(directory.data()), TRUE, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(id, 0);
        const QByteArray image = resource(MAKEINTRESOURCEW(id), RT_ICON);
        ASSERT_GE(image.size(), 24);
        ASSERT_TRUE(image.startsWith("\x89PNG\r\n\x1a\n"));
        const auto be32 = [&](int at) {
            return (uint(uchar(image[at])) << 24) | (uint(uchar(image[at + 1])) << 16) |
                   (uint(uchar(image[at + 2])) << 8) | uint(uchar(image[at + 3]));
        };
        EXPECT_EQ(be32(16), uint(size)) << "width";
        EXPECT_EQ(be32(20), uint(size)) << "height";
    }
}

TEST_F(ProgramResources, TheManifestSupportsWindows10And11OnlyAndLongPaths)
{
    const QByteArray manifest = resource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.isEmpty());
    EXPECT_EQ(manifest.count("<supportedOS "), 1);
    EXPECT_TRUE(manifest.contains("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
    EXPECT_TRUE(manifest.contains(
        "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"));
    EXPECT_TRUE(manifest.contains("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
}

// The version Windows shows in the file's properties is the one the
// update check reads from the program's bytes.
TEST(ProgramVersionResource, TheUpdateCheckReadsWhatWindowsReads)
{
    const QString path = QDir::toNativeSeparators(QString::fromUtf8(VYO_LAUNCHER));
    const std::wstring program = path.toStdWString();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "error " << GetLastError();
    QByteArray info(qsizetype(size), '\0');
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.constData(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const QString windows = QStringLiteral("%1.%2.%3.%4")
                                .arg(HIWORD(fixed->dwFileVersionMS))
                                .arg(LOWORD(fixed->dwFileVersionMS))
                                .arg(HIWORD(fixed->dwFileVersionLS))
                                .arg(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(ReadProgramVersion(path), windows);
}

} // namespace
} // namespace vyo
