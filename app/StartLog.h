#pragma once

#include <QString>

namespace vyo {

// The line every start writes to the log first: the launcher's version, the
// operating system, the processor architecture and the Qt version, e.g.
// "Veyra Online Launcher 1.0.0.0 on Debian GNU/Linux 12 (bookworm), linux
// 6.1.0-18-amd64, x86_64, Qt 6.4.2".
QString StartLogLine();

} // namespace vyo
