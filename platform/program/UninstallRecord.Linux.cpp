// The installer's record on Linux: none; the package manager keeps its own
// (UninstallRecord.Windows.cpp: on Windows).
#include "UninstallRecord.h"

namespace vyo {

bool UpdateUninstallVersion(const QString &, const QString &, const QString &)
{
    return false;
}

} // namespace vyo
