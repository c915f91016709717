/*
 * Builds the request from strings alone, without a system call. Each argument is quoted before the
 * joining, so the separating spaces stay outside the quotes, and "C:/Games/a.exe" becomes
 * "C:\Games\a.exe".
 */
#include "Elevation.h"

#include "platform/process/WindowsCommandLine.h"

namespace vyo {

ElevatedStart ElevatedStartFor(const QString &program, const QStringList &arguments, const QString &directory)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(QuoteWindowsArgumentExactly(argument));
    // Windows paths whatever system builds the request.
    return ElevatedStart{QStringLiteral("runas"), QString(program).replace(u'/', u'\\'), quoted.join(u' '),
                         QString(directory).replace(u'/', u'\\')};
}

} // namespace vyo
