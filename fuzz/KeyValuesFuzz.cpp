// Feeds arbitrary bytes to the KeyValues reader (Steam's library and
// manifest files): it must never crash or hang, and whatever it accepts must
// read back the same after being written out again.
#include "platform/host/KeyValues.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

QByteArray Quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + bytes + '"';
}

void Write(const std::vector<vyo::KeyValue> &entries, QByteArray &out)
{
    for (const vyo::KeyValue &entry : entries) {
        out += Quoted(entry.key);
        if (entry.isBlock) {
            out += " {\n";
            Write(entry.children, out);
            out += "}\n";
        } else {
            out += ' ' + Quoted(entry.value) + '\n';
        }
    }
}

bool Same(const std::vector<vyo::KeyValue> &a, const std::vector<vyo::KeyValue> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].value != b[i].value || a[i].isBlock != b[i].isBlock ||
            !Same(a[i].children, b[i].children))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto entries = vyo::ParseKeyValues(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), 64);
    if (!entries)
        return 0;
    QByteArray written;
    Write(*entries, written);
    const auto reread = vyo::ParseKeyValues(written, 64);
    if (!reread || !Same(*entries, *reread))
        std::abort();
    return 0;
}
