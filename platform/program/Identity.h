#pragma once

#include <QString>

namespace vyo {

// The names under which the launcher keeps its per-user files
// ("<base>/Veyra Online Team/Veyra Online Launcher/...").
inline const QString VendorFolderName = QStringLiteral("Veyra Online Team");
inline const QString ApplicationFolderName = QStringLiteral("Veyra Online Launcher");

} // namespace vyo
