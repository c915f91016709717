#pragma once

namespace vyo {

// Makes the style's own icons the only ones the launcher shows on message
// boxes and dialog buttons: the desktop's icon theme is never searched.
// Looking an icon up in a theme reads the theme's whole index first (hicolor
// lists some 400 folders), about 30 million instructions at the first box,
// and the themes players have mostly lack these icons anyway, so the boxes
// showed the style's own icons after that search. Call once QApplication
// exists, before the first box or dialog button.
void UseBuiltInIcons();

} // namespace vyo
