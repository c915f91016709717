/*
 * Builds a command line as one text, quoting the executable and each argument on its own.
 */
#include "WindowsCommandLine.h"

namespace vyo {

QString QuoteWindowsArgument(const QString &argument)
{
    // C:\My Games\a.exe gets quotes for its space; C:\Games\a.exe stays as it is.
    if (argument.contains(u' ') && !argument.contains(u'"'))
        return u'"' + argument + u'"';
    return argument;
}

QString WindowsCommandLine(const QString &executable, const QStringList &arguments)
{
    QString line = QuoteWindowsArgument(executable);
    for (const QString &argument : arguments) {
        line += u' ';
        line += QuoteWindowsArgument(argument);
    }
    return line;
}

} // namespace vyo
