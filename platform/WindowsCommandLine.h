#pragma once

#include <QString>
#include <QStringList>

namespace vyo {

// A path or argument as it appears on a Windows command line: enclosed in
// double quotes when it holds a space and no double quote, otherwise as it is.
QString QuoteWindowsArgument(const QString &argument);

// The command line that starts `executable` with `arguments`: the quoted
// executable, then each quoted argument after one space.
QString WindowsCommandLine(const QString &executable, const QStringList &arguments);

} // namespace vyo
