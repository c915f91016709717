#pragma once

#include <QString>

#include <optional>

namespace vyo {

// Whether files can be made in `folder`: a probe file is created there and
// removed again. Nothing when it can; otherwise the system's reason, for the
// player (for example "Permission denied" or "Access is denied."). A probe
// that was made but cannot be removed again is a problem too, and named so.
std::optional<QString> FolderWriteProblem(const QString &folder);

} // namespace vyo
