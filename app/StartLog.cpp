/*
 * Puts launcher and system facts into one line; the single arg call leaves a "%1" inside a value
 * untouched.
 */
#include "StartLog.h"

#include "platform/program/Version.h"

#include <QSysInfo>

namespace vyo {

QString StartLogLine()
{
    return QStringLiteral("Veyra Online Launcher %1 on %2, %3 %4, %5, Qt %6")
        .arg(FileVersion(), QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture(), QString::fromLatin1(qVersion()));
}

} // namespace vyo
