#pragma once

// Windows only: reading values of the Windows registry, never writing.

#include <QString>

#include <cstdint>
#include <optional>

namespace vyo {

enum class RegistryRoot { LocalMachine, CurrentUser };

// The text value `name` of `subKey` (REG_SZ or REG_EXPAND_SZ, unexpanded),
// exactly as stored. The key is opened read-only (KEY_READ), first in the
// registry's 64-bit view and, when the value is absent there or not text,
// in its 32-bit view, where 32-bit programs such as Steam write under
// HKEY_LOCAL_MACHINE\SOFTWARE. Nothing when neither view holds it as text.
std::optional<QString> ReadRegistryText(RegistryRoot root, const QString &subKey, const QString &name);

// The same for a REG_DWORD value.
std::optional<std::uint32_t> ReadRegistryNumber(RegistryRoot root, const QString &subKey, const QString &name);

} // namespace vyo
