#pragma once

#include "components/UnpackWindow.h"

namespace vyo {

// The program's unpack window: a small dialog with the caption as its title,
// a determinate bar of the bytes written against the total, and the file
// being written under it. It has no Cancel and ignores Escape and the close
// button: an unpack is never interrupted. It appears only once `showAfterMs`
// have passed with the unpack still going, refreshes ten times a second and
// closes when the unpack ends.
class QtUnpackWindow : public UnpackWindow
{
public:
    void showProgress(const QString &caption, const UnpackProgress &progress, int showAfterMs) override;
};

} // namespace vyo
