// What Windows asks for: the apps' light or dark mode, and high contrast.
#include "DarkMode.h"

#include "platform/host/Registry.h"

#include <windows.h>

namespace vyo {

bool DesktopPrefersDark()
{
    // 0: apps use the dark mode; 1 or no value (Windows before 10): light.
    const auto light = ReadRegistryNumber(
        RegistryRoot::CurrentUser, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QStringLiteral("AppsUseLightTheme"));
    return light && *light == 0;
}

bool DesktopUsesHighContrast()
{
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof(contrast);
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0))
        return false;
    return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

} // namespace vyo
