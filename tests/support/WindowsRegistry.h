#pragma once

// Windows only: registry keys that a test writes and removes again, in the
// registry's 64-bit or 32-bit view. Under Wine they go into the private
// WINEPREFIX of the test run.

#include <QString>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace vyo::test {

enum class RegistryView : REGSAM { Bits64 = KEY_WOW64_64KEY, Bits32 = KEY_WOW64_32KEY };

// A key of its own for one test, "<Software>\VyoTests\<uuid>" under
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, deleted with everything below it
// (in both views) when the object ends.
class ScratchRegistryKey
{
public:
    explicit ScratchRegistryKey(HKEY root)
        : root_(root)
        , path_(QStringLiteral("SOFTWARE\\VyoTests\\") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }
    ~ScratchRegistryKey()
    {
        for (const RegistryView view : {RegistryView::Bits64, RegistryView::Bits32}) {
            HKEY key = nullptr;
            const std::wstring path = path_.toStdWString();
            if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_ALL_ACCESS | REGSAM(view), &key) == ERROR_SUCCESS) {
                RegDeleteTreeW(key, nullptr);
                RegCloseKey(key);
                RegDeleteKeyExW(root_, path.c_str(), REGSAM(view), 0);
            }
        }
    }
    ScratchRegistryKey(const ScratchRegistryKey &) = delete;
    ScratchRegistryKey &operator=(const ScratchRegistryKey &) = delete;

    // The key's path below its root, with `sub` appended after a backslash.
    QString path(const QString &sub = {}) const { return sub.isEmpty() ? path_ : path_ + u'\\' + sub; }

    void setText(RegistryView view, const QString &sub, const QString &name, const QString &value) const
    {
        const std::wstring text = value.toStdWString();
        set(view, sub, name, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
            DWORD((text.size() + 1) * sizeof(wchar_t)));
    }

    void setNumber(RegistryView view, const QString &sub, const QString &name, std::uint32_t value) const
    {
        const DWORD number = value;
        set(view, sub, name, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof number);
    }

    // Whether `sub` exists in `view`.
    bool exists(RegistryView view, const QString &sub) const
    {
        HKEY key = nullptr;
        const std::wstring path = this->path(sub).toStdWString();
        if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_READ | REGSAM(view), &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

private:
    void set(RegistryView view, const QString &sub, const QString &name, DWORD type, const BYTE *data, DWORD size) const
    {
        HKEY key = nullptr;
        const std::wstring path = this->path(sub).toStdWString();
        const LONG created =
            RegCreateKeyExW(root_, path.c_str(), 0, nullptr, 0, KEY_WRITE | REGSAM(view), nullptr, &key, nullptr);
        ASSERT_EQ(created, ERROR_SUCCESS) << "cannot create " << path_.toStdString();
        const std::wstring valueName = name.toStdWString();
        const LONG written = RegSetValueExW(key, valueName.c_str(), 0, type, data, size);
        RegCloseKey(key);
        ASSERT_EQ(written, ERROR_SUCCESS);
    }

    HKEY root_;
    QString path_;
};

} // namespace vyo::test
