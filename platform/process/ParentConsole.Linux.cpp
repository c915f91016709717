#include "ParentConsole.h"

#include <cstdio>

namespace vyo {

void UseParentConsoleForOutput() {}

void WriteStandardStream(StandardStream stream, const QString &text)
{
    std::FILE *file = stream == StandardStream::Output ? stdout : stderr;
    const QByteArray bytes = text.toLocal8Bit();
    // Nothing more can be done when the stream is closed; the exit code
    // still tells the caller what happened.
    (void)std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    (void)std::fflush(file);
}

} // namespace vyo
