// Windows' fonts need no loading ahead: DirectWrite keeps them system-wide.
#include "FontWarmUp.h"

namespace vyo {

void WarmUpFontConfiguration() {}

} // namespace vyo
