#pragma once

// Windows only: texts of Windows' error codes.

#include <QString>

namespace vyo {

// The system's text for `code` (GetLastError()), without the line end and
// with "%1" replaced by `insert` when one is given, e.g. "The system cannot
// find the file specified." Texts with inserts such as "%1 is not a valid
// Win32 application." are read without their arguments
// (FORMAT_MESSAGE_IGNORE_INSERTS), which would otherwise fail. A code the
// system has no text for gives "Error <code>".
QString WindowsErrorText(unsigned long code, const QString &insert = {});

} // namespace vyo
