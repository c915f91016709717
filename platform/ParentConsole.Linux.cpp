#include "ParentConsole.h"

namespace vyo {

void UseParentConsoleForOutput() {}

} // namespace vyo
