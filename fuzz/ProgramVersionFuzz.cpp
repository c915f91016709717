// Feeds arbitrary bytes as a program whose version is read before it runs
// (an unpacked update): the reader must never crash, read past the bytes or
// throw, and a version it says is digits and dots only.
#include "platform/program/ProgramVersion.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray program = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> version = vyo::ProgramVersionOf(program);
    if (version) {
        if (version->isEmpty())
            std::abort();
        for (const QChar c : *version)
            if (!c.isDigit() && c != u'.')
                std::abort();
    }
    return 0;
}
