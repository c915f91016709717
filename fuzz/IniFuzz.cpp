// Feeds arbitrary bytes to the settings reader: it must never crash, and a
// file it rewrites must read back the values written into it.
#include "app/IniFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    vyo::IniFile ini = vyo::IniFile::Parse(bytes);
    const QString main = QStringLiteral("Main");
    const QString key = QStringLiteral("RTW Directory");
    (void)ini.readString(main, QStringLiteral("Engine"));
    (void)ini.readBool(QStringLiteral("Options"), QStringLiteral("Windowed"));

    // Use the input as a value too, and check it survives a round trip.
    const QString value = QString::fromUtf8(bytes).remove(u'\n').remove(u'\r');
    ini.writeString(main, key, value);
    ini.writeBool(QStringLiteral("Options"), QStringLiteral("Censored"), true);
    const vyo::IniFile reread = vyo::IniFile::Parse(ini.serialize());
    if (reread.readString(main, key) != value || !reread.readBool(QStringLiteral("Options"), QStringLiteral("Censored")))
        std::abort();
    return 0;
}
