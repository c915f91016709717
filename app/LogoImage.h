#pragma once

#include <QImage>

namespace vyo {

// The launcher's logo (":/images/logo.png", 500 x 500 pixels), decoded once
// per process. StartDecodingLogo() begins the decoding on a thread of its
// own; main() calls it as soon as QApplication exists, so that the decoding
// overlaps the work before the window is built. LogoImage() waits for it,
// or decodes on the spot when nothing began it. Both belong to the thread
// that builds the window.
void StartDecodingLogo();
QImage LogoImage();

} // namespace vyo
