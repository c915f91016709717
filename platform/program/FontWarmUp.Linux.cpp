// The Linux font configuration: fontconfig's, loaded ahead of Qt.
#include "FontWarmUp.h"

#include <dlfcn.h>

namespace vyo {

void WarmUpFontConfiguration()
{
    // Qt's GUI library brings fontconfig into the process; it is looked up
    // there rather than linked again, and nothing is done if it is absent
    // (a Qt built without fontconfig finds its fonts another way).
    using FcInitFunction = int (*)();
    if (auto init = reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit")))
        init();
}

} // namespace vyo
