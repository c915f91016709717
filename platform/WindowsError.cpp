/*
 * Turns a Windows error code into readable text, with the bare number as fallback.
 */
#include "WindowsError.h"

#include <windows.h>

namespace vyo {

QString WindowsErrorText(unsigned long code, const QString &insert)
{
    wchar_t *buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, int(length)).trimmed();
    // FormatMessageW allocated this buffer, so it is released with LocalFree, and only after the
    // text has been copied out.
    if (buffer)
        LocalFree(buffer);
    if (text.isEmpty())
        return QStringLiteral("Error %1").arg(code);
    if (!insert.isEmpty())
        text.replace(QStringLiteral("%1"), insert);
    return text;
}

} // namespace vyo
