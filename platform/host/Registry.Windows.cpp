#include "Registry.h"

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace vyo {

namespace {

// An open registry key, closed with its owner.
class Key
{
public:
    Key(RegistryRoot root, const QString &subKey, REGSAM view)
    {
        const std::wstring path = subKey.toStdWString();
        const HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        if (RegOpenKeyExW(base, path.c_str(), 0, KEY_READ | view, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key()
    {
        if (key_)
            RegCloseKey(key_);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;

    // The raw bytes and type of value `name`; false when it cannot be read.
    bool read(const QString &name, DWORD &type, std::vector<BYTE> &data) const
    {
        if (!key_)
            return false;
        const std::wstring valueName = name.toStdWString();
        // The value may grow between the two calls; try again then.
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD size = 0;
            if (RegQueryValueExW(key_, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                return false;
            data.resize(size);
            const LONG result = RegQueryValueExW(key_, valueName.c_str(), nullptr, &type, data.data(), &size);
            if (result == ERROR_SUCCESS) {
                data.resize(size);
                return true;
            }
            if (result != ERROR_MORE_DATA)
                return false;
        }
        return false;
    }

private:
    HKEY key_ = nullptr;
};

constexpr REGSAM Views[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

std::optional<QString> TextOf(DWORD type, const std::vector<BYTE> &data)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.data()),
                                           qsizetype(data.size() / sizeof(wchar_t)));
    // Stored with its terminating NUL, or not: either way it is not text.
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

std::optional<std::uint32_t> NumberOf(DWORD type, const std::vector<BYTE> &data)
{
    if (type != REG_DWORD || data.size() != sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    std::memcpy(&value, data.data(), sizeof value);
    return std::uint32_t(value);
}

// The first value named `name` that `convert` accepts, in the 64-bit view
// and then the 32-bit view.
template <typename Convert>
auto ReadInViews(RegistryRoot root, const QString &subKey, const QString &name, Convert convert)
    -> decltype(convert(DWORD(), std::vector<BYTE>()))
{
    for (const REGSAM view : Views) {
        const Key key(root, subKey, view);
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!key.read(name, type, data))
            continue;
        if (auto value = convert(type, data))
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> ReadRegistryText(RegistryRoot root, const QString &subKey, const QString &name)
{
    return ReadInViews(root, subKey, name, TextOf);
}

std::optional<std::uint32_t> ReadRegistryNumber(RegistryRoot root, const QString &subKey, const QString &name)
{
    return ReadInViews(root, subKey, name, NumberOf);
}

} // namespace vyo
