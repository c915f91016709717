#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace vyo {

// One entry of a KeyValues text (the format of Steam's .vdf and .acf files):
// a key with either a text value or a block of further entries.
struct KeyValue
{
    QString key;
    QString value;                  // the text of a leaf; empty for a block
    std::vector<KeyValue> children; // the entries of a block; empty for a leaf
    bool isBlock = false;

    // The first entry of this block whose key matches `name` regardless of
    // letter case, or nullptr.
    const KeyValue *find(QStringView name) const;
    // The text of the leaf entry `name` of this block; empty when there is no
    // such entry or it is a block.
    QString text(QStringView name) const;
};

// Reads a KeyValues text:
//   "key" "value"            a leaf (keys and values may also be unquoted tokens)
//   "key" { ... }            a block of entries
//   // comment               up to the end of the line, outside quotes
// Inside quotes \n, \t, \\ and \" are escapes; any other backslash is kept.
// The text is UTF-8 (a leading byte-order mark is skipped). Returns the
// top-level entries in file order, or nothing when the text is damaged or
// truncated (an unclosed quote or brace, a key without a value, a stray
// brace, nesting deeper than `maxDepth`). Never recurses, so no input can
// exhaust the stack.
std::optional<std::vector<KeyValue>> ParseKeyValues(QByteArrayView text, int maxDepth = 256);

// Reads and parses a whole file; nothing when it cannot be read or is damaged.
std::optional<std::vector<KeyValue>> ReadKeyValuesFile(const QString &path);

// The first entry of `entries` whose key matches `name` regardless of case.
const KeyValue *FindKeyValue(const std::vector<KeyValue> &entries, QStringView name);

} // namespace vyo
