#pragma once

#include <QImage>

namespace vyo {

// The launcher's logo (":/images/logo.png", 500 x 500 pixels): the image a
// LogoDecoding decoded, waiting for it, or one decoded on the spot when none
// began. It belongs to the thread that builds the window.
QImage LogoImage();

// Begins decoding the logo on a thread of its own; main() makes one as soon
// as QApplication exists, so that the decoding overlaps the work before the
// window is built. Waits for the decoding when it goes: made after
// QApplication, it never leaves Qt's image readers working past it.
class LogoDecoding
{
public:
    LogoDecoding();
    ~LogoDecoding();
    LogoDecoding(const LogoDecoding &) = delete;
    LogoDecoding &operator=(const LogoDecoding &) = delete;
};

} // namespace vyo
