#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// A path or argument as it appears on a Windows command line: enclosed in
// double quotes when it holds a space and no double quote, otherwise as it is.
QString QuoteWindowsArgument(const QString &argument);

// An argument quoted so that Windows' own parsing (CommandLineToArgvW and
// the C runtime's) gives it back unchanged: empty arguments, tabs, double
// quotes and backslashes before a quote included.
QString QuoteWindowsArgumentExactly(const QString &argument);

// The command line that starts `executable` with `arguments`: the quoted
// executable (QuoteWindowsArgument), then each argument after one space.
// An argument is written by QuoteWindowsArgument when Windows parses that
// back to the same text, which holds for the game's fixed switches and any
// path without a trailing backslash; anything else (an empty argument, a
// tab, a double quote, a trailing backslash in a quoted argument) by
// QuoteWindowsArgumentExactly, which the plain rule would break.
QString WindowsCommandLine(const QString &executable, const QStringList &arguments);

} // namespace vyo
