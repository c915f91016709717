#include "BuiltInIcons.h"

#include <QIcon>

namespace vyo {

void UseBuiltInIcons()
{
    // An empty list would mean the system's folders: the one folder given is
    // in the launcher's resources, which hold no icon theme, so every theme
    // lookup ends at once and the style falls back to its own icons.
    QIcon::setThemeSearchPaths({QStringLiteral(":/images")});
}

} // namespace vyo
